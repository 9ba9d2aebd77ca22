#pragma once
// Command identifiers that travel between the document, the views, the main
// frame, the bars and the application: menu, key and tool-bar commands, the
// framework's file and application commands, and the internal notifications.
// The numbers are those of the menus and key tables; nothing stores them.

#include <cstdint>

namespace CommandId {

// Internal notifications, posted by timers and workers or sent between the
// document, the views and the bars.
constexpr std::uint32_t ID_MARK_DRAG_REPEAT = 104;
constexpr std::uint32_t ID_PLAY_FOLLOW = 105;
constexpr std::uint32_t ID_PLAY_POSITION_TICK = 106;
constexpr std::uint32_t ID_CACHE_PROGRESS_TICK = 107;
// The document opened its caches anew (a load, a reload after a save, another
// spectrogram window): the frame follows their builds until they are shown.
constexpr std::uint32_t ID_CACHES_OPENED = 108;
constexpr std::uint32_t ID_MARKS_CHANGED = 110;
constexpr std::uint32_t ID_SELECT_MARK = 111;  // parameter: the mark's cue id
constexpr std::uint32_t ID_CLEAR_MARK_SELECTION = 112;
constexpr std::uint32_t ID_SAVE_TICK = 116;
constexpr std::uint32_t ID_SELECT_MARK_SEGMENT = 119;  // parameter: the mark's cue id

// Playback.
constexpr std::uint32_t ID_PLAY_RATE_RESET = 1014;
constexpr std::uint32_t ID_PLAY = 32776;
constexpr std::uint32_t ID_STOP = 32777;
constexpr std::uint32_t ID_LOOP_PLAY = 32778;
constexpr std::uint32_t ID_SEEK_TOP = 32780;
constexpr std::uint32_t ID_REWIND = 32781;
constexpr std::uint32_t ID_FAST_FORWARD = 32782;
constexpr std::uint32_t ID_SEEK_END = 32783;
constexpr std::uint32_t ID_STEP_BACK_PIXEL = 32784;
constexpr std::uint32_t ID_STEP_FORWARD_PIXEL = 32785;
constexpr std::uint32_t ID_PREV_MARK = 32786;
constexpr std::uint32_t ID_NEXT_MARK = 32787;

// Settings and system tools.
constexpr std::uint32_t ID_MULTIMEDIA_PROPERTIES = 32788;
constexpr std::uint32_t ID_VOLUME_CONTROL = 32789;
constexpr std::uint32_t ID_OPTIONS = 32810;

// Selection edges moved by the view (see MoveSelectionEdge): the edge
// nearer the play position by one column or by one frame.
constexpr std::uint32_t ID_SELECTION_EDGE_LEFT_COLUMN = 32793;
constexpr std::uint32_t ID_SELECTION_EDGE_RIGHT_COLUMN = 32794;
constexpr std::uint32_t ID_SELECTION_EDGE_LEFT_FRAME = 32795;
constexpr std::uint32_t ID_SELECTION_EDGE_RIGHT_FRAME = 32796;

// Zoom and view.
constexpr std::uint32_t ID_ZOOM_TO_SELECTION = 32800;
constexpr std::uint32_t ID_LEVEL_ZOOM_IN = 32802;
constexpr std::uint32_t ID_TIME_ZOOM_IN = 32803;
constexpr std::uint32_t ID_LEVEL_ZOOM_OUT = 32804;
constexpr std::uint32_t ID_TIME_ZOOM_OUT = 32805;
constexpr std::uint32_t ID_LEVEL_ZOOM_RESET = 32806;
constexpr std::uint32_t ID_FIT_ALL = 32808;
constexpr std::uint32_t ID_SHOW_WAVEFORM = 32870;
constexpr std::uint32_t ID_DISPLAY_FLAG_1 = 32944;
constexpr std::uint32_t ID_DISPLAY_FLAG_2 = 32946;
constexpr std::uint32_t ID_DISPLAY_FLAG_3 = 32947;

// Marks and labels.
constexpr std::uint32_t ID_ADD_MARK = 32807;
constexpr std::uint32_t ID_ADD_MARK_HERE = 32809;
constexpr std::uint32_t ID_DELETE_MARK = 32811;
constexpr std::uint32_t ID_UNDO = 32812;
constexpr std::uint32_t ID_REDO = 32813;
constexpr std::uint32_t ID_SNAP_FORWARD = 32903;
constexpr std::uint32_t ID_SNAP_BACKWARD = 32904;
constexpr std::uint32_t ID_GRID = 32994;
constexpr std::uint32_t ID_LABEL_EXPORT = 32974;
constexpr std::uint32_t ID_LABEL_IMPORT = 32978;

// Play auto-scroll modes.
constexpr std::uint32_t ID_AUTO_SCROLL_CENTRE = 32814;
constexpr std::uint32_t ID_AUTO_SCROLL_PAGE = 32815;
constexpr std::uint32_t ID_AUTO_SCROLL_NONE = 32816;

// Signal analyses.
constexpr std::uint32_t ID_PITCH_MARKS = 32819;
constexpr std::uint32_t ID_ZERO_CROSSINGS = 32868;
constexpr std::uint32_t ID_SEGMENT_INFORMATION = 32942;

// Spectrogram band, window and range.
constexpr std::uint32_t ID_BAND_NARROWER = 32820;
constexpr std::uint32_t ID_BAND_WIDER = 32821;
constexpr std::uint32_t ID_BAND_FULL = 32822;
constexpr std::uint32_t ID_NARROW_BAND = 32985;
constexpr std::uint32_t ID_WIDE_BAND = 32986;
constexpr std::uint32_t ID_TOP_FREQUENCY_4K = 32989;
constexpr std::uint32_t ID_TOP_FREQUENCY_8K = 32991;

// Scrolling.
constexpr std::uint32_t ID_SCROLL_PAGE_LEFT = 32915;
constexpr std::uint32_t ID_SCROLL_PAGE_RIGHT = 32916;
constexpr std::uint32_t ID_SCROLL_QUARTER_RIGHT = 32917;
constexpr std::uint32_t ID_SCROLL_QUARTER_LEFT = 32918;

// Files of the folder.
constexpr std::uint32_t ID_NEXT_FILE = 32927;
constexpr std::uint32_t ID_PREV_FILE = 32932;

// The Ctrl+P key; no handler answers it.
constexpr std::uint32_t ID_CTRL_P = 32980;

// Speech tools.
constexpr std::uint32_t ID_RECOGNITION = 32997;
constexpr std::uint32_t ID_SEGMENTATION = 32999;

// The framework's commands.
constexpr std::uint32_t ID_FILE_NEW = 57600;  // the File menu's close item carries it
constexpr std::uint32_t ID_FILE_OPEN = 57601;
constexpr std::uint32_t ID_FILE_SAVE = 57603;
constexpr std::uint32_t ID_FILE_SAVE_AS = 57604;
constexpr std::uint32_t ID_FILE_MRU_FILE1 = 57616;  // to ID_FILE_MRU_FILE1 + 15
constexpr std::uint32_t ID_APP_ABOUT = 57664;
constexpr std::uint32_t ID_APP_EXIT = 57665;
constexpr std::uint32_t ID_VIEW_TOOLBAR = 59392;
constexpr std::uint32_t ID_VIEW_STATUS_BAR = 59393;

}  // namespace CommandId
