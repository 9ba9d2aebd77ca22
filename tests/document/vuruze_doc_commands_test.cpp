/*
 * Drives CVuruzeDoc through OnCmdMsg, with a CCmdUI to ask a command's enabled state and check
 * mark and with nullptr to run it. A RoutingHost stands in for the main window: it records the
 * commands the document sends, feeds them back to the newest document, and opens files the way the
 * application does. Each test works in its own scratch folder, with TMPDIR pointing there, and a
 * simulated wave-out device whose clock the tests advance by hand. A table covers every listed
 * command, and further tests cover zoom, scrolling, selection, playback, device choice, the
 * spectrogram and walking the folder's recordings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/vuruze_doc.h"
#include "foundation/worker_thread.h"
#include "platform/gdi.h"
#include "platform/profile.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/document/document_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/event_pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"

namespace {

using namespace CommandId;
using DocTest::Recording;

// Frames per second of every test recording, so one second of rewind or fast forward is 16000
// frames.
constexpr std::uint32_t kRate = 16000;
constexpr std::int64_t kFrames = 48000;  // three seconds
// Width in columns of the waveform picture. At 512 frames a column, 100 columns cover all 48000
// frames, and at spp 64 a page is 6400 frames.
constexpr int kWidth = 100;
// Height in pixels of the waveform and amplitude pictures; level-zoom offsets below are given in
// multiples of it.
constexpr int kHeight = 60;
// Cue ids 1, 2, 3.
const std::vector<DocTest::Mark> kMarks = {{1000, "a"}, {5000, "b"}, {9000, ""}};

// The main window as the document sees it: commands sent to it travel back
// to the document, as the frame's routing would take them, and files are
// opened the way the application opens them.
class RoutingHost : public DocTest::RecordingHost {
 public:
  // Records the command through the base class first, so host_.sent holds it even when the throw
  // below fires. It then runs the command in the document with a null CCmdUI, as the frame's
  // routing would.
  bool SendCommandToMainWindow(std::uint32_t id, std::intptr_t param) override {
    RecordingHost::SendCommandToMainWindow(id, param);
    // Lets a test make the main window fail on ID_MARKS_CHANGED, which undo and redo send after
    // changing the marks.
    if (throwOnMarksChanged && id == ID_MARKS_CHANGED) throw std::runtime_error("the main window failed");
    if (doc) doc->OnCmdMsg(id, param, nullptr);
    return true;
  }
  // Records the path before anything else, so host_.opened lists every file the document handed
  // over, including ones that then fail to open.
  bool OpenFileAsDocument(const std::string& path) override {
    opened.push_back(path);
    // SaveModified returning false (the user chose Cancel) ends here, leaving the document and its
    // modified flag as they were.
    if (!doc->SaveModified()) return false;
    const bool wasModified = doc->IsModified();
    // The flag is cleared before the open and put back if the open fails. A refused file therefore
    // leaves a modified document still modified, which the failed-open test below expects.
    doc->SetModifiedFlag(false);
    if (!doc->OnOpenDocument(path)) {
      doc->SetModifiedFlag(wasModified);
      return false;
    }
    doc->SetPathName(path, false);
    return true;
  }

  // Set by MakeDoc to the newest document; routed commands and opens reach that one alone.
  CVuruzeDoc* doc = nullptr;
  std::vector<std::string> opened;
  bool throwOnMarksChanged = false;
};

// Counts the update notifications a document sends its views. Tests attach it with AddView and
// remove it again before it goes out of scope.
class CountingView : public CDocumentView {
 public:
  void OnUpdate() override { ++updates; }
  void OnInitialUpdate() override { ++initialUpdates; }
  int updates = 0;
  int initialUpdates = 0;
};

// known is whether the document answered the query; check is 1 or 0 when the document set a mark.
struct UiState {
  bool known = false;
  bool enabled = false;
  int check = -1;  // -1: no check mark given
};

UiState AskState(CVuruzeDoc& doc, std::uint32_t id) {
  // Two questions with opposite starting marks tell whether a mark was given.
  CCmdUI first(id);
  first.m_enabled = false;
  first.m_checked = false;
  CCmdUI second(id);
  second.m_checked = true;
  UiState state;
  // known comes from the first query's result. enabled is read only from the first query, which
  // starts disabled, so it is true only when the document enabled the command.
  state.known = doc.OnCmdMsg(id, 0, &first);
  doc.OnCmdMsg(id, 0, &second);
  state.enabled = first.m_enabled;
  // The two queries start with opposite marks, so they agree only when the document set the mark
  // in both; otherwise check stays -1.
  if (first.m_checked == second.m_checked) state.check = first.m_checked ? 1 : 0;
  return state;
}

// Every test gets its own temporary folder (the caches go there), a
// simulated output device and a document whose waveform area is kWidth
// columns wide.
class DocCommandsTest : public ::testing::Test {
 protected:
  // Installs the simulated output, with one device, for the test's lifetime and keeps the previous
  // system to put back. reference_ is a 1 x 1 memory context the pictures are sized against.
  DocCommandsTest() {
    WideUse::SetThreadPrioritiesApplied(false);
    output_.AddDevice({"Speakers", "simulated"});
    previousOutput_ = Platform::SetWaveOutSystem(&output_);
    EXPECT_TRUE(reference_.CreateMemory(1, 1));
  }
  // The destructor body runs before members are destroyed. Resetting the documents here destroys
  // them while the simulated output is still installed, instead of after the previous system is
  // put back.
  ~DocCommandsTest() override {
    for (auto& doc : docs_) doc.reset();
    Platform::SetWaveOutSystem(previousOutput_);
  }

  // A new document; with a recording of kFrames frames open when asked.
  CVuruzeDoc& MakeDoc(bool open, const std::vector<DocTest::Mark>& marks = {}) {
    // Documents pile up in docs_ until a test clears them; each call adds one.
    docs_.push_back(std::make_unique<CVuruzeDoc>());
    CVuruzeDoc& doc = *docs_.back();
    // From here on, routed commands and host opens reach this document rather than any earlier
    // one.
    host_.doc = &doc;
    doc.SetHost(&host_);
    // Every picture is sized before the open, so zoom and page arithmetic work in kWidth columns
    // from the start.
    EXPECT_TRUE(DocTest::InsidePictures(doc).m_waveViewer.ResizePicture(&reference_, kWidth, kHeight));
    EXPECT_TRUE(DocTest::InsidePictures(doc).m_amplitudeScale.Resize(&reference_, kHeight));
    EXPECT_TRUE(DocTest::InsidePictures(doc).m_timeRuler.Resize(&reference_, kWidth, 20));
    if (open) {
      // Every opened document in a test writes the same take.wav in the scratch folder, replacing
      // the previous one.
      const std::string path = (scratch_ / "take.wav").string();
      VadTest::WriteFile(path, Recording(1, kRate, 16, kFrames, marks));
      // A new recording: the label file an earlier one left beside it is not its save's.
      std::filesystem::remove(scratch_ / "take.lab");
      EXPECT_TRUE(doc.OnOpenDocument(path));
      doc.SetPathName(path, false);
      // The background caches are finished before any test looks at spectrogram or analysis
      // results.
      WaitForCaches(doc);
    }
    return doc;
  }

  // Fails the current test if the caches are not done, instead of letting it go on with partial
  // data.
  static void WaitForCaches(CVuruzeDoc& doc) { EXPECT_TRUE(DocTest::WaitForCaches(doc)); }

  // Moves the simulated clock in 10 ms steps until `done` holds; false
  // after a generous time-out.
  bool PlayUntil(const std::function<bool()>& done) {
    // The deadline is in real time, while the player moves only when the simulated clock is
    // advanced. done is checked before the first step, so a condition that already holds advances
    // nothing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      output_.Advance(std::chrono::milliseconds(10));
      // The short real sleep gives the player's threads time to react to each 10 ms step before
      // done is checked again.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // scratch_ is declared before tmpDir_ because tmpDir_'s initializer reads its path, and members
  // are built in declaration order.
  VadTest::ScratchFolder scratch_;
  VadTest::ScopedEnv tmpDir_{"TMPDIR", scratch_.Path().c_str()};
  Platform::CSimulatedWaveOutSystem output_;
  Platform::CWaveOutSystem* previousOutput_ = nullptr;
  Platform::CDeviceContext reference_;
  // The message texts the document shows are read from log_.texts, and replies to its questions
  // are fed through log_.answers.
  DocTest::MessageLog log_;
  RoutingHost host_;
  // Owns every document a test makes; clearing it destroys them.
  std::vector<std::unique_ptr<CVuruzeDoc>> docs_;
};

// ---------------------------------------------------------------------------
// The command table: for each command in a document state, whether it is
// enabled, its check mark, and what running it does.

struct Row {
  // Trace label naming the row in failure output.
  const char* what;
  std::uint32_t id;
  bool open;  // a recording is open
  // Runs after MakeDoc and before the state query, to bring the document into the row's state.
  std::function<void(CVuruzeDoc&)> setup;
  // Whether the query is expected to report the command as enabled.
  bool enabled;
  int check;       // -1: the command carries no check mark
  bool runsHere;   // the document carries the command out (else another target does)
  std::function<void(CVuruzeDoc&)> effect;  // checked after the command was sent
};

// Setup or effect for rows that need neither.
const auto kNothing = [](CVuruzeDoc&) {};

// Places the player without starting playback; this is the starting point for the seek and mark
// rows.
std::function<void(CVuruzeDoc&)> At(std::int64_t frame) {
  return [frame](CVuruzeDoc& d) { DocTest::InsidePlayback(d).m_player.SetPosition(frame); };
}
// Expects playback stopped and the player standing at frame.
std::function<void(CVuruzeDoc&)> PositionIs(std::int64_t frame) {
  return [frame](CVuruzeDoc& d) {
    EXPECT_FALSE(d.GetPlayback().IsPlaying());
    EXPECT_EQ(DocTest::InsidePlayback(d).m_player.GetPlayPosition(), frame);
  };
}
// The applied zoom may differ from the asked one; ZoomIs checks what was taken.
std::function<void(CVuruzeDoc&)> Zoom(int spp) {
  return [spp](CVuruzeDoc& d) { d.GetPictures().SetSamplesPerPixel(spp); };
}
// All four time-based pictures must carry the same frames-per-column value.
std::function<void(CVuruzeDoc&)> ZoomIs(int spp) {
  return [spp](CVuruzeDoc& d) {
    EXPECT_EQ(d.GetPictures().GetWaveViewer().GetSamplesPerPixel(), spp);
    EXPECT_EQ(d.GetPictures().GetLabelBar().GetSamplesPerPixel(), spp);
    EXPECT_EQ(d.GetPictures().GetTimeRuler().GetSamplesPerPixel(), spp);
    EXPECT_EQ(d.GetPictures().GetSpectrogram().GetSamplesPerPixel(), spp);
  };
}
std::function<void(CVuruzeDoc&)> Level(int level) {
  return [level](CVuruzeDoc& d) { d.GetPictures().SetLevelZoom(level); };
}
// The waveform and the amplitude scale must agree on the level.
std::function<void(CVuruzeDoc&)> LevelIs(int level) {
  return [level](CVuruzeDoc& d) {
    EXPECT_EQ(d.GetPictures().GetWaveViewer().GetLevelZoom(), level);
    EXPECT_EQ(d.GetPictures().GetAmplitudeScale().GetLevelZoom(), level);
  };
}
// The ASSERT ends only this lambda, but it fails the row at once when the setup band is refused,
// instead of testing from some other band.
std::function<void(CVuruzeDoc&)> Band(int low, int high) {
  return [low, high](CVuruzeDoc& d) {
    d.GetPictures().SetSpectrogramBand(low, high);
    ASSERT_EQ(d.GetPictures().GetSpectrogram().GetBandHighBin(), high);
  };
}
std::function<void(CVuruzeDoc&)> BandIs(int low, int high) {
  return [low, high](CVuruzeDoc& d) {
    EXPECT_EQ(d.GetPictures().GetSpectrogram().GetBandLowBin(), low);
    EXPECT_EQ(d.GetPictures().GetSpectrogram().GetBandHighBin(), high);
    // The frequency scale follows the band.
    EXPECT_EQ(d.GetPictures().GetFrequencyScale().GetFirstBin(), low);
    EXPECT_EQ(d.GetPictures().GetFrequencyScale().GetLastBin(), high);
  };
}
std::function<void(CVuruzeDoc&)> AddMark(std::int64_t frame) {
  return [frame](CVuruzeDoc& d) { d.AddMark(frame); };
}
// Compares the cue sample offsets in their stored order, so both the set of marks and their order
// count.
std::function<void(CVuruzeDoc&)> MarksAre(std::vector<std::uint32_t> offsets) {
  return [offsets](CVuruzeDoc& d) {
    std::vector<std::uint32_t> actual;
    for (const RiffWave::CCuePoint& point : d.GetWorkWave().cue.points) actual.push_back(point.dwSampleOffset);
    EXPECT_EQ(actual, offsets);
  };
}
// Selects mark `index` with the snap points 0, 4000, 6000 and 9000.
std::function<void(CVuruzeDoc&)> SelectMark(int index) {
  // Index 1 is the mark at 5000, whose cue id is 2. The listed points replace any the label bar
  // found, so the snap results are fixed numbers.
  return [index](CVuruzeDoc& d) {
    DocTest::InsidePictures(d).m_labelBar.SetSnapPoints({0, 4000, 6000, 9000});
    ASSERT_TRUE(DocTest::InsidePictures(d).m_labelBar.SelectByIndex(index));
  };
}
// Pretends a save is running; the rows expect undo, redo, label and file commands to be disabled
// then.
std::function<void(CVuruzeDoc&)> Saving() {
  return [](CVuruzeDoc& d) { DocTest::Inside(d).m_saving = true; };
}
// Starts loop play through the command itself, as the setup for rows that run while it loops.
std::function<void(CVuruzeDoc&)> StartLoop() {
  return [](CVuruzeDoc& d) { d.OnCmdMsg(ID_LOOP_PLAY, 0, nullptr); };
}

// Each row gets a fresh document, so no row's state carries into the next.
TEST_F(DocCommandsTest, EveryCommandAnswersItsStateAndDoesItsWork) {
  // The mark at `frame` is selected and the main window was told its cue id.
  const auto SelectedMarkIs = [this](std::int64_t frame, std::uint32_t id) {
    return [this, frame, id](CVuruzeDoc& d) {
      PositionIs(frame)(d);
      EXPECT_EQ(d.GetPictures().GetLabelBar().GetSelectedId(), id);
      ASSERT_FALSE(host_.sent.empty());
      EXPECT_EQ(host_.sent.back(), (std::pair<std::uint32_t, std::intptr_t>{ID_SELECT_MARK, id}));
    };
  };
  // Short names, so the open column of the table reads as E or O.
  const bool E = false;  // nothing open
  const bool O = true;   // a recording open
  // Fields in order: label, command, whether a recording is open, setup, expected enabled state,
  // and check mark as seen before the command runs. Then come whether OnCmdMsg returns true and
  // the effect checked afterwards. In these rows, disabled commands are still claimed by the
  // document and do nothing. Enabled scroll and framework file commands return false and are left
  // to other targets.
  const Row rows[] = {
      // Playback.
      {"rate reset at the normal rate", ID_PLAY_RATE_RESET, O, kNothing, false, -1, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(DocTest::InsidePlayback(d).m_player.GetRate(), 1.0f); }},
      {"rate reset when slowed", ID_PLAY_RATE_RESET, O,
       [](CVuruzeDoc& d) { DocTest::InsidePlayback(d).m_player.SetRate(0.5f); }, true, -1, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(DocTest::InsidePlayback(d).m_player.GetRate(), 1.0f); }},
      {"play with nothing open", ID_PLAY, E, kNothing, false, 0, true,
       [](CVuruzeDoc& d) { EXPECT_FALSE(d.GetPlayback().IsPlaying()); }},
      {"play", ID_PLAY, O, kNothing, true, 0, true,
       [](CVuruzeDoc& d) {
         // Plain play runs without the play-mode driver, so starting it while loop play runs, in
         // the next row, also ends the loop.
         EXPECT_TRUE(d.GetPlayback().IsPlaying());
         EXPECT_FALSE(DocTest::InsidePlayback(d).m_playModeDriver.IsActive());
       }},
      {"play while loop play runs", ID_PLAY, O, StartLoop(), true, 0, true,
       [](CVuruzeDoc& d) {
         EXPECT_TRUE(d.GetPlayback().IsPlaying());
         EXPECT_FALSE(DocTest::InsidePlayback(d).m_playModeDriver.IsActive());
       }},
      {"stop with nothing open", ID_STOP, E, kNothing, false, 0, true, kNothing},
      {"stop when idle", ID_STOP, O, kNothing, true, 1, true, kNothing},
      {"stop while playing", ID_STOP, O, [](CVuruzeDoc& d) { DocTest::InsidePlayback(d).m_player.OpenDevice(); }, true, 0, true,
       [](CVuruzeDoc& d) { EXPECT_FALSE(d.GetPlayback().IsPlaying()); }},
      {"loop play with nothing open", ID_LOOP_PLAY, E, kNothing, false, 0, true, kNothing},
      {"loop play", ID_LOOP_PLAY, O, kNothing, true, 0, true,
       [](CVuruzeDoc& d) {
         // Loop play is carried by the play-mode driver; both playback and the driver must be
         // active.
         EXPECT_TRUE(d.GetPlayback().IsPlaying());
         EXPECT_TRUE(DocTest::InsidePlayback(d).m_playModeDriver.IsActive());
       }},
      {"loop play again stops", ID_LOOP_PLAY, O, StartLoop(), true, 1, true,
       [](CVuruzeDoc& d) {
         // Running loop play again while it is active stops both, and its check mark read 1
         // beforehand. In the seek rows that follow, one second is 16000 frames, held to
         // 0..kFrames: 20000 rewinds to 4000, and 40000 fast-forwards only to 48000.
         EXPECT_FALSE(d.GetPlayback().IsPlaying());
         EXPECT_FALSE(DocTest::InsidePlayback(d).m_playModeDriver.IsActive());
       }},
      {"to the top with nothing open", ID_SEEK_TOP, E, kNothing, false, -1, true, kNothing},
      {"to the top", ID_SEEK_TOP, O, At(5000), true, -1, true, PositionIs(0)},
      {"rewind one second", ID_REWIND, O, At(20000), true, -1, true, PositionIs(4000)},
      {"rewind within the first second", ID_REWIND, O, At(16000), true, -1, true, PositionIs(0)},
      {"fast forward one second", ID_FAST_FORWARD, O, At(20000), true, -1, true, PositionIs(36000)},
      {"fast forward past the end", ID_FAST_FORWARD, O, At(40000), true, -1, true, PositionIs(kFrames)},
      {"to the end", ID_SEEK_END, O, kNothing, true, -1, true, PositionIs(kFrames)},
      {"to the end with nothing open", ID_SEEK_END, E, kNothing, false, -1, true, kNothing},
      {"one column back", ID_STEP_BACK_PIXEL, O, [](CVuruzeDoc& d) { d.GetPictures().SetSamplesPerPixel(64); At(1000)(d); }, true,
       -1, true, PositionIs(936)},
      {"one column back at the start", ID_STEP_BACK_PIXEL, O, At(10), true, -1, true, PositionIs(0)},
      {"one column forward", ID_STEP_FORWARD_PIXEL, O,
       [](CVuruzeDoc& d) { d.GetPictures().SetSamplesPerPixel(64); At(1000)(d); }, true, -1, true, PositionIs(1064)},
      // Marks.
      {"previous mark with nothing open", ID_PREV_MARK, E, kNothing, false, -1, true, kNothing},
      {"previous mark", ID_PREV_MARK, O, At(5000), true, -1, true, SelectedMarkIs(1000, 1)},
      {"previous mark from the first", ID_PREV_MARK, O, At(1000), false, -1, true, PositionIs(1000)},
      {"next mark", ID_NEXT_MARK, O, At(5000), true, -1, true, SelectedMarkIs(9000, 3)},
      {"next mark from the start", ID_NEXT_MARK, O, At(0), true, -1, true, SelectedMarkIs(1000, 1)},
      {"next mark from the last", ID_NEXT_MARK, O, At(9000), false, -1, true, PositionIs(9000)},
      {"next mark with nothing open", ID_NEXT_MARK, E, kNothing, false, -1, true, kNothing},
      // Undo and redo (the recording opens with marks at 1000, 5000 and 9000).
      {"undo with nothing open", ID_UNDO, E, kNothing, false, -1, true, kNothing},
      {"undo with nothing done", ID_UNDO, O, kNothing, false, -1, true, MarksAre({1000, 5000, 9000})},
      {"undo", ID_UNDO, O, AddMark(2000), true, -1, true,
       [&](CVuruzeDoc& d) {
         // Undo removes the mark at 2000 and tells the main window through ID_MARKS_CHANGED, the
         // last message sent.
         MarksAre({1000, 5000, 9000})(d);
         EXPECT_EQ(host_.sent.back(), (std::pair<std::uint32_t, std::intptr_t>{ID_MARKS_CHANGED, 0}));
       }},
      {"undo while saving", ID_UNDO, O,
       [](CVuruzeDoc& d) {
         // The mark is added before saving is flagged, so undo would have work to do were it
         // enabled; the four marks must stay.
         AddMark(2000)(d);
         DocTest::Inside(d).m_saving = true;
       },
       false, -1, true, MarksAre({1000, 2000, 5000, 9000})},
      {"redo with nothing undone", ID_REDO, O, AddMark(2000), false, -1, true, MarksAre({1000, 2000, 5000, 9000})},
      {"redo", ID_REDO, O,
       [](CVuruzeDoc& d) {
         // Undoing through the command leaves one step to redo, which brings back the mark at
         // 2000.
         AddMark(2000)(d);
         d.OnCmdMsg(ID_UNDO, 0, nullptr);
       },
       true, -1, true, MarksAre({1000, 2000, 5000, 9000})},
      {"redo while saving", ID_REDO, O,
       [](CVuruzeDoc& d) {
         // Same as the redo row above, with saving flagged afterwards, so the undone state must
         // stay.
         AddMark(2000)(d);
         d.OnCmdMsg(ID_UNDO, 0, nullptr);
         DocTest::Inside(d).m_saving = true;
       },
       false, -1, true, MarksAre({1000, 5000, 9000})},
      {"redo with nothing open", ID_REDO, E, kNothing, false, -1, true, kNothing},
      // Snapping the selected mark (snap points 0, 4000, 6000, 9000).
      {"snap forward", ID_SNAP_FORWARD, O, SelectMark(1), true, -1, true,
       [](CVuruzeDoc& d) {
         // Snapping forward moves the selected mark from 5000 to the next snap point, 6000. The
         // mark keeps its id 2, and the move is undoable and marks the document modified.
         MarksAre({1000, 6000, 9000})(d);
         EXPECT_EQ(d.GetPictures().GetLabelBar().GetSelectedId(), 2u);
         EXPECT_TRUE(d.IsModified());
         EXPECT_TRUE(d.CanUndo());
       }},
      {"snap backward", ID_SNAP_BACKWARD, O, SelectMark(1), true, -1, true, MarksAre({1000, 4000, 9000})},
      {"snap forward without a selected mark", ID_SNAP_FORWARD, O, kNothing, false, -1, true,
       MarksAre({1000, 5000, 9000})},
      {"snap forward from the last point", ID_SNAP_FORWARD, O, SelectMark(2), false, -1, true,
       MarksAre({1000, 5000, 9000})},
      {"snap backward below the first point", ID_SNAP_BACKWARD, O,
       [](CVuruzeDoc& d) {
         // With the points cut to 4000 and 9000 after selecting, the mark at 1000 has no point
         // below it, so snapping backward is disabled.
         SelectMark(0)(d);
         DocTest::InsidePictures(d).m_labelBar.SetSnapPoints({4000, 9000});
       },
       false, -1, true, MarksAre({1000, 5000, 9000})},
      // Unlisted points are found in the samples, (i % 200) - 100, which
      // cross zero at 200 k, 200 k + 100 and 200 k + 101.
      {"snap backward to a point found in the samples", ID_SNAP_BACKWARD, O,
       [](CVuruzeDoc& d) {
         // With no listed points, the target is found in the samples: backward from 5000 lands on
         // 4901, and forward, in the next row, on 5100.
         SelectMark(1)(d);
         DocTest::InsidePictures(d).m_labelBar.ClearSnapPoints();
       },
       true, -1, true, MarksAre({1000, 4901, 9000})},
      {"snap forward to a point found in the samples", ID_SNAP_FORWARD, O,
       [](CVuruzeDoc& d) {
         SelectMark(1)(d);
         DocTest::InsidePictures(d).m_labelBar.ClearSnapPoints();
       },
       true, -1, true, MarksAre({1000, 5100, 9000})},
      {"snap with nothing open", ID_SNAP_FORWARD, E, kNothing, false, -1, true, kNothing},
      // Zoom.
      {"zoom to no selection", ID_ZOOM_TO_SELECTION, O, kNothing, false, -1, true, ZoomIs(512)},
      {"zoom to the selection", ID_ZOOM_TO_SELECTION, O, [](CVuruzeDoc& d) { d.GetPictures().SetSelection(1000, 9000); }, true,
       -1, true, ZoomIs(128)},
      {"level in", ID_LEVEL_ZOOM_IN, O, kNothing, true, -1, true, LevelIs(2)},
      {"level in at the limit", ID_LEVEL_ZOOM_IN, O, Level(1024), false, -1, true, LevelIs(1024)},
      {"level in with nothing open", ID_LEVEL_ZOOM_IN, E, kNothing, false, -1, true, LevelIs(1)},
      {"time in", ID_TIME_ZOOM_IN, O, Zoom(64), true, -1, true, ZoomIs(32)},
      {"time in at one frame a column", ID_TIME_ZOOM_IN, O, Zoom(1), false, -1, true, ZoomIs(1)},
      {"level out", ID_LEVEL_ZOOM_OUT, O, Level(8), true, -1, true, LevelIs(4)},
      {"level out at 1", ID_LEVEL_ZOOM_OUT, O, kNothing, false, -1, true, LevelIs(1)},
      {"time out", ID_TIME_ZOOM_OUT, O, Zoom(64), true, -1, true, ZoomIs(128)},
      {"time out at the limit", ID_TIME_ZOOM_OUT, O, Zoom(131072), false, -1, true, ZoomIs(131072)},
      {"level reset", ID_LEVEL_ZOOM_RESET, O, Level(8), true, -1, true, LevelIs(1)},
      {"level reset at 1", ID_LEVEL_ZOOM_RESET, O, kNothing, false, -1, true, LevelIs(1)},
      {"whole view with nothing open", ID_FIT_ALL, E, kNothing, false, -1, true, ZoomIs(1)},
      {"whole view", ID_FIT_ALL, O, [](CVuruzeDoc& d) { Zoom(4)(d); d.GetPictures().ScrollTo(20000); }, true, -1, true,
       [](CVuruzeDoc& d) {
         // The zoom rows before this one round a selection's span over 100 columns up to a power
         // of two: 8000 frames gives 80, applied as 128.
         ZoomIs(512)(d);  // 100 columns x 512 >= 48000 frames
         // Whole view also scrolls back to frame 0 from the origin 20000 set up before it.
         EXPECT_EQ(d.GetPictures().GetWaveViewer().GetOrigin(), 0);
       }},
      // Play auto-scroll.
      {"keep the cursor centred", ID_AUTO_SCROLL_CENTRE, E, kNothing, true, 0, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(d.GetPictures().GetAutoScroll(), ViewGeometry::AutoScroll::Centre); }},
      {"page scroll", ID_AUTO_SCROLL_PAGE, E, [](CVuruzeDoc& d) { DocTest::InsidePictures(d).m_autoScroll = ViewGeometry::AutoScroll::Page; }, true, 1, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(d.GetPictures().GetAutoScroll(), ViewGeometry::AutoScroll::Page); }},
      {"no auto-scroll", ID_AUTO_SCROLL_NONE, E, [](CVuruzeDoc& d) { DocTest::InsidePictures(d).m_autoScroll = ViewGeometry::AutoScroll::Centre; }, true, 0, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(d.GetPictures().GetAutoScroll(), ViewGeometry::AutoScroll::Off); }},
      // Analyses (the pitch-mark question is not answered Yes here).
      {"pitch marks with nothing open", ID_PITCH_MARKS, E, kNothing, false, -1, true, kNothing},
      {"pitch marks", ID_PITCH_MARKS, O, kNothing, true, -1, true, MarksAre({1000, 5000, 9000})},
      {"zero crossings", ID_ZERO_CROSSINGS, O, kNothing, true, -1, true,
       [](CVuruzeDoc& d) {
         // Zero crossings replace the snap points with more than the two ends, starting at 0 and
         // ending at the frame count.
         ASSERT_GT(d.GetPictures().GetLabelBar().GetSnapPoints().size(), 2u);
         EXPECT_EQ(d.GetPictures().GetLabelBar().GetSnapPoints().front(), 0);
         EXPECT_EQ(d.GetPictures().GetLabelBar().GetSnapPoints().back(), d.GetWorkWave().GetFrameCount());
       }},
      {"segment information", ID_SEGMENT_INFORMATION, O, kNothing, true, -1, true,
       [](CVuruzeDoc& d) {
         // Segment information gives every overlay curve one value per frame of the work wave.
         for (std::size_t i = 0; i < d.GetPictures().GetWaveViewer().GetOverlayCount(); ++i)
           EXPECT_EQ(static_cast<std::int64_t>(d.GetPictures().GetWaveViewer().GetOverlayCurve(i).size()),
                     d.GetWorkWave().GetFrameCount());
       }},
      // Spectrogram band (FFT size 64 at 16 kHz with the wide band: bins 0 to 32).
      {"narrower band", ID_BAND_NARROWER, O, Band(4, 32), true, -1, true, BandIs(8, 16)},
      {"narrower band that would cross", ID_BAND_NARROWER, O, Band(2, 8), false, -1, true, BandIs(2, 8)},
      {"narrower band with nothing open", ID_BAND_NARROWER, E, kNothing, false, -1, true, kNothing},
      {"wider band", ID_BAND_WIDER, O, Band(4, 16), true, -1, true, BandIs(2, 32)},
      {"wider band past the top", ID_BAND_WIDER, O, Band(0, 32), false, -1, true, BandIs(0, 32)},
      {"whole band", ID_BAND_FULL, O, Band(4, 16), true, -1, true, BandIs(0, 32)},
      {"whole band with nothing open", ID_BAND_FULL, E, kNothing, false, -1, true, kNothing},
      // Display flags.
      {"waveform shown", ID_SHOW_WAVEFORM, E, kNothing, true, 1, true,
       [](CVuruzeDoc& d) { EXPECT_FALSE(d.GetPictures().GetWaveViewer().IsWaveformShown()); }},
      {"waveform hidden", ID_SHOW_WAVEFORM, O, [](CVuruzeDoc& d) { DocTest::InsidePictures(d).m_waveViewer.ToggleWaveform(); },
       true, 0, true, [](CVuruzeDoc& d) { EXPECT_TRUE(d.GetPictures().GetWaveViewer().IsWaveformShown()); }},
      {"first display flag", ID_DISPLAY_FLAG_1, E, kNothing, true, 1, true,
       [](CVuruzeDoc& d) { EXPECT_FALSE(d.GetPictures().GetWaveViewer().IsOverlayShown(0)); }},
      {"second display flag", ID_DISPLAY_FLAG_2, E, [](CVuruzeDoc& d) { DocTest::InsidePictures(d).m_waveViewer.ToggleOverlay(1); },
       true, 0, true, [](CVuruzeDoc& d) { EXPECT_TRUE(d.GetPictures().GetWaveViewer().IsOverlayShown(1)); }},
      {"third display flag", ID_DISPLAY_FLAG_3, O, kNothing, true, 1, true,
       [](CVuruzeDoc& d) {
         // Toggling overlay 2 leaves overlay 0 shown, so each flag toggles on its own.
         EXPECT_FALSE(d.GetPictures().GetWaveViewer().IsOverlayShown(2));
         EXPECT_TRUE(d.GetPictures().GetWaveViewer().IsOverlayShown(0));
       }},
      // Scrolls: the view carries them out.
      {"large scroll left with nothing open", ID_SCROLL_PAGE_LEFT, E, kNothing, false, -1, true, kNothing},
      {"large scroll left", ID_SCROLL_PAGE_LEFT, O, kNothing, true, -1, false, kNothing},
      {"large scroll right", ID_SCROLL_PAGE_RIGHT, O, kNothing, true, -1, false, kNothing},
      {"small scroll right", ID_SCROLL_QUARTER_RIGHT, O, kNothing, true, -1, false, kNothing},
      {"small scroll left", ID_SCROLL_QUARTER_LEFT, O, kNothing, true, -1, false, kNothing},
      // Files of the folder (the recording is alone in its folder).
      {"next file with nothing open", ID_NEXT_FILE, E, kNothing, false, -1, true, kNothing},
      {"next file", ID_NEXT_FILE, O, kNothing, true, -1, true,
       [](CVuruzeDoc&) {
         // Checked below against the message log.
       }},
      {"previous file with nothing open", ID_PREV_FILE, E, kNothing, false, -1, true, kNothing},
      // Label files: their own commands carry them out.
      {"label export with nothing open", ID_LABEL_EXPORT, E, kNothing, false, -1, true, kNothing},
      {"label export", ID_LABEL_EXPORT, O, kNothing, true, -1, true,
       [&](CVuruzeDoc&) {
         // The save dialog hook below sends the export to take.lab. The expected text has two
         // lines, for the marks labelled a and b, with times in seconds: 1000 / 16000 = 0.0625.
         EXPECT_EQ(VadTest::ReadFile((scratch_ / "take.lab").string()),
                   "0.062500\t0.312500\ta\r\n0.312500\t3.002500\tb\r\n");
       }},
      {"label export while saving", ID_LABEL_EXPORT, O, Saving(), false, -1, true, kNothing},
      {"label import with nothing open", ID_LABEL_IMPORT, E, kNothing, true, -1, true,
       [](CVuruzeDoc&) {
         // Refused: checked below against the message log.
       }},
      {"label import while saving", ID_LABEL_IMPORT, O, Saving(), false, -1, true, kNothing},
      // Spectrogram window and range.
      {"narrow band with nothing open", ID_NARROW_BAND, E, kNothing, false, 0, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(DocTest::Inside(d).m_narrowBand, 0); }},
      {"narrow band", ID_NARROW_BAND, O, kNothing, true, 0, true,
       [](CVuruzeDoc& d) {
         // The narrow window of 480 frames is rounded up to the power of two 512, and the
         // spectrogram cache takes the same size.
         EXPECT_EQ(DocTest::Inside(d).m_narrowBand, 1);
         EXPECT_EQ(DocTest::Inside(d).m_fftSize, 512);  // 16000 x 0.03 = 480
         EXPECT_EQ(d.GetPictures().GetSpectrogram().GetCache().GetFftSize(), 512);
       }},
      {"wide band", ID_WIDE_BAND, O, kNothing, true, 1, true,
       [](CVuruzeDoc& d) { EXPECT_EQ(d.GetPictures().GetSpectrogram().GetCache().GetFftSize(), 64); }},
      {"wide band after the narrow one", ID_WIDE_BAND, O,
       [](CVuruzeDoc& d) { d.OnCmdMsg(ID_NARROW_BAND, 0, nullptr); }, true, 0, true,
       [](CVuruzeDoc& d) {
         // Switching back clears the flag and returns to an FFT of 64, the power of two at or
         // above 48.
         EXPECT_EQ(DocTest::Inside(d).m_narrowBand, 0);
         EXPECT_EQ(DocTest::Inside(d).m_fftSize, 64);  // 16000 x 0.003 = 48
         EXPECT_EQ(d.GetPictures().GetSpectrogram().GetCache().GetFftSize(), 64);
       }},
      {"up to 4 kHz with nothing open", ID_TOP_FREQUENCY_4K, E, kNothing, false, -1, true, kNothing},
      {"up to 4 kHz", ID_TOP_FREQUENCY_4K, O, kNothing, true, -1, true,
       [](CVuruzeDoc& d) {
         // The top frequency is worked out against the source's half-rate bin 33; 16.5 bins
         // truncates to 16.
         BandIs(0, 16)(d);  // 4000 x 2 / 16000 x 33 = 16.5 bins
         EXPECT_EQ(d.GetPictures().GetSpectrogram().GetSourceHalfRateBin(), 33);
       }},
      {"up to 8 kHz", ID_TOP_FREQUENCY_8K, O, Band(0, 16), true, -1, true, BandIs(0, 32)},
      {"grid", ID_GRID, E, kNothing, true, 1, true,
       [](CVuruzeDoc& d) { EXPECT_FALSE(d.GetPictures().GetLabelBar().IsSnappingToGrid()); }},
      {"grid off", ID_GRID, O, [](CVuruzeDoc& d) { DocTest::InsidePictures(d).m_labelBar.SetSnapToGrid(false); }, true, 0, true,
       [](CVuruzeDoc& d) { EXPECT_TRUE(d.GetPictures().GetLabelBar().IsSnappingToGrid()); }},
      // The framework's file commands: the document only says when they may run.
      {"close with nothing open", ID_FILE_NEW, E, kNothing, false, -1, true, kNothing},
      {"close", ID_FILE_NEW, O, kNothing, true, -1, false, kNothing},
      {"close while saving", ID_FILE_NEW, O, Saving(), false, -1, true, kNothing},
      {"open", ID_FILE_OPEN, E, kNothing, true, -1, false, kNothing},
      {"open while saving", ID_FILE_OPEN, O, Saving(), false, -1, true, kNothing},
      {"save unmodified", ID_FILE_SAVE, O, kNothing, false, -1, true, kNothing},
      {"save modified", ID_FILE_SAVE, O, AddMark(2000), true, -1, true,
       [&](CVuruzeDoc& d) {
         // The save clears the modified flag, and the file read back holds four cues, the added
         // mark included.
         EXPECT_FALSE(d.IsModified());
         RiffWave::CRiffWaveModel saved;
         RiffWave::ReadRiffWave(saved, d.GetPathName());
         EXPECT_EQ(saved.cue.GetCount(), 4);
       }},
      {"save modified while saving", ID_FILE_SAVE, O,
       [](CVuruzeDoc& d) {
         // With saving flagged, save is disabled even for a modified document.
         d.SetModifiedFlag(true);
         DocTest::Inside(d).m_saving = true;
       },
       false, -1, true, kNothing},
      {"save with nothing open", ID_FILE_SAVE, E, [](CVuruzeDoc& d) { d.SetModifiedFlag(true); }, false, -1, true,
       kNothing},
      {"save as", ID_FILE_SAVE_AS, O, kNothing, true, -1, true,
       [&](CVuruzeDoc& d) {
         // The save-as hook below answers with "saved as.wav", and the document takes that path
         // and writes the file.
         EXPECT_EQ(d.GetPathName(), (scratch_ / "saved as.wav").string());
         EXPECT_TRUE(std::filesystem::exists(scratch_ / "saved as.wav"));
       }},
      {"save as while saving", ID_FILE_SAVE_AS, O, Saving(), false, -1, true, kNothing},
      {"save as with nothing open", ID_FILE_SAVE_AS, E, kNothing, false, -1, true, kNothing},
  };
  // Replaces the save dialog for this test. Requests with the lab extension get take.lab, for
  // label export; all others get "saved as.wav", for save as.
  Dialog::CScopedSaveFileDialogFunction saveAs([&](const Dialog::CSaveFileRequest& request) {
    return (scratch_ / (request.defaultExtension == "lab" ? "take.lab" : "saved as.wav")).string();
  });
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CVuruzeDoc& doc = MakeDoc(row.open, kMarks);
    row.setup(doc);
    // The state is asked before the command runs, so the expected check marks describe the state
    // the setup left.
    const UiState state = AskState(doc, row.id);
    EXPECT_TRUE(state.known);
    EXPECT_EQ(state.enabled, row.enabled);
    EXPECT_EQ(state.check, row.check);
    // Messages are counted from here, so only the ones the command itself shows are checked below.
    const std::size_t messages = log_.texts.size();
    EXPECT_EQ(doc.OnCmdMsg(row.id, 0, nullptr), row.runsHere);
    row.effect(doc);
    // Only three rows expect a message: no next file when the recording is alone in its folder,
    // the pitch-mark question, and the refusal to import labels with nothing open. Every other row
    // must show none.
    if (row.id == ID_NEXT_FILE && row.enabled) {
      ASSERT_EQ(log_.texts.size(), messages + 1);
      EXPECT_EQ(log_.texts.back(), CVuruzeDoc::kNoNextFile);
    } else if (row.id == ID_PITCH_MARKS && row.enabled) {
      ASSERT_EQ(log_.texts.size(), messages + 1);
      EXPECT_EQ(log_.texts.back(), "現在のピッチマークを全て削除します。\nよろしいですか?");
    } else if (row.id == ID_LABEL_IMPORT && !row.open) {
      ASSERT_EQ(log_.texts.size(), messages + 1);
      EXPECT_EQ(log_.texts.back(), "WAVファイルを開く前にラベルファイルを開くことはできません。");
    } else {
      EXPECT_EQ(log_.texts.size(), messages);
    }
    // Stops any playback the row started before the document is destroyed.
    doc.OnCmdMsg(ID_STOP, 0, nullptr);
    docs_.clear();
  }
  // The rows above are the expectations for every command the document lists.
  std::set<std::uint32_t> expected;
  // A set ignores duplicates, so rows may repeat an id and their order does not matter.
  for (const Row& row : rows) expected.insert(row.id);
  // A document with nothing open is enough to read the ids its command table lists.
  const std::vector<std::uint32_t> listed = MakeDoc(false).GetCommandTable().GetIds();
  EXPECT_EQ(std::set<std::uint32_t>(listed.begin(), listed.end()), expected);
}

// These ids belong to other command targets. The document must decline both the state query and
// running them, so the routing can pass them on.
TEST_F(DocCommandsTest, IdsOfOtherTargetsAreLeftToThem) {
  CVuruzeDoc& doc = MakeDoc(true);
  for (std::uint32_t id : {ID_OPTIONS, ID_ADD_MARK, ID_RECOGNITION, ID_APP_ABOUT, ID_MARKS_CHANGED}) {
    SCOPED_TRACE(id);
    CCmdUI ui(id);
    EXPECT_FALSE(doc.OnCmdMsg(id, 0, &ui));
    EXPECT_FALSE(doc.OnCmdMsg(id, 0, nullptr));
  }
}

TEST_F(DocCommandsTest, AFailingUndoOrRedoEndsInTheLastResortMessage) {
  CVuruzeDoc& doc = MakeDoc(true, kMarks);
  // The added mark gives undo something to undo; the host then throws when undo and redo announce
  // ID_MARKS_CHANGED.
  doc.AddMark(2000);
  host_.throwOnMarksChanged = true;
  // OnCmdMsg still returns true: the document catches the failure and shows its last-resort
  // message, once for undo and once for redo.
  EXPECT_TRUE(doc.OnCmdMsg(ID_UNDO, 0, nullptr));
  EXPECT_TRUE(doc.OnCmdMsg(ID_REDO, 0, nullptr));
  const std::string lastResort = "深刻なエラーが発生しました。ファイルを保存して一度終了させて下さい。";
  EXPECT_EQ(log_.texts, (std::vector<std::string>{lastResort, lastResort}));
  // Reset so that commands routed later do not throw.
  host_.throwOnMarksChanged = false;
}

// ---------------------------------------------------------------------------
// Zoom, scroll and selection.

TEST_F(DocCommandsTest, TimeZoomIsAPowerOfTwoUpTo131072) {
  // Asked values are rounded up to a power of two and held to 1..131072: -7 and 0 become 1, 3
  // becomes 4, 1000 becomes 1024, and 200000 becomes 131072.
  struct Case {
    int asked;
    int applied;
  };
  const Case cases[] = {{-7, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {131072, 131072}, {200000, 131072}};
  CVuruzeDoc& doc = MakeDoc(true);
  CountingView view;
  doc.AddView(&view);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Each case starts from 64, and no case asks for 64, so every set is a change and must cause
    // exactly one update.
    doc.GetPictures().SetSamplesPerPixel(64);
    const int updates = view.updates;
    doc.GetPictures().SetSamplesPerPixel(c.asked);
    ZoomIs(c.applied)(doc);
    EXPECT_EQ(view.updates, updates + 1);
  }
  // No change, no update.
  const int updates = view.updates;
  // The zoom already stands at 131072 from the last case.
  doc.GetPictures().SetSamplesPerPixel(131072);
  EXPECT_EQ(view.updates, updates);
  doc.RemoveView(&view);
}

TEST_F(DocCommandsTest, ScrollingStopsWhenNinetyPercentOfAPageShowsData) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetSamplesPerPixel(64);  // a page is 6400 frames; 90 % of it 5760
  // The largest origin is kFrames less 90% of a page: 48000 - 5760 = 42240, so at most a tenth of
  // a page past the data shows.
  EXPECT_EQ(doc.GetPictures().GetMaxOrigin(), kFrames - 5760);
  struct Case {
    std::int64_t asked;
    std::int64_t origin;
  };
  // ScrollTo clamps to 0..GetMaxOrigin: the huge value stops at 42240, and -5 at 0. All four
  // pictures must take the same origin.
  const Case cases[] = {{1000, 1000}, {1'000'000'000, kFrames - 5760}, {-5, 0}, {kFrames - 5760, kFrames - 5760}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    doc.GetPictures().ScrollTo(c.asked);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), c.origin);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), c.origin);
    EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetOrigin(), c.origin);
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), c.origin);
  }
  // A recording shorter than a page does not scroll.
  doc.GetPictures().SetSamplesPerPixel(1024);
  // At spp 1024 a page is 102400 frames, and 90% of it, 92160, exceeds the recording, so the
  // largest origin is 0.
  EXPECT_EQ(doc.GetPictures().GetMaxOrigin(), 0);
  doc.GetPictures().ScrollTo(3000);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), 0);

  // Set directly, the spectrogram keeps to its data and the ruler to frames >= 0.
  doc.GetPictures().SetViewOrigin(kFrames + 500);
  // SetViewOrigin skips that clamp. The waveform takes any value, the spectrogram holds it to
  // 0..kFrames - 1, and the time ruler ignores a negative value and keeps the last one.
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), kFrames - 1);
  EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetOrigin(), kFrames + 500);
  doc.GetPictures().SetViewOrigin(-64);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), -64);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), 0);
  EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetOrigin(), kFrames + 500);
}

TEST_F(DocCommandsTest, ZoomingCentresTheSelection) {
  CVuruzeDoc& doc = MakeDoc(true);
  // The selection's middle is 32000, which the zooms below try to centre.
  doc.GetPictures().SetSelection(30000, 34000);
  // Whole view: 512 frames a column, the selection's middle (32000) centred
  // within the largest origin 48000 - 46080.
  doc.OnCmdMsg(ID_FIT_ALL, 0, nullptr);
  // At spp 512 a page is 51200 frames. Centring 32000 asks for 32000 - 25600 = 6400, which is held
  // to the largest origin, 1920.
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSamplesPerPixel(), 512);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), 1920);
  // Zoom to the selection: 4000 frames over 100 columns gives 64.
  doc.OnCmdMsg(ID_ZOOM_TO_SELECTION, 0, nullptr);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSamplesPerPixel(), 64);
  // Half a page at 64 frames a column is 3200, so centring 32000 gives origin 28800.
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), 32000 - 3200);
  // Zooming in to 32 halves the half page to 1600, and the spectrogram follows the same origin.
  doc.OnCmdMsg(ID_TIME_ZOOM_IN, 0, nullptr);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), 32000 - 1600);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), 32000 - 1600);
}

TEST_F(DocCommandsTest, LevelZoomKeepsTheOffsetInsideTheZoomedWave) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetLevelZoom(8);
  // At level 8 the offset is seven picture heights, 420 pixels.
  DocTest::InsidePictures(doc).m_waveViewer.SetVerticalOffset(7 * kHeight);
  DocTest::InsidePictures(doc).m_amplitudeScale.SetVerticalOffset(7 * kHeight);
  // Lowering the level to 2 pulls the offset down to one height, 60, which equals (2 - 1) x
  // kHeight; both pictures take the same offset.
  doc.GetPictures().SetLevelZoom(2);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetVerticalOffset(), kHeight);
  EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetVerticalOffset(), kHeight);
  // The level scale goes up to 4095 only; 0 changes nothing.
  doc.GetPictures().SetLevelZoom(5000);
  // The waveform takes 5000 while the amplitude scale keeps 2, so from here the two differ. The
  // level of 0 below is ignored altogether.
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetLevelZoom(), 5000);
  EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetLevelZoom(), 2);
  doc.GetPictures().SetLevelZoom(0);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetLevelZoom(), 5000);
}

// Each setter changes one quantity of the view state, and every picture
// that shows it (waveform, label bar, time ruler, spectrogram, level scale)
// shows the new value, whichever setter ran before.
TEST_F(DocCommandsTest, EveryPictureShowsTheViewStateAfterEachSetter) {
  // The steps run in order on one document and build on each other; "a zoom keeps the origin"
  // relies on the origin 12345 set by the step before it.
  CVuruzeDoc& doc = MakeDoc(true);
  using View = Wave::CViewState;
  struct Step {
    const char* name;
    std::function<void(CVuruzeDoc&)> set;
    std::function<bool(const View&)> took;
  };
  // 60 frames a column is applied as 64. The selection is given backwards and stored sorted.
  // Fitting the recording gives 512 and origin 0, and an emptied selection keeps its start.
  const Step steps[] = {
      {"time zoom", [](CVuruzeDoc& d) { d.GetPictures().SetSamplesPerPixel(60); },
       [](const View& v) { return v.samplesPerPixel == 64; }},
      {"origin", [](CVuruzeDoc& d) { d.GetPictures().SetViewOrigin(12345); },
       [](const View& v) { return v.origin == 12345; }},
      {"a zoom keeps the origin", [](CVuruzeDoc& d) { d.GetPictures().SetSamplesPerPixel(16); },
       [](const View& v) { return v.samplesPerPixel == 16 && v.origin == 12345; }},
      {"selection, sorted", [](CVuruzeDoc& d) { d.GetPictures().SetSelection(20000, 15000); },
       [](const View& v) { return v.selectionStart == 15000 && v.selectionEnd == 20000; }},
      {"play cursor", [](CVuruzeDoc& d) { d.GetPictures().SetPlayCursor(17000); },
       [](const View& v) { return v.cursor == 17000; }},
      {"level zoom", [](CVuruzeDoc& d) { d.GetPictures().SetLevelZoom(8); },
       [](const View& v) { return v.levelZoom == 8; }},
      {"scroll", [](CVuruzeDoc& d) { d.GetPictures().ScrollTo(30000); },
       [](const View& v) { return v.origin == 30000; }},
      {"the cursor follows the player",
       [](CVuruzeDoc& d) {
         // The cursor takes the player's position only when UpdatePlayCursor is called.
         DocTest::InsidePlayback(d).m_player.SetPosition(4000);
         d.GetPictures().UpdatePlayCursor();
       },
       [](const View& v) { return v.cursor == 4000; }},
      {"whole recording", [](CVuruzeDoc& d) { d.GetPictures().FitAll(); },
       [](const View& v) { return v.samplesPerPixel == 512 && v.origin == 0; }},
      {"emptied selection", [](CVuruzeDoc& d) { d.GetPictures().SetSelection(2500, 2500); },
       [](const View& v) { return !v.HasSelection() && v.selectionStart == 2500; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.set(doc);
    // The view state is read after the setter, then every picture's copy is compared with it.
    const View& v = doc.GetPictures().GetViewState();
    EXPECT_TRUE(step.took(v));
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetOrigin(), v.origin);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSamplesPerPixel(), v.samplesPerPixel);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), v.selectionStart);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), v.selectionEnd);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetCursor(), v.cursor);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetLevelZoom(), v.levelZoom);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetOrigin(), v.origin);
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSamplesPerPixel(), v.samplesPerPixel);
    EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetOrigin(), v.origin);
    EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetSamplesPerPixel(), v.samplesPerPixel);
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), v.origin);
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetSamplesPerPixel(), v.samplesPerPixel);
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetSelectionStart(), v.selectionStart);
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetSelectionEnd(), v.selectionEnd);
    EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetLevelZoom(), v.levelZoom);
  }
}

// A picture that started over (a new spectrogram window reopens the
// spectrogram at frame 0 with nothing selected) is brought back to the view
// by the next setter, the selection included.
TEST_F(DocCommandsTest, AReopenedSpectrogramShowsTheViewAgain) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetSamplesPerPixel(64);
  doc.GetPictures().ScrollTo(6400);
  doc.GetPictures().SetSelection(8000, 9000);
  // Switching to the narrow band reopens the spectrogram. Once the caches finish it has no
  // selection, which the ASSERT confirms.
  doc.OnCmdMsg(ID_NARROW_BAND, 0, nullptr);
  WaitForCaches(doc);
  ASSERT_EQ(doc.GetPictures().GetSpectrogram().GetSelectionEnd(), 0) << "reopened";
  // Setting the origin to the value it already has pushes the whole view state, selection
  // included, back into the reopened spectrogram.
  doc.GetPictures().SetViewOrigin(doc.GetPictures().GetViewState().origin);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetOrigin(), 6400);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetSelectionStart(), 8000);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetSelectionEnd(), 9000);
}

TEST_F(DocCommandsTest, SelectionCarriesThePlayRangeAndPosition) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetSamplesPerPixel(64);
  CountingView view;
  doc.AddView(&view);

  // A drag from 9000 back to 3000: the play position follows the moving end.
  Platform::Rect repaint = doc.GetPictures().SetSelection(9000, 3000);
  // The pictures get the sorted range, but the player goes to the second argument, the moving end.
  // The player's range and the loop range both become 3000..9000.
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), 3000);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), 9000);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetSelectionStart(), 3000);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 3000);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetRangeEnd(), 9000);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playModeDriver.GetRange(), (Wave::CPlayRange{3000, 9000}));
  // One selection change means one update for the views.
  EXPECT_EQ(view.updates, 1);
  // From nothing selected (column 0) to columns 46..140, held to the picture.
  EXPECT_EQ(repaint.left, 0);
  EXPECT_EQ(repaint.right, kWidth);
  EXPECT_EQ(repaint.top, 0);
  EXPECT_EQ(repaint.bottom, kHeight);

  // The new selection, 3200..3840, spans columns 50 to 60, inside the old 46..140. The repaint is
  // therefore the old span, 46 to 100 after clipping, and the player goes to 3840.
  repaint = doc.GetPictures().SetSelection(3200, 3840);
  EXPECT_EQ(repaint.left, 46);    // the old start column
  EXPECT_EQ(repaint.right, 100);  // the old end, held to the picture
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 3840);

  // Nothing selected: the whole recording plays and loops.
  doc.GetPictures().SetSelection(2000, 2000);
  // With nothing selected, the player's range and the loop range widen to the whole recording,
  // while the position stays at 2000.
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetRangeEnd(), kFrames);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playModeDriver.GetRange(), (Wave::CPlayRange{0, kFrames}));
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 2000);
  // Beyond the data the position stops at the end.
  doc.GetPictures().SetSelection(kFrames + 100, kFrames + 100);
  // A position past the data is held to kFrames.
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), kFrames);

  EXPECT_EQ(doc.GetPlayback().GetPlayStart(), 0);  // m_playStart is 0 after construction
  // After m_playStart is set to -1, the next selection sets it to the selection's start, 500.
  DocTest::InsidePlayback(doc).m_playStart = -1;
  doc.GetPictures().SetSelection(500, 700);
  EXPECT_EQ(doc.GetPlayback().GetPlayStart(), 500);
  doc.RemoveView(&view);
}

TEST_F(DocCommandsTest, MoveSelectionEdgeMovesTheEdgeNearerThePlayPosition) {
  struct Case {
    const char* what;
    std::int64_t position;
    int delta;
    std::int64_t start;
    std::int64_t end;
  };
  // The selection is 1000..6000, with its middle at 3500. A position at or past the middle moves
  // the end, and one before it moves the start. A start below 0 is held at 0, and an end moved
  // below the start (6000 - 5500 = 500) is stored sorted as 500..1000.
  const Case cases[] = {
      {"position past the middle moves the end", 5000, 100, 1000, 6100},
      {"position at the middle moves the end", 3500, -100, 1000, 5900},
      {"position before the middle moves the start", 2000, -300, 700, 6000},
      {"the start stops at frame 0", 1000, -5000, 0, 6000},
      {"the end may cross the start", 6000, -5500, 500, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVuruzeDoc& doc = MakeDoc(true);
    doc.GetPictures().SetSelection(1000, 6000);
    DocTest::InsidePlayback(doc).m_player.SetPosition(c.position);
    doc.GetPictures().MoveSelectionEdge(c.delta);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionStart(), c.start);
    EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSelectionEnd(), c.end);
    // Clearing the documents gives each case a fresh one.
    docs_.clear();
  }
}

// ---------------------------------------------------------------------------
// Playback on the simulated device.

TEST_F(DocCommandsTest, PlayPlaysTheSelectionFromWherePlaybackStands) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetSamplesPerPixel(64);
  doc.GetPictures().SetSelection(1000, 4000);
  // The cursor is set apart from the player's position; play keeps it as the pending seek checked
  // below.
  doc.GetPictures().SetPlayCursor(1234);

  // At the selection's end: play starts over at its start.
  DocTest::InsidePlayback(doc).m_player.SetPosition(4000);
  // The position 4000 is the selection's end, so play begins again from 1000.
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  EXPECT_TRUE(doc.GetPlayback().IsPlaying());
  // While playing, play is checked and stop is not.
  EXPECT_EQ(AskState(doc, ID_PLAY).check, 1);
  EXPECT_EQ(AskState(doc, ID_STOP).check, 0);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_pendingSeek, 1234);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetRangeEnd(), 4000);
  // The play position moves forward through the selection and playback
  // ends at its end.
  std::vector<std::int64_t> positions;
  // Each 10 ms step records the position until playback ends by itself at the selection's end.
  ASSERT_TRUE(PlayUntil([&] {
    positions.push_back(DocTest::InsidePlayback(doc).m_player.GetPlayPosition());
    return !doc.GetPlayback().IsPlaying();
  }));
  EXPECT_EQ(positions.front(), 1000);
  // The positions never go backwards, and at least one lies strictly inside the selection.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_GT(std::count_if(positions.begin(), positions.end(), [](std::int64_t p) { return p > 1000 && p < 4000; }),
            0);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 4000);
  // Once playback has ended by itself, stop is checked again.
  EXPECT_EQ(AskState(doc, ID_STOP).check, 1);

  // Inside the selection: it plays on from there.
  DocTest::InsidePlayback(doc).m_player.SetPosition(3000);
  // 3000 lies inside the selection, so play continues from there without jumping back to 1000.
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 3000);
  ASSERT_TRUE(PlayUntil([&] { return !doc.GetPlayback().IsPlaying(); }));
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 4000);
  // Neither run shows a message.
  EXPECT_TRUE(log_.texts.empty());
}

TEST_F(DocCommandsTest, PlayWithoutSelectionStopsAtTheRightEdgeOfTheView) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetSamplesPerPixel(64);
  doc.GetPictures().ScrollTo(6400);  // the view shows frames 6400 to 12800
  // An empty selection at 7000 gives no range, so play stops at the view's right edge: 6400 + 100
  // x 64 = 12800.
  doc.GetPictures().SetSelection(7000, 7000);
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetRangeEnd(), 12800);
  ASSERT_TRUE(PlayUntil([&] { return !doc.GetPlayback().IsPlaying(); }));
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 12800);

  // At the end of the data it starts again from frame 0.
  doc.OnCmdMsg(ID_SEEK_END, 0, nullptr);
  // From the end position play starts at frame 0; the test waits until it has moved, then stops
  // it.
  doc.GetPictures().ScrollTo(0);
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 0);
  EXPECT_TRUE(doc.GetPlayback().IsPlaying());
  ASSERT_TRUE(PlayUntil([&] { return DocTest::InsidePlayback(doc).m_player.GetPlayPosition() > 0; }));
  doc.OnCmdMsg(ID_STOP, 0, nullptr);
  EXPECT_FALSE(doc.GetPlayback().IsPlaying());
  EXPECT_EQ(AskState(doc, ID_STOP).check, 1);
}

TEST_F(DocCommandsTest, LoopPlayLoopsTheSelectionOrTheWholeRecording) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.GetPictures().SetSelection(2000, 3000);

  // From outside the selection it loops the selection: the position comes
  // back to its start after playing through it.
  DocTest::InsidePlayback(doc).m_player.SetPosition(500);
  // The position 500 lies outside the selection, so the loop range is the selection and the
  // position jumps to its start, 2000.
  doc.OnCmdMsg(ID_LOOP_PLAY, 0, nullptr);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playModeDriver.GetRange(), (Wave::CPlayRange{2000, 3000}));
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 2000);
  // While loop play runs, loop play is checked and plain play is not.
  EXPECT_EQ(AskState(doc, ID_LOOP_PLAY).check, 1);
  EXPECT_EQ(AskState(doc, ID_PLAY).check, 0);
  bool reachedEnd = false;
  // Every sampled position must stay within 2000..3000. The loop's wrap is seen as a position
  // below 2500 after one at or past 2900.
  ASSERT_TRUE(PlayUntil([&] {
    const std::int64_t position = DocTest::InsidePlayback(doc).m_player.GetPlayPosition();
    EXPECT_GE(position, 2000);
    EXPECT_LE(position, 3000);
    if (position >= 2900) reachedEnd = true;
    return reachedEnd && position < 2500;
  }));
  EXPECT_TRUE(DocTest::InsidePlayback(doc).m_playModeDriver.IsActive());

  // The command again stops, through the main window's stop, and goes
  // back to where loop play began.
  doc.OnCmdMsg(ID_LOOP_PLAY, 0, nullptr);
  // The second loop command stops through ID_STOP sent to the main window, which RoutingHost
  // routes back to the document. The position then returns to 500, where loop play began.
  EXPECT_EQ(host_.sent.back(), (std::pair<std::uint32_t, std::intptr_t>{ID_STOP, 0}));
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_playModeDriver.IsActive());
  EXPECT_FALSE(doc.GetPlayback().IsPlaying());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 500);

  // From inside the selection the whole recording loops, starting there.
  DocTest::InsidePlayback(doc).m_player.SetPosition(2500);
  // From 2500, inside the selection, the whole recording loops starting there, and stopping
  // returns to 2500.
  doc.OnCmdMsg(ID_LOOP_PLAY, 0, nullptr);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playModeDriver.GetRange(), (Wave::CPlayRange{0, kFrames}));
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 2500);
  EXPECT_TRUE(doc.GetPlayback().IsPlaying());
  doc.OnCmdMsg(ID_STOP, 0, nullptr);
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_playModeDriver.IsActive());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 2500);
}

TEST_F(DocCommandsTest, SeeksRestartPlaybackThatWasRunning) {
  CVuruzeDoc& doc = MakeDoc(true);
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  // Playback first runs past frame 100, then the record of sent commands is cleared.
  ASSERT_TRUE(PlayUntil([&] { return DocTest::InsidePlayback(doc).m_player.GetPlayPosition() > 100; }));
  host_.sent.clear();

  // Fast forward while playing restarts playback by sending ID_PLAY to the main window. The
  // restart lands one second on, so above 16000.
  doc.OnCmdMsg(ID_FAST_FORWARD, 0, nullptr);
  EXPECT_EQ(host_.sent, (std::vector<std::pair<std::uint32_t, std::intptr_t>>{{ID_PLAY, 0}}));
  EXPECT_TRUE(doc.GetPlayback().IsPlaying());
  const std::int64_t restartedAt = DocTest::InsidePlayback(doc).m_player.GetPlayPosition();
  EXPECT_GT(restartedAt, 16000);
  EXPECT_LT(restartedAt, 32000);

  // To the end stops without a restart.
  host_.sent.clear();
  // Seeking to the end stops playback and sends nothing.
  doc.OnCmdMsg(ID_SEEK_END, 0, nullptr);
  EXPECT_TRUE(host_.sent.empty());
  EXPECT_FALSE(doc.GetPlayback().IsPlaying());

  // Setting the play position while playing restarts there too.
  DocTest::InsidePlayback(doc).m_player.SetPosition(0);
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  // Setting the play position while playing restarts there, at 8000, and playback goes on.
  doc.GetPlayback().SetPlayPosition(8000);
  EXPECT_TRUE(doc.GetPlayback().IsPlaying());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), 8000);

  // Not playing: no restart.
  doc.OnCmdMsg(ID_STOP, 0, nullptr);
  host_.sent.clear();
  // When stopped, seeking to the top sends nothing and does not start playback.
  doc.OnCmdMsg(ID_SEEK_TOP, 0, nullptr);
  EXPECT_TRUE(host_.sent.empty());
  EXPECT_FALSE(doc.GetPlayback().IsPlaying());
}

TEST_F(DocCommandsTest, MarkNavigationWhilePlayingGoesOnFromTheAudiblePosition) {
  CVuruzeDoc& doc = MakeDoc(true, kMarks);
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  // Playback runs past the first mark at 1000, so the next mark from the audible position is 5000.
  ASSERT_TRUE(PlayUntil([&] { return DocTest::InsidePlayback(doc).m_player.GetPlayPosition() > 1200; }));
  // Back from just past a mark is that mark.
  const std::uint32_t steps[] = {ID_NEXT_MARK, ID_NEXT_MARK, ID_PREV_MARK, ID_PREV_MARK};
  // Next gives 5000, then 9000 after playing past 5100. Previous from just past 9000 gives 9000
  // itself, and previous again with no further play gives 5000.
  const std::int64_t marks[] = {5000, 9000, 9000, 5000};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    doc.OnCmdMsg(steps[i], 0, nullptr);
    // Playback goes on from the mark, which is selected.
    EXPECT_TRUE(doc.GetPlayback().IsPlaying());
    EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetPlayPosition(), marks[i]);
    // The mark reached is also the one the label bar selects.
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetMarkPosition(doc.GetPictures().GetLabelBar().GetSelectedIndex()),
              marks[i]);
    if (i < 2) {
      ASSERT_TRUE(PlayUntil([&] { return DocTest::InsidePlayback(doc).m_player.GetPlayPosition() > marks[i] + 100; }));
    }
  }
}

TEST_F(DocCommandsTest, AFailedDeviceOpenIsShownWithItsErrorText) {
  Platform::CSimulatedWaveOutSystem silent;  // no devices at all
  // Installed before MakeDoc, so the document's player opens its device here.
  Platform::SetWaveOutSystem(&silent);
  CVuruzeDoc& doc = MakeDoc(true);
  doc.OnCmdMsg(ID_PLAY, 0, nullptr);
  doc.OnCmdMsg(ID_LOOP_PLAY, 0, nullptr);
  // Play and loop play each show the no-driver error text once, and neither leaves playback or the
  // driver running.
  const std::string text = Platform::WaveOutErrorText(Platform::WaveOutError::kNoDriver);
  EXPECT_EQ(log_.texts, (std::vector<std::string>{text, text}));
  EXPECT_FALSE(doc.GetPlayback().IsPlaying());
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_playModeDriver.IsActive());
  // The documents are destroyed before output_ is put back, while silent is still installed.
  docs_.clear();
  Platform::SetWaveOutSystem(&output_);
}

TEST_F(DocCommandsTest, PlaybackGoesToTheChosenDevice) {
  Platform::CSimulatedWaveOutSystem devices;
  devices.AddDevice({"Speakers", ""});
  devices.AddDevice({"Broken", "", Platform::WaveOutError::kError});  // its record cannot be read
  devices.AddDevice({"Headphones", ""});
  Platform::SetWaveOutSystem(&devices);
  // The application profile is swapped for an ini file in the scratch folder and restored at the
  // end.
  const std::shared_ptr<Platform::ProfileStore> previous = Platform::GetApplicationProfile();
  auto profile = std::make_shared<Platform::IniProfile>(scratch_ / "VAD.ini");
  Platform::SetApplicationProfile(profile);

  CVuruzeDoc& doc = MakeDoc(true);
  struct Case {
    const char* option;
    const char* older;
    std::uint32_t device;
  };
  // The list skips the broken device, so "Headphones" is list entry 1 but device 2.
  const Case cases[] = {{"", "", 0},
                        {"Headphones", "", 2},
                        {"", "Headphones", 2},
                        {"Speakers", "Headphones", 0},
                        {"Nowhere", "", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + "/" + c.older);
    // The device id is reset to 0 before each case, so an earlier choice cannot carry over.
    DocTest::InsidePlayback(doc).m_player.SetDeviceId(0);
    devices.TakeLog();
    // A name under Option/PlayDevice wins over one under WaveIO/WavePlayDevice. An empty or
    // unknown name falls back to device 0.
    profile->WriteProfileString("Option", "PlayDevice", c.option);
    profile->WriteProfileString("WaveIO", "WavePlayDevice", c.older);
    doc.OnCmdMsg(ID_PLAY, 0, nullptr);
    EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetDeviceId(), c.device);
    // The first entry of the simulated system's log must name the chosen device in its PCM open.
    EXPECT_NE(devices.TakeLog().front().find("open " + std::to_string(c.device) + " pcm"), std::string::npos);
    doc.OnCmdMsg(ID_STOP, 0, nullptr);
  }
  // The documents go before the profile and the device system they used are put back.
  docs_.clear();
  Platform::SetApplicationProfile(previous);
  Platform::SetWaveOutSystem(&output_);
}

// ---------------------------------------------------------------------------
// Spectrogram band and window.

TEST_F(DocCommandsTest, TheSpectrogramShowsOnlyBandsWithinItsBins) {
  CVuruzeDoc& doc = MakeDoc(true);  // FFT size 64: bins 0 to 32
  CountingView view;
  doc.AddView(&view);
  struct Case {
    int low;
    int high;
    bool taken;
  };
  // A band is taken only within bins 0..32 and with its low bin below its high bin. The empty
  // 5..5, the reversed 6..5, and bands reaching -1 or 33 leave the previous band, 4..8.
  const Case cases[] = {{0, 32, true}, {31, 32, true}, {5, 5, false}, {6, 5, false}, {-1, 8, false}, {0, 33, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    doc.GetPictures().SetSpectrogramBand(4, 8);
    const int updates = view.updates;
    doc.GetPictures().SetSpectrogramBand(c.low, c.high);
    BandIs(c.taken ? c.low : 4, c.taken ? c.high : 8)(doc);
    EXPECT_EQ(view.updates, updates + 1);  // the views hear of it either way
  }
  doc.RemoveView(&view);
}

TEST_F(DocCommandsTest, TheSpectrogramWindowReopensTheSpectrogramForTheViews) {
  CVuruzeDoc& doc = MakeDoc(true);
  CountingView view;
  doc.AddView(&view);
  // Switching to the narrow band reopens the spectrogram. The views get one initial update, and
  // the cache covers all kFrames with an FFT size of 512.
  doc.OnCmdMsg(ID_NARROW_BAND, 0, nullptr);
  EXPECT_EQ(view.initialUpdates, 1);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetCache().GetFftSize(), 512);
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetCache().GetFrameCount(), kFrames);
  WaitForCaches(doc);
  EXPECT_FALSE(doc.GetPictures().GetSpectrogram().GetCache().HasFailed());
  EXPECT_EQ(AskState(doc, ID_NARROW_BAND).check, 1);
  EXPECT_EQ(AskState(doc, ID_WIDE_BAND).check, 0);

  // A recording opened afterwards keeps the narrow band.
  docs_.back()->RemoveView(&view);
  EXPECT_TRUE(doc.OnOpenDocument(doc.GetPathName()));
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetCache().GetFftSize(), 512);
  WaitForCaches(doc);
}

// ---------------------------------------------------------------------------
// The next and previous recording of the folder.

class NeighbourFilesTest : public DocCommandsTest {
 protected:
  // SetUp runs after the fixture constructor, so the scratch folder already exists when the takes
  // folder is made inside it.
  void SetUp() override {
    folder_ = (scratch_ / "takes").string();
    std::filesystem::create_directory(folder_);
    // Byte order: "a.wav" < "b.WAV" < "c.wav" < "d.wav"; "d.wav" is not a recording.
    VadTest::WriteFile(Path("a.wav"), Recording(1, kRate, 16, 1600));
    VadTest::WriteFile(Path("b.WAV"), Recording(1, kRate, 16, 1600));
    VadTest::WriteFile(Path("c.wav"), Recording(1, kRate, 16, 1600));
    VadTest::WriteFile(Path("d.wav"), "not a recording");
    VadTest::WriteFile(Path("c.txt"), "notes");
    // A folder named like a recording, which neither neighbour search returns.
    std::filesystem::create_directory(Path("bb.wav"));
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Opens through the host as the application does, then clears host_.opened so tests see only
  // what later commands hand over.
  CVuruzeDoc& OpenDoc(const std::string& name) {
    CVuruzeDoc& doc = MakeDoc(false);
    EXPECT_TRUE(host_.OpenFileAsDocument(Path(name)));
    host_.opened.clear();
    return doc;
  }

  std::string folder_;
};

TEST_F(NeighbourFilesTest, FindsTheNeighboursInByteOrder) {
  struct Case {
    std::string path;
    std::string next;
    std::string previous;
  };
  // d.wav counts as a neighbour by name even though it holds no recording, and the folder bb.wav
  // is passed over between b.WAV and c.wav. A path written through ".." still finds its
  // neighbours, given in the folder's plain form, and an empty path has none.
  const Case cases[] = {
      {Path("a.wav"), Path("b.WAV"), ""},
      {Path("b.WAV"), Path("c.wav"), Path("a.wav")},
      {Path("d.wav"), "", Path("c.wav")},
      {Path("B.wav"), "", ""},            // no such file: letter case matters
      {Path("c.txt"), "", ""},            // not among the recordings
      {folder_ + "/../takes/a.wav", Path("b.WAV"), ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(VuruzeDocTestAccess::FindNextWaveFile(c.path), c.next);
    EXPECT_EQ(VuruzeDocTestAccess::FindPrevWaveFile(c.path), c.previous);
  }
}

TEST_F(NeighbourFilesTest, NextFileSkipsWhatCannotBeOpenedAndSaysWhenNoneIsLeft) {
  CVuruzeDoc& doc = OpenDoc("b.WAV");
  // From b.WAV the next file is c.wav, opened without any message.
  doc.OnCmdMsg(ID_NEXT_FILE, 0, nullptr);
  EXPECT_EQ(doc.GetPathName(), Path("c.wav"));
  EXPECT_TRUE(log_.texts.empty());

  // "d.wav" is no WAVE file: passed over without a word; nothing comes after it.
  doc.OnCmdMsg(ID_NEXT_FILE, 0, nullptr);
  // d.wav is turned down before it reaches the host, so host_.opened still holds only c.wav, and
  // the one message says that no later file exists.
  EXPECT_EQ(host_.opened, std::vector<std::string>{Path("c.wav")});
  EXPECT_EQ(doc.GetPathName(), Path("c.wav"));
  EXPECT_EQ(log_.texts, std::vector<std::string>{"これより先のファイルはありません。"});
}

// Past the last good recording of a folder of odd entries: one box, the
// last, and a broken recording (a WAVE file the reader refuses) is still told.
TEST_F(NeighbourFilesTest, EntriesThatAreNoWaveFilesArePassedOverWithoutABox) {
  // Six odd entries follow c.wav in byte order: a FIFO, a symlink to itself, a dangling symlink, a
  // four-byte file, a RIFF WAVE header with no format chunk, and an empty file.
  ASSERT_EQ(::mkfifo(Path("e1 fifo.wav").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("e2 loop.wav", Path("e2 loop.wav").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere.wav", Path("e3 dangling.wav").c_str()), 0);
  VadTest::WriteFile(Path("e4 short.wav"), "RIFF");
  VadTest::WriteFile(Path("e5 broken.wav"), "RIFF" + VadTest::Le32(4) + "WAVE");
  VadTest::WriteFile(Path("e6 empty.wav"), "");
  CVuruzeDoc& doc = OpenDoc("c.wav");
  int status = -1;
  // In a child, so that a FIFO opened the blocking way ends by the alarm.
  const std::string answer = VadTest::RunInChild(
      [&] {
        ::alarm(30);
        // The child works on its own copy of the document, log and host. Only the returned string
        // tells the parent what was shown and how many files were handed over.
        doc.OnCmdMsg(ID_NEXT_FILE, 0, nullptr);
        std::string seen;
        for (const std::string& text : log_.texts) seen += "[" + text + "]";
        return seen + ";" + std::to_string(host_.opened.size());
      },
      status);
  // Exit status 0 means the child returned normally and the 30-second alarm did not end it.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Only the broken recording reaches the host, so the opened count is 1, and its refusal names
  // the file and the missing format chunk. The walk then passes over the empty file and ends with
  // the no-later-file message.
  EXPECT_EQ(answer, "[" + Path("e5 broken.wav") + "\n" +
                        RiffWave::GetErrorMessage(RiffWave::RiffWaveError::kNoFormatChunk) +
                        "\nファイルを確認して下さい。][これより先のファイルはありません。];1");
}

TEST_F(NeighbourFilesTest, PreviousFileStopsAtTheFirst) {
  CVuruzeDoc& doc = OpenDoc("b.WAV");
  doc.OnCmdMsg(ID_PREV_FILE, 0, nullptr);
  EXPECT_EQ(doc.GetPathName(), Path("a.wav"));
  // From a.wav nothing comes before, so the path stays and the no-earlier-file message is the only
  // text shown.
  doc.OnCmdMsg(ID_PREV_FILE, 0, nullptr);
  EXPECT_EQ(doc.GetPathName(), Path("a.wav"));
  EXPECT_EQ(log_.texts, (std::vector<std::string>{"これより前のファイルはありません。"}));
}

TEST_F(NeighbourFilesTest, AFailedOpenStopsTheWalkWhileTheDocumentStaysModified) {
  // A WAVE file the reader refuses.
  VadTest::WriteFile(Path("d.wav"), "RIFF" + VadTest::Le32(4) + "WAVE");
  // c.wav is opened through the host, so host_.opened starts empty for the commands below.
  CVuruzeDoc& doc = OpenDoc("c.wav");
  doc.SetModifiedFlag(true);
  // With the document modified and No answered, the save question comes first, then the host tries
  // d.wav, which fails.
  log_.answers = {Dialog::MessageBoxAnswer::No};  // do not save
  doc.OnCmdMsg(ID_NEXT_FILE, 0, nullptr);
  // The save question, then the refusal of "d.wav"; no walk past it.
  ASSERT_EQ(log_.texts.size(), 2u);
  EXPECT_NE(log_.texts[1].find(Path("d.wav")), std::string::npos);
  // The host put the modified flag back after the failed open, and the path stays c.wav.
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetPathName(), Path("c.wav"));

  // Answering Cancel keeps the document and walks on no further either.
  log_.texts.clear();
  // Cancel makes SaveModified return false, so the host returns before opening b.WAV and only the
  // question is shown.
  log_.answers = {Dialog::MessageBoxAnswer::Cancel};
  doc.OnCmdMsg(ID_PREV_FILE, 0, nullptr);
  EXPECT_EQ(log_.texts.size(), 1u);
  EXPECT_EQ(doc.GetPathName(), Path("c.wav"));
}

}  // namespace
