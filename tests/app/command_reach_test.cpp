// Every command a target of the command chain lists in its table is within
// the user's reach (a menu item, a key, a shown tool-bar button, an item of
// a view's popup menu or a status pane carries it) or is one of the
// notifications the program sends itself; and every command offered to the
// user has a target along the chain that answers for it and one that
// carries it out.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/frame_resources.h"
#include "app/main_frame.h"
#include "app/vuruze_app.h"
#include "document/command_ids.h"
#include "document/command_target.h"
#include "views/spectrogram_view.h"
#include "document/vuruze_doc.h"
#include "views/vuruze_view.h"
#include "tests/app/app_test_support.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"

namespace {

using namespace CommandId;

// Commands that no menu, key or button carries: the program sends them.
const std::map<std::uint32_t, const char*>& Notifications() {
  static const std::map<std::uint32_t, const char*> notifications = {
      {ID_MARK_DRAG_REPEAT, "the drag's repeat tick"},
      {ID_PLAY_FOLLOW, "the play-follow tick"},
      {ID_MARKS_CHANGED, "marks changed"},
      {ID_SELECT_MARK, "a mark was chosen"},
      {ID_CLEAR_MARK_SELECTION, "no mark is chosen"},
      {ID_SELECT_MARK_SEGMENT, "a mark's segment was chosen"},
      {ID_RECOGNITION, "the segmentation dialog's recognition button"},
  };
  return notifications;
}

void AddMenuCommands(const QMenu& menu, std::set<std::uint32_t>& ids) {
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) continue;
    if (action->menu() != nullptr)
      AddMenuCommands(*action->menu(), ids);
    else
      ids.insert(action->data().toUInt());
  }
}

class CommandReachTest : public AppTestSupport::AppWorldTest {
 protected:
  void MakeProgram(const std::string& name) {
    const auto path = scratch_ / "bin" / name;
    VadTest::WriteFile(path, "#!/bin/sh\nexit 0\n");
    ::chmod(path.c_str(), 0755);
  }
};

TEST_F(CommandReachTest, EveryListedCommandIsWithinReachAndEveryOfferedOneIsAnswered) {
  // The speech tools' items show only when their programs are there.
  MakeProgram("julius");
  MakeProgram("Recognition");
  const std::string take = Write("take.wav", DocTest::Recording(1, 16000, 16, 16000));
  CVuruzeApp& app = StartApp({take});
  CMainFrame& frame = *app.GetMainFrame();

  std::map<std::uint32_t, std::string> reach;
  std::set<std::uint32_t> ids;
  for (const QAction* top : frame.menuBar()->actions()) AddMenuCommands(*top->menu(), ids);
  for (std::uint32_t id : ids) reach[id] += " menu";
  for (const QAction* action : frame.actions())
    if (!action->shortcuts().isEmpty()) reach[action->data().toUInt()] += " key";
  for (const QToolBar* bar : {frame.GetToolBar(), frame.GetAnalysisToolBar()})
    if (bar->isVisibleTo(&frame))
      for (const QAction* action : bar->actions())
        if (!action->isSeparator()) reach[action->data().toUInt()] += " tool bar";
  // The views' popup menus: over the waveform, over the strips, over the spectrogram.
  auto* waveform = dynamic_cast<CVuruzeView*>(frame.GetView(CMainFrame::ViewRow::Waveform));
  auto* spectrogram = dynamic_cast<CSpectrogramView*>(frame.GetView(CMainFrame::ViewRow::Spectrogram));
  ASSERT_NE(waveform, nullptr);
  ASSERT_NE(spectrogram, nullptr);
  std::set<std::uint32_t> popupIds;
  for (const QPoint at : {QPoint(100, 200), QPoint(100, 30)}) {
    QMenu popup;
    waveform->FillContextMenu(popup, at);
    AddMenuCommands(popup, popupIds);
  }
  QMenu spectrogramPopup;
  spectrogram->FillContextMenu(spectrogramPopup);
  AddMenuCommands(spectrogramPopup, popupIds);
  for (std::uint32_t id : popupIds) reach[id] += " popup";
  for (const FrameResources::StatusPane& pane : FrameResources::GetStatusPanes())
    if (pane.id != 0 && frame.GetStatusPane(pane.id) != nullptr) reach[pane.id] += " status pane";
  // The File menu's recent-file item stands for the list it shows.
  const bool recentList = reach.count(ID_FILE_MRU_FILE1) > 0;
  const auto isRecentFile = [](std::uint32_t id) {
    return id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + CVuruzeApp::kRecentFileIds;
  };

  // The chain as the router walks it, with the waveform view active, and
  // the other view, which takes the waveform view's place when it has the
  // focus.
  const std::vector<std::pair<const char*, const CCmdTarget*>> targets = {
      {"main frame", &frame}, {"waveform view", waveform}, {"spectrogram view", spectrogram},
      {"document", app.GetDocument()}, {"application", &app}};
  const auto anyTable = [&](auto has) {
    for (const auto& [name, target] : targets)
      if (has(target->GetCommandTable())) return true;
    return false;
  };

  for (const auto& [name, target] : targets)
    for (const std::uint32_t id : target->GetCommandTable().GetIds()) {
      SCOPED_TRACE(std::string(name) + " lists " + std::to_string(id));
      EXPECT_TRUE(reach.count(id) || Notifications().count(id) || (recentList && isRecentFile(id)))
          << "no menu item, key, tool-bar button, popup item or pane, and not a notification";
    }

  // And nothing is offered that nobody answers for or carries out.
  for (const auto& offered : reach) {
    const std::uint32_t id = offered.first;
    const std::string& where = offered.second;
    if (id == 0 || id == ID_CTRL_P) continue;  // the Ctrl+P key has no command
    SCOPED_TRACE(std::to_string(id) + where);
    CCmdUI ui(id);
    EXPECT_TRUE(frame.GetRouter().QueryState(ui)) << "no target answers for it";
    EXPECT_TRUE(anyTable([id](const CCommandTable& table) { return table.HasState(id); })) << "no state rule";
    if (where != " status pane") {
      EXPECT_TRUE(anyTable([id](const CCommandTable& table) { return table.HasAction(id); })) << "nobody runs it";
    }
  }
  CCmdUI ctrlP(ID_CTRL_P);
  EXPECT_FALSE(frame.GetRouter().QueryState(ctrlP));
}

}  // namespace
