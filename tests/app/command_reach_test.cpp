// Every command the program knows is within the user's reach: a menu item,
// a key, a shown tool-bar button or an item of a view's popup menu carries
// it, and a target of the command chain answers for it.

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

#include "app/main_frame.h"
#include "app/vuruze_app.h"
#include "document/command_target.h"
#include "document/spectrogram_view.h"
#include "document/vuruze_view.h"
#include "tests/app/app_test_support.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"

namespace {

// The commands of the menus, keys, tool bars and buttons the program's
// windows describe, with what they do.
const std::map<std::uint32_t, const char*>& ProgramCommands() {
  static const std::map<std::uint32_t, const char*> commands = {
      {1014, "normal playback rate"},
      {32776, "play"},
      {32777, "stop"},
      {32778, "loop play"},
      {32780, "to the start"},
      {32781, "rewind"},
      {32782, "fast forward"},
      {32783, "to the end"},
      {32784, "one column back"},
      {32785, "one column forward"},
      {32786, "previous mark"},
      {32787, "next mark"},
      {32788, "sound settings"},
      {32789, "volume control"},
      {32793, "selection edge one column left"},
      {32794, "selection edge one column right"},
      {32795, "selection edge one frame left"},
      {32796, "selection edge one frame right"},
      {32800, "zoom to the selection"},
      {32802, "level zoom in"},
      {32803, "time zoom in"},
      {32804, "level zoom out"},
      {32805, "time zoom out"},
      {32806, "level zoom reset"},
      {32807, "add a mark"},
      {32808, "whole recording"},
      {32809, "add a mark here"},
      {32810, "options"},
      {32811, "delete marks"},
      {32812, "undo"},
      {32813, "redo"},
      {32814, "auto-scroll centred"},
      {32815, "auto-scroll by pages"},
      {32816, "no auto-scroll"},
      {32819, "pitch marks"},
      {32820, "narrower band"},
      {32821, "wider band"},
      {32822, "whole band"},
      {32868, "zero crossings"},
      {32870, "waveform shown"},
      {32903, "snap forward"},
      {32904, "snap backward"},
      {32915, "scroll a page left"},
      {32916, "scroll a page right"},
      {32917, "scroll a quarter right"},
      {32918, "scroll a quarter left"},
      {32927, "next recording"},
      {32932, "previous recording"},
      {32942, "segment information"},
      {32944, "speech curve shown"},
      {32946, "spectral-change curve shown"},
      {32947, "energy-slope curve shown"},
      {32974, "label export"},
      {32978, "label import"},
      {32985, "narrow band"},
      {32986, "wide band"},
      {32989, "0 to 4 kHz"},
      {32991, "0 to 8 kHz"},
      {32994, "grid"},
      {32999, "segmentation"},
      {57600, "close"},
      {57601, "open"},
      {57603, "save"},
      {57604, "save as"},
      {57616, "recent files"},
      {57664, "about"},
      {57665, "exit"},
      {59392, "tool bar shown"},
      {59393, "status bar shown"},
  };
  return commands;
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

TEST_F(CommandReachTest, EveryCommandHasAMenuItemAKeyOrAButtonAndATargetAnswersForIt) {
  // The speech tools' items show only when their programs are there.
  MakeProgram("julius");
  MakeProgram("Recognition");
  const std::string take = Write("take.wav", DocTest::Recording(1, 16000, 16, 16000));
  CMainFrame& frame = *StartApp({take}).GetMainFrame();

  std::map<std::uint32_t, std::string> reach;
  std::set<std::uint32_t> ids;
  for (const QAction* top : frame.menuBar()->actions()) AddMenuCommands(*top->menu(), ids);
  for (std::uint32_t id : ids) reach[id] += " menu";
  for (const QAction* action : frame.actions())
    if (!action->shortcuts().isEmpty()) reach[action->data().toUInt()] += " key";
  if (frame.GetToolBar()->isVisibleTo(&frame))
    for (const QAction* action : frame.GetToolBar()->actions())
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

  for (const auto& [id, what] : ProgramCommands()) {
    SCOPED_TRACE(std::to_string(id) + " " + what);
    EXPECT_TRUE(reach.count(id)) << "no menu item, key, tool-bar button or popup item";
    CCmdUI ui(id);
    EXPECT_TRUE(frame.GetRouter().QueryState(ui)) << "no target answers for it";
  }
  // And nothing is offered that nobody answers for.
  for (const auto& [id, where] : reach) {
    if (id == 0) continue;
    SCOPED_TRACE(std::to_string(id) + where);
    CCmdUI ui(id);
    EXPECT_TRUE(frame.GetRouter().QueryState(ui) || id == 32980) << "offered but unknown";
  }
}

}  // namespace
