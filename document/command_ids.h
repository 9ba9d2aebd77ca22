#pragma once
// Command identifiers that travel between the document, the views, the main
// frame and the application: the framework's file and application commands
// and the internal notifications.

#include <cstdint>

namespace CommandId {

// Internal notifications to the main window.
constexpr std::uint32_t ID_MARKS_CHANGED = 110;
constexpr std::uint32_t ID_SELECT_MARK = 111;  // parameter: the mark's cue id
constexpr std::uint32_t ID_CLEAR_MARK_SELECTION = 112;

// The framework's commands.
constexpr std::uint32_t ID_FILE_NEW = 57600;  // the File menu's close item carries it
constexpr std::uint32_t ID_FILE_OPEN = 57601;
constexpr std::uint32_t ID_FILE_SAVE = 57603;
constexpr std::uint32_t ID_FILE_SAVE_AS = 57604;
constexpr std::uint32_t ID_FILE_MRU_FILE1 = 57616;  // to ID_FILE_MRU_FILE1 + 15
constexpr std::uint32_t ID_APP_ABOUT = 57664;
constexpr std::uint32_t ID_APP_EXIT = 57665;

}  // namespace CommandId
