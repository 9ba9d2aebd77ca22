#pragma once
// The waveform and label view, the lower pane of the main window: the time
// ruler, the label bar with the marks and their labels, the waveform with
// cursor, selection and a dotted line under every mark, and the level scale
// at its left. Every picture is drawn off-screen by an object the document
// owns; the view places them, turns mouse and keys into document operations
// (play position, selection, choosing and dragging marks, editing a label in
// place), keeps the shared horizontal scroll bar in step with the document's
// origin, and makes the cursor follow playback. It carries out its own
// commands and hands every other one to the document. UI thread only.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "document/command_target.h"
#include "document/document_base.h"
#include "views/label_edit_box.h"
#include "document/view_geometry.h"
#include "foundation/message_poster.h"
#include "platform/command.h"
#include "platform/gdi.h"

class CRecognitionDialog;
class CVuruzeDoc;
class QMenu;
class QScrollBar;

class CVuruzeView : public QWidget, public CDocumentView, public CCmdTarget {
 public:
  // Drag modes.
  enum DragMode { kNoDrag = 0, kRangeDrag = 1, kMarkDrag = 2 };

  static constexpr unsigned kPlayFollowPeriodMs = 33;
  static constexpr unsigned kDragRepeatDelayMs = 40;
  static constexpr int kCursorBlinkMs = 500;
  static constexpr const char* kUnsupportedFormat =
      "現在このフォーマットの描画並びに再生には対応しておりません。";
  static constexpr const char* kAddMarkFailed = "マークの追加に失敗しました。";
  // The colour of the dotted line under each mark.
  static constexpr Platform::ColorRef kMarkLineColor = Platform::Rgb(200, 50, 50);

  explicit CVuruzeView(CVuruzeDoc& document, QWidget* parent = nullptr);
  ~CVuruzeView() override;

  CVuruzeDoc& GetDocument() const { return m_document; }

  // The shared horizontal scroll bar (not owned); null: none.
  void SetScrollBar(QScrollBar* bar);
  QScrollBar* GetScrollBar() const;

  // Commands of the menus and keys: the view's own table, then the
  // document's; the internal commands of OnCommand as well.
  bool OnCmdMsg(std::uint32_t id, std::intptr_t param, CCmdUI* ui) override;
  // Runs one of the view's own commands, the internal ones (ticks, mark
  // notifications) among them; true when handled. The posters deliver to
  // GetCommandTarget.
  bool OnCommand(std::uint32_t id, std::intptr_t param);
  Platform::CommandTargetId GetCommandTarget() const { return m_commandTarget.Id(); }

  // After a recording was opened: starts the play-follow tick and the
  // cursor blink and re-applies the document's origin.
  void OnInitialUpdate() override;
  void OnUpdate() override;
  // The play-follow tick rests once the cursor has stayed put for a while
  // with nothing playing; input, a command or a change of the document
  // wakes it (the cursor blink checks for anything else that moved it).
  void WakePlayFollow();
  bool IsPlayFollowResting() const { return m_playFollowResting; }
  static constexpr int kQuietTicksBeforeRest = 30;
  // The idle pass: a seek held back while playing is applied once stopped.
  void OnIdle();

  void ResetScrollInfo();
  // The document's origin follows the scroll bar's current position.
  void ApplyScrollBarPosition();
  void ScrollToOrigin(std::int64_t origin);
  // The first frame of waveform column c at the label bar's origin.
  std::int64_t PixelToFrame(std::int64_t column) const;
  void SetPlayStart(std::int64_t frame);
  void InvalidateColumn(std::int64_t column);
  Platform::Rect GetWaveRect() const;
  Platform::Rect GetLabelBarRect() const;
  void ClearMarkSelection();
  void PlaceLabelEditor();
  void RefreshLabelEditorText();
  // Adds a mark at the frame (held to the recording), selected when asked;
  // a failure is told.
  void AddMarkAt(std::int64_t frame, bool select = false);

  // The popup menus: the zoom commands over the waveform (they go to the
  // main window), adding a mark at the pointer over the strips.
  void FillContextMenu(QMenu& menu, QPoint client);
  void OnContextMenuChoice(std::uint32_t id, QPoint client);

  // The speech tools (vuruze_view_speech.cpp). Recognition fills the open
  // segmentation dialog; segmentation shows the dialog, then aligns.
  void OnRecognition();
  void OnSegmentation();
  // Aligns the phoneme sequence (UTF-8) with the recording and replaces its
  // marks by one mark per phoneme, as one edit. A sequence without a
  // phoneme is refused with a message; a failed, cancelled or timed-out run
  // changes nothing.
  void RunSegmentation(const std::string& phonemes);
  // Where the tools are found (with a trailing '/'); the executable's folder
  // unless set.
  void SetSpeechToolFolder(const std::string& folder) { m_speechToolFolder = folder; }
  const std::string& GetSpeechToolFolder() const { return m_speechToolFolder; }
  void SetSpeechToolTimeout(std::chrono::milliseconds timeout) { m_speechToolTimeout = timeout; }
  static constexpr std::chrono::minutes kSpeechToolTimeout{10};
  CRecognitionDialog& GetRecognitionDialog();

  CLabelEditBox* GetLabelEditor() const { return m_labelEditor; }
  int GetDragMode() const { return m_dragMode; }
  const CPointFont& GetEditorFont() const { return m_font; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Every input event runs its handler here: a failure is the document's
  // to report, and ends any drag.
  void RunGuarded(const std::function<void()>& handler);
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Input anywhere in the application wakes the play-follow tick.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class CVuruzeViewTestAccess;

  bool IsOpen() const;
  std::int64_t GetFrameCount() const;
  int GetAreaWidth() const;
  int GetAreaHeight() const;
  bool IsPlaying() const;
  std::int64_t GetPlayerPosition() const;

  void OnDraw(Platform::CDeviceContext& dc, const Platform::Rect& clip);
  void DrawWaveArea(Platform::CDeviceContext& dc);
  void DrawMarkLines(Platform::CDeviceContext& dc);
  void DrawUnsupportedFormat(Platform::CDeviceContext& dc);
  void OnSize(int width, int height);

  void OnLButtonDown(int x, int y, bool shift);
  void OnMouseMove(int x, int y);
  void UpdatePointerShape(int x, int y);
  void OnLButtonUp();
  void OnLButtonDblClk(int x, int y);
  void OnRButtonDown(int x, int y);
  void OnHScroll(ViewGeometry::ScrollCode code, std::int64_t track);
  void ScrollBarBy(std::int64_t units);
  void SetScrollBarPosition(std::int64_t units);

  // How the origin follows the play cursor now: the one answer the
  // play-follow tick and a drag past an edge both go by.
  ViewGeometry::AutoScroll GetAutoScroll() const;
  void OnPlayFollow();
  void OnCursorBlink();
  void OnLabelEdited(const std::string& text);
  void SelectMarkById(std::uint32_t id);
  void SelectMarkSegment(std::uint32_t id);

  // Fills the command table, once, as the view is made.
  void RegisterCommands();
  void DeleteMarks();
  // Scrolls a frame out of view to `fifths` fifths of a page from the left.
  void KeepFrameInView(std::int64_t frame, int fifths);
  void KeepPlayPositionInView(int fifths);
  void SendToMainWindow(std::uint32_t id, std::intptr_t param);
  void Invalidate(const Platform::Rect& rect);
  void InvalidateCursorColumn(std::int64_t frame);

  CVuruzeDoc& m_document;
  Platform::CommandTarget m_commandTarget;
  CMessagePoster m_dragRepeatPoster;
  CMessagePoster m_playFollowPoster;
  CLabelEditBox* m_labelEditor = nullptr;
  CPointFont m_font;
  int m_dragMode = kNoDrag;
  int m_quietTicks = 0;
  bool m_playFollowResting = false;

  QPointer<QScrollBar> m_scrollBar;
  QTimer m_blinkTimer;
  Platform::CDeviceContext m_reference;  // what the off-screen pictures are made like
  QPoint m_lastPointer;                  // where a drag repeat acts
  std::string m_speechToolFolder;
  std::chrono::milliseconds m_speechToolTimeout = kSpeechToolTimeout;
  // Owned by the view, parented to the main window for its placement; the
  // pointer clears itself should the window delete it first.
  QPointer<CRecognitionDialog> m_recognitionDialog;
};
