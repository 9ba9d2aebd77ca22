/*
 * Builds each of the frame's static tables once and hands out references that stay valid for the
 * program's life. The overlay-curve commands come from GetOverlayCurves for both the View menu's
 * popup and the second tool bar, so both list the same curves in the same order. Shortcut text
 * after a tab in a menu label is only shown; the key table binds the keys.
 */
#include "app/frame_resources.h"

#include <Qt>

#include "document/command_ids.h"
#include "document/overlay_curves.h"

namespace FrameResources {

namespace {

using namespace CommandId;

// Used for every command entry; only the recent-files placeholder passes grayed.
MenuEntry Cmd(std::uint32_t id, const char* text, bool grayed = false) {
  return {MenuEntry::Kind::Command, id, text, grayed, {}};
}
// A default MenuEntry is already a separator, so no field needs setting.
MenuEntry Sep() { return {}; }
// A popup carries id 0; its items hold the commands.
MenuEntry Popup(const char* text, std::vector<MenuEntry> items) {
  return {MenuEntry::Kind::Popup, 0, text, false, std::move(items)};
}

// Makes one command entry per overlay curve, in the order GetOverlayCurves lists them, with each
// curve's own command id and menu text.
std::vector<MenuEntry> OverlayCurveItems() {
  std::vector<MenuEntry> items;
  for (const OverlayCurve& overlay : GetOverlayCurves()) items.push_back(Cmd(overlay.commandId, overlay.menuText));
  return items;
}

}  // namespace

// The function-local static is initialised on the first call only (thread-safe since C++11), so
// the menu tree is built once however often the frame asks for it.
const std::vector<MenuEntry>& GetMainMenu() {
  // The close item (Ctrl+W) carries ID_FILE_NEW, so it and Ctrl+W run the same command. Play and
  // Stop both show Space, which the frame handles apart from the key table.
  static const std::vector<MenuEntry> menu = {
      Popup("ファイル(&F)",
            {Cmd(ID_FILE_OPEN, "開く(&O)...\tCtrl+O"), Cmd(ID_FILE_NEW, "閉じる(&C)\tCtrl+W"), Sep(),
             Cmd(ID_FILE_SAVE, "上書き保存(&S)\tCtrl+S"), Cmd(ID_FILE_SAVE_AS, "名前を付けて保存(&A)..."), Sep(),
             Cmd(ID_LABEL_IMPORT, "ラベル読み込み(&I)"), Cmd(ID_LABEL_EXPORT, "ラベル書き出し(&E)"), Sep(),
             Cmd(ID_NEXT_FILE, "次のファイルを開く(&N)\tCtrl+PgDown"),
             Cmd(ID_PREV_FILE, "前のファイルを開く(&B)\tCtrl+PgUp"), Sep(),
             Cmd(ID_FILE_MRU_FILE1, "最近使用したファイル", true), Sep(), Cmd(ID_APP_EXIT, "終了(&X)\tCtrl+Q")}),
      Popup("編集(&E)", {Cmd(ID_UNDO, "元に戻す(&U)\tCtrl+Z"), Cmd(ID_REDO, "やり直し(&R)\tCtrl+Y"), Sep(),
                         Cmd(ID_ADD_MARK, "マークを追加(&I)\tIns"), Cmd(ID_DELETE_MARK, "マークを削除(&D)\tDel"),
                         Cmd(ID_GRID, "グリッド機能(&G)"),
                         Cmd(ID_SNAP_BACKWARD, "マークを前のゼロ交差へ(&B)\tAlt+Left"),
                         Cmd(ID_SNAP_FORWARD, "マークを次のゼロ交差へ(&F)\tAlt+Right"), Sep(),
                         Cmd(ID_SEGMENTATION, "セグメンテーション..."), Sep(),
                         Popup("解析(&A)", {Cmd(ID_PITCH_MARKS, "ピッチマーク自動抽出(&P)..."),
                                            Cmd(ID_ZERO_CROSSINGS, "ゼロ交差の検出(&Z)"),
                                            Cmd(ID_SEGMENT_INFORMATION, "セグメント情報の計算(&S)")})}),
      Popup("表示(&V)",
            {Cmd(ID_SHOW_WAVEFORM, "波形"),
             Popup("セグメント情報", OverlayCurveItems()),
             Sep(),
             Popup("時間軸", {Cmd(ID_TIME_ZOOM_OUT, "縮小\tShift+X"), Cmd(ID_TIME_ZOOM_IN, "拡大\tShift+Z"),
                              Cmd(ID_FIT_ALL, "全体表示\tShift+A"), Cmd(ID_ZOOM_TO_SELECTION, "選択範囲を表示")}),
             Popup("レベル軸", {Cmd(ID_LEVEL_ZOOM_OUT, "縮小"), Cmd(ID_LEVEL_ZOOM_IN, "拡大"),
                                Cmd(ID_LEVEL_ZOOM_RESET, "等倍")}),
             Sep(),
             Cmd(ID_VIEW_STATUS_BAR, "ステータスバー(&S)"), Cmd(ID_VIEW_TOOLBAR, "ツールバー(&T)"), Sep(),
             Popup("スクロール(&R)", {Cmd(ID_SCROLL_QUARTER_LEFT, "左に小さくスクロール\tShift+C"),
                                       Cmd(ID_SCROLL_QUARTER_RIGHT, "右に小さくスクロール\tShift+V"),
                                       Cmd(ID_SCROLL_PAGE_LEFT, "左に大きくスクロール\tShift+D"),
                                       Cmd(ID_SCROLL_PAGE_RIGHT, "右に大きくスクロール\tShift+F")}),
             Popup("スペクトログラム", {Cmd(ID_NARROW_BAND, "狭帯域"), Cmd(ID_WIDE_BAND, "広帯域"), Sep(),
                                        Cmd(ID_BAND_NARROWER, "表示帯域を狭く"), Cmd(ID_BAND_WIDER, "表示帯域を広く"),
                                        Cmd(ID_BAND_FULL, "全帯域を表示")})}),
      Popup("再生(&P)",
            {Cmd(ID_PLAY, "再生(&P)\tSpace"), Cmd(ID_LOOP_PLAY, "ループ再生(&L)"), Cmd(ID_STOP, "停止(&S)\tSpace"),
             Sep(), Cmd(ID_REWIND, "巻き戻し(&R)"), Cmd(ID_FAST_FORWARD, "早送り(&F)"),
             Cmd(ID_SEEK_TOP, "先頭へ(&T)\tHome"), Cmd(ID_SEEK_END, "末尾へ(&E)\tEnd"),
             Cmd(ID_STEP_BACK_PIXEL, "1ピクセル戻る\tCtrl+Left"), Cmd(ID_STEP_FORWARD_PIXEL, "1ピクセル進む\tCtrl+Right"),
             Cmd(ID_PLAY_RATE_RESET, "標準の再生速度に戻す(&N)"), Sep(),
             Popup("再生自動スクロール", {Cmd(ID_AUTO_SCROLL_NONE, "しない(&N)\tCtrl+1"),
                                          Cmd(ID_AUTO_SCROLL_CENTRE, "カーソルを画面中央に(&C)\tCtrl+2"),
                                          Cmd(ID_AUTO_SCROLL_PAGE, "カーソルを画面内に(ページスクロール)(&I)\tCtrl+3")})}),
      Popup("設定(&O)", {Cmd(ID_OPTIONS, "環境設定(&O)..."), Sep(),
                         Cmd(ID_MULTIMEDIA_PROPERTIES, "マルチメディアプロパティ(&M)..."),
                         Cmd(ID_VOLUME_CONTROL, "音量調節(&V)...")}),
      Popup("ヘルプ(&H)", {Cmd(ID_APP_ABOUT, "バージョン情報の表示(&A)...")}),
  };
  return menu;
}

const std::vector<Accelerator>& GetAccelerators() {
  // Several keys may share an id: Up and Shift+Z both zoom the time axis in, and Down and Shift+X
  // zoom it out. Unmodified arrows step between marks. Shift, Ctrl, Alt and Ctrl+Shift with the
  // arrows move selection edges, step one pixel or snap the mark instead.
  static const std::vector<Accelerator> keys = {
      {(Qt::CTRL | Qt::Key_O).toCombined(), ID_FILE_OPEN},
      {(Qt::CTRL | Qt::Key_W).toCombined(), ID_FILE_NEW},
      {(Qt::CTRL | Qt::Key_S).toCombined(), ID_FILE_SAVE},
      {(Qt::CTRL | Qt::Key_Q).toCombined(), ID_APP_EXIT},
      {(Qt::CTRL | Qt::Key_Z).toCombined(), ID_UNDO},
      {(Qt::CTRL | Qt::Key_Y).toCombined(), ID_REDO},
      {(Qt::CTRL | Qt::Key_P).toCombined(), ID_CTRL_P},
      {(Qt::CTRL | Qt::Key_1).toCombined(), ID_AUTO_SCROLL_NONE},
      {(Qt::CTRL | Qt::Key_2).toCombined(), ID_AUTO_SCROLL_CENTRE},
      {(Qt::CTRL | Qt::Key_3).toCombined(), ID_AUTO_SCROLL_PAGE},
      {Qt::Key_Insert, ID_ADD_MARK},
      {Qt::Key_Delete, ID_DELETE_MARK},
      {Qt::Key_Left, ID_PREV_MARK},
      {Qt::Key_Right, ID_NEXT_MARK},
      {Qt::Key_Up, ID_TIME_ZOOM_IN},
      {Qt::Key_Down, ID_TIME_ZOOM_OUT},
      {(Qt::SHIFT | Qt::Key_A).toCombined(), ID_FIT_ALL},
      {(Qt::SHIFT | Qt::Key_C).toCombined(), ID_SCROLL_QUARTER_LEFT},
      {(Qt::SHIFT | Qt::Key_V).toCombined(), ID_SCROLL_QUARTER_RIGHT},
      {(Qt::SHIFT | Qt::Key_D).toCombined(), ID_SCROLL_PAGE_LEFT},
      {(Qt::SHIFT | Qt::Key_F).toCombined(), ID_SCROLL_PAGE_RIGHT},
      // The View menu shows these two, so the table has them.
      {(Qt::SHIFT | Qt::Key_X).toCombined(), ID_TIME_ZOOM_OUT},
      {(Qt::SHIFT | Qt::Key_Z).toCombined(), ID_TIME_ZOOM_IN},
      // Commands that had no key; the menus show those they hold.
      {Qt::Key_Home, ID_SEEK_TOP},
      {Qt::Key_End, ID_SEEK_END},
      {(Qt::CTRL | Qt::Key_PageDown).toCombined(), ID_NEXT_FILE},
      {(Qt::CTRL | Qt::Key_PageUp).toCombined(), ID_PREV_FILE},
      {(Qt::ALT | Qt::Key_Left).toCombined(), ID_SNAP_BACKWARD},
      {(Qt::ALT | Qt::Key_Right).toCombined(), ID_SNAP_FORWARD},
      {(Qt::CTRL | Qt::Key_Left).toCombined(), ID_STEP_BACK_PIXEL},
      {(Qt::CTRL | Qt::Key_Right).toCombined(), ID_STEP_FORWARD_PIXEL},
      {(Qt::SHIFT | Qt::Key_Left).toCombined(), ID_SELECTION_EDGE_LEFT_COLUMN},
      {(Qt::SHIFT | Qt::Key_Right).toCombined(), ID_SELECTION_EDGE_RIGHT_COLUMN},
      {(Qt::CTRL | Qt::SHIFT | Qt::Key_Left).toCombined(), ID_SELECTION_EDGE_LEFT_FRAME},
      {(Qt::CTRL | Qt::SHIFT | Qt::Key_Right).toCombined(), ID_SELECTION_EDGE_RIGHT_FRAME},
  };
  return keys;
}

const std::vector<std::uint32_t>& GetToolBarButtons() {
  // Groups file, label, undo/redo and zoom buttons. Each 0 between groups is a separator, not a
  // command.
  static const std::vector<std::uint32_t> buttons = {
      ID_FILE_OPEN,  ID_FILE_NEW,   0, ID_FILE_SAVE,     ID_FILE_SAVE_AS, 0, ID_LABEL_IMPORT,  ID_LABEL_EXPORT, 0,
      ID_UNDO,       ID_REDO,       0, ID_TIME_ZOOM_OUT, ID_TIME_ZOOM_IN, ID_FIT_ALL, 0, ID_LEVEL_ZOOM_OUT,
      ID_LEVEL_ZOOM_IN};
  return buttons;
}

const std::vector<std::uint32_t>& GetAnalysisToolBarButtons() {
  // A lambda builds the list once, because the overlay-curve ids appended after the fixed buttons
  // are known only from GetOverlayCurves.
  static const std::vector<std::uint32_t> buttons = [] {
    // The file-stepping buttons come first, then pitch marks and the waveform switch, with each
    // group separated by 0.
    std::vector<std::uint32_t> ids = {ID_PREV_FILE, ID_NEXT_FILE, 0, ID_PITCH_MARKS, 0, ID_SHOW_WAVEFORM};
    for (const OverlayCurve& overlay : GetOverlayCurves()) ids.push_back(overlay.commandId);
    return ids;
  }();
  return buttons;
}

const std::vector<StatusPane>& GetStatusPanes() {
  // The first pane, with id 0 and width 0, is the stretching message pane. Each other pane starts
  // with a sample of the text its command later supplies: a time, zoom ratios, rate, bit depth and
  // channel count.
  static const std::vector<StatusPane> panes = {
      {0, 0, ""},
      {ID_INDICATOR_TIME, 90, " 00:00:00.000 "},
      {ID_INDICATOR_HORIZONTAL_ZOOM, 80, " 横 1:1024 "},
      {ID_INDICATOR_VERTICAL_ZOOM, 70, " 縦 1:1024 "},
      {ID_INDICATOR_RATE, 60, " 48000 Hz "},
      {ID_INDICATOR_BITS, 50, " 16 Bit "},
      {ID_INDICATOR_CHANNELS, 60, " モノラル "},
  };
  return panes;
}

}  // namespace FrameResources
