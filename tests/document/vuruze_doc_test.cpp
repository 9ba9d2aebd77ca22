#include "document/vuruze_doc.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ctime>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "document/command_ids.h"
#include "foundation/bitmap_dc.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/text.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/document/document_test_support.h"
#include "tests/document/label_bar_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/event_pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/journal/save_journal.h"

namespace {

using DocTest::Mark;
using DocTest::Recording;
using DocTest::ScratchDoc;

const std::string kCheck = "\nファイルを確認して下さい。";

// The recording's own format as rate, bits and channels.
std::vector<std::int64_t> SourceFormatOf(const CVuruzeDoc& doc) {
  const CVuruzeDoc::SourceFormat format = doc.GetSourceFormat();
  return {format.rate, format.bits, format.channels};
}
std::int64_t SourceFormatSum(const CVuruzeDoc& doc) {
  const CVuruzeDoc::SourceFormat format = doc.GetSourceFormat();
  return format.rate + format.bits + format.channels;
}

// Cancels every progress task at once, as the user pressing Cancel would,
// while the job still runs.
class CancellingHost : public DocTest::RecordingHost {
 public:
  bool RunProgress(const CProgressTask& task) override {
    captions.push_back(task.caption);
    timedLooks += task.look == CProgressTask::Look::Timed && task.cancelAllowed;
    if (task.work != nullptr) task.work->RequestStop();
    return false;
  }
  std::vector<std::string> captions;
  int timedLooks = 0;
};

std::string PcmExtension() {
  // cbSize 22, valid bits 16, channel mask 4, KSDATAFORMAT_SUBTYPE_PCM.
  return VadTest::Le16(22) + VadTest::Le16(16) + VadTest::Le32(4) +
         std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
}

void SetModifiedTime(const std::string& path, std::time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::uint32_t> Offsets(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::uint32_t> offsets;
  for (const RiffWave::CCuePoint& point : model.cue.points) offsets.push_back(point.dwSampleOffset);
  return offsets;
}

std::vector<std::string> Labels(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> labels;
  for (const RiffWave::CLabelRecord& label : model.adtl.labels) labels.push_back(label.text);
  return labels;
}

TEST(VuruzeDoc, StartsEmptyWithTheInitialDisplayAndPlayState) {
  CVuruzeDoc doc;
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_EQ(doc.GetTitle(), "無題");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(doc.GetWaveFilePath(), "");
  EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), 0);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playStart, 0);  // not -1: play starts at frame 0 until the view resets it
  EXPECT_EQ(DocTest::Inside(doc).m_narrowBand, 0);
  EXPECT_EQ(DocTest::Inside(doc).m_fftSize, 1024);
  EXPECT_FALSE(doc.IsSaving());
  EXPECT_EQ(doc.GetPictures().GetAutoScroll(), ViewGeometry::AutoScroll::Off);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_pendingSeek, -1);
  EXPECT_EQ(SourceFormatSum(doc), 0);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), -1);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetGridFrames(), 40);
  EXPECT_EQ(&CLabelBarTestAccess::Model(doc.GetPictures().GetLabelBar()), &doc.GetWorkWave());
  EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetLevelZoom(), 1);
  const double scale = GetDpiScale();
  EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetFontSize(), scale > 0 ? static_cast<int>(100 / scale) : 100);
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_player.HasFile());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playModeDriver.GetMargin(), 2500);
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_playModeDriver.IsActive());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_scruber.distanceScale, 4096);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_scruber.maxRate, 1.0);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_scruber.deadBand, 0.01);
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_scruber.active);
}

struct RefusalCase {
  const char* name;
  const char* file;       // the file opened, in the scratch folder
  std::string bytes;      // written unless empty
  bool folder = false;    // a folder of that name instead
  std::string reason;     // the message, after the path and a line feed when withPath
  bool withPath = true;
};

TEST(VuruzeDoc, OpenRefusesEachBadInputWithItsMessage) {
  const std::vector<RefusalCase> cases = {
      {"missing file", "gone.wav", "", false, "ファイルが存在しません。" + kCheck},
      {"a folder", "dir.wav", "", true, "通常のファイルではないため開けません。" + kCheck},
      {"not .wav", "tone.aiff", Recording(1, 16000, 16, 100), false,
       "wav以外の拡張子には現在対応しておりません。" + kCheck},
      {"not PCM", "float.wav", Recording(1, 16000, 32, 100, {}, 3), false, "WaveファイルがPCMではありません。" + kCheck},
      {"stereo that cannot be converted", "stereo.wav", DocTest::UnconvertibleStereo(100), false,
       "Waveファイルがモノラルではありません。" + kCheck},
      {"corrupt header", "rifx.wav", "RIFX" + VadTest::Le32(4) + "WAVE", false,
       RiffWave::GetErrorMessage(RiffWave::RiffWaveError::kNoRiffChunk) + kCheck},
      {"short format chunk", "fmt.wav", VadTest::Riff(VadTest::Chunk("fmt ", "\x01\x00\x01\x00")), false,
       RiffWave::GetErrorMessage(RiffWave::RiffWaveError::kChunkSizeInvalid) + kCheck},
      {"empty file", "empty.wav", "", false, RiffWave::GetErrorMessage(RiffWave::RiffWaveError::kNoRiffChunk) + kCheck},
      {"label file without a recording", "marks.lab", "0.1\t0.2\ta\n", false,
       "WAVファイルを開く前にラベルファイルを開くことはできません。", false},
      {"capital label extension", "MARKS.LAB", "0.1\t0.2\ta\n", false,
       "WAVファイルを開く前にラベルファイルを開くことはできません。", false},
      {"text label file", "marks.txt", "0.1\t0.2\ta\n", false,
       "WAVファイルを開く前にラベルファイルを開くことはできません。", false},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / c.file).string();
    if (c.folder)
      std::filesystem::create_directory(path);
    else if (!c.bytes.empty() || std::string(c.name) == "empty file")
      VadTest::WriteFile(path, c.bytes);
    ScratchDoc doc;
    DocTest::MessageLog log;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_TRUE(doc.Copies().empty());
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], c.withPath ? path + "\n" + c.reason : c.reason);
    EXPECT_EQ(log.buttonKinds[0], Dialog::MessageBoxButtons::Ok);
    EXPECT_EQ(doc.GetWaveFilePath(), "");
    EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), 0);
    EXPECT_FALSE(doc.IsModified());
    // The refused file's format does not linger for the status bar.
    EXPECT_EQ(doc.GetSourceFormat().rate, 0);
  }
}

// A FIFO named like a recording or a label file is refused at once, never
// waited on (the child ends by the alarm if an open blocks).
TEST(VuruzeDoc, OnlyRegularFilesAreOpened) {
  for (const char* name : {"pipe.wav", "pipe.lab"}) {
    SCOPED_TRACE(name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / name).string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    int status = -1;
    const std::string answer = VadTest::RunInChild(
        [&] {
          ::alarm(30);
          ScratchDoc doc;
          DocTest::MessageLog log;
          const bool opened = doc.OnOpenDocument(path);
          const std::string text = log.texts.empty() ? "" : log.texts[0];
          // Nor is one read as the marks of an open recording.
          const std::string recording = (folder / "take.wav").string();
          VadTest::WriteFile(recording, Recording(1, 16000, 16, 100));
          const bool imported = doc.OnOpenDocument(recording) && DocTest::Inside(doc).ReadLabelFile(path);
          return std::to_string(opened) + std::to_string(imported) + ";" + text;
        },
        status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer, "00;" + path + "\n通常のファイルではないため開けません。" + kCheck);
  }
}

// A link is followed: one that leads nowhere names a missing file, one that
// leads round in a loop a file that cannot be opened, with the system's reason.
TEST(VuruzeDoc, LinksAreToldForWhatTheyLeadTo) {
  struct Case {
    const char* name;
    const char* target;
    std::string reason;
  };
  const Case cases[] = {
      {"loop.wav", "loop.wav", "ファイルを開けません。\n" + std::generic_category().message(ELOOP)},
      {"dangling.wav", "gone.wav", "ファイルが存在しません。"},
      {"to a folder.wav", ".", "通常のファイルではないため開けません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / c.name).string();
    ASSERT_EQ(::symlink(c.target, path.c_str()), 0);
    ScratchDoc doc;
    DocTest::MessageLog log;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{path + "\n" + c.reason + kCheck});
  }
}

TEST(VuruzeDoc, OpensARecordingInTheWorkingFormat) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "speech.wav").string();
  VadTest::WriteFile(path, Recording(1, 16000, 16, 32000, {{100, "a"}, {16000, "b"}}));
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_TRUE(log.texts.empty());
  EXPECT_EQ(doc.GetWaveFilePath(), path);
  EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), 32000);
  EXPECT_EQ(DocTest::Inside(doc).m_fileWave.GetFrameCount(), 32000);
  EXPECT_EQ(Offsets(doc.GetWorkWave()), (std::vector<std::uint32_t>{100, 16000}));
  EXPECT_EQ(Labels(doc.GetWorkWave()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(doc.GetWorkWave(), DocTest::Inside(doc).m_fileWave);
  EXPECT_EQ(SourceFormatOf(doc),
            (std::vector<std::int64_t>{16000, 16, 1}));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetGridFrames(), 40);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetEndOfData(), 32000);
  EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetSampleRate(), 16000);
  EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetChannels(), 1);
  EXPECT_EQ(DocTest::Inside(doc).m_fftSize, 64);  // 0.003 s of 16000 Hz is 48 samples
  EXPECT_TRUE(DocTest::InsidePlayback(doc).m_player.HasFile());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetFrameCount(), 32000);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetFrameCount(), 32000);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_playModeDriver.GetRange(), (Wave::CPlayRange{0, 32000}));
  // Snap points are found around a mark when it snaps, not listed at open.
  EXPECT_TRUE(doc.GetPictures().GetLabelBar().GetSnapPoints().empty());
  EXPECT_FALSE(doc.IsModified());
}

TEST(VuruzeDoc, ARecordingInAnotherFormatIsOpenedFromAWorkingCopy) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "cd.wav").string();
  // One second of 44.1 kHz stereo with a mark at 0.5 s and one at the very end.
  VadTest::WriteFile(path, Recording(2, 44100, 16, 44100, {{22050, "half"}, {44100, "end"}}));
  ScratchDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_TRUE(log.texts.empty());
  const std::string copy = doc.conversion.GetFolder() + "!cd.wav";
  EXPECT_EQ(doc.GetWaveFilePath(), copy);
  EXPECT_EQ(doc.GetWorkWave().format.nSamplesPerSec, 16000u);
  EXPECT_EQ(doc.GetWorkWave().format.nChannels, 1);
  EXPECT_EQ(doc.GetWorkWave().format.wBitsPerSample, 16);
  EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), 16000);
  EXPECT_EQ(Offsets(doc.GetWorkWave()), (std::vector<std::uint32_t>{8000, 16000}));
  EXPECT_EQ(Labels(doc.GetWorkWave()), (std::vector<std::string>{"half", "end"}));
  // The file model is the recording as it is.
  EXPECT_EQ(DocTest::Inside(doc).m_fileWave.format.nChannels, 2);
  EXPECT_EQ(Offsets(DocTest::Inside(doc).m_fileWave), (std::vector<std::uint32_t>{22050, 44100}));
  EXPECT_EQ(SourceFormatOf(doc),
            (std::vector<std::int64_t>{44100, 16, 2}));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetGridFrames(), 40);
  EXPECT_EQ(DocTest::Inside(doc).m_fftSize, 64);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetSampleRate(), 16000u);
  EXPECT_FALSE(doc.IsModified());

  // Every open makes a copy of its own, and the copy the document let go of goes.
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(doc.GetWaveFilePath(), doc.conversion.GetFolder() + "!cd_1.wav");
  EXPECT_EQ(doc.Copies(), std::vector<std::string>{"!cd_1.wav"});
}

// A working copy lives as long as its document holds it: opening the next
// recording, closing, a refused open or the document's end leave no copy
// behind, and another instance's copies are none of its business.
TEST(VuruzeDoc, AWorkingCopyLivesAsLongAsItsDocument) {
  VadTest::ScratchFolder folder;
  std::vector<std::string> takes;
  for (int i = 0; i < 10; ++i) {
    takes.push_back((folder / ("take" + std::to_string(i) + ".wav")).string());
    VadTest::WriteFile(takes.back(), Recording(i % 2 + 1, i % 3 ? 44100 : 48000, i % 4 ? 16 : 24, 4410));
  }
  DocTest::MessageLog log;
  // This instance's folder and another instance's beside it.
  const std::string shared = (folder / "VADConvert").string();
  CConversionFolder mine(shared);
  CConversionFolder theirs(shared);
  std::optional<CVuruzeDoc> doc(std::in_place);
  doc->SetConversionFolder(mine);
  CVuruzeDoc other;
  other.SetConversionFolder(theirs);
  ASSERT_TRUE(other.OnOpenDocument(takes[0]));
  const std::string othersCopy = other.GetWaveFilePath();
  ASSERT_NE(othersCopy, takes[0]);

  const auto copies = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mine.GetFolder()))
      names.push_back(entry.path().string());
    return names;
  };
  for (const std::string& take : takes) {
    SCOPED_TRACE(take);
    ASSERT_TRUE(doc->OnOpenDocument(take));
    EXPECT_EQ(copies(), std::vector<std::string>{doc->GetWaveFilePath()});
  }
  // The same recording again: a new copy in place of the old one.
  const std::string last = doc->GetWaveFilePath();
  ASSERT_TRUE(doc->OnOpenDocument(takes.back()));
  EXPECT_NE(doc->GetWaveFilePath(), last);
  EXPECT_EQ(copies(), std::vector<std::string>{doc->GetWaveFilePath()});

  // A recording in the working format needs no copy, and keeps none.
  const std::string mono = (folder / "mono.wav").string();
  VadTest::WriteFile(mono, Recording(1, 16000, 16, 1600));
  ASSERT_TRUE(doc->OnOpenDocument(mono));
  EXPECT_EQ(copies(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::exists(mono));

  // A converted recording the load then refuses leaves no copy; one it takes, one.
  const std::string extensible = (folder / "ext.wav").string();
  VadTest::WriteFile(extensible, Recording(2, 44100, 16, 4410, {}, 0xFFFE, PcmExtension()));
  const bool opened = doc->OnOpenDocument(extensible);
  EXPECT_EQ(copies().size(), opened ? 1u : 0u);

  ASSERT_TRUE(doc->OnOpenDocument(takes[1]));
  ASSERT_EQ(copies().size(), 1u);
  doc->OnNewDocument();  // closes the recording
  EXPECT_EQ(copies(), std::vector<std::string>{});
  ASSERT_TRUE(doc->OnOpenDocument(takes[2]));
  const std::string held = doc->GetWaveFilePath();
  doc.reset();
  EXPECT_FALSE(std::filesystem::exists(held));

  EXPECT_TRUE(std::filesystem::exists(othersCopy));
  EXPECT_EQ(other.GetWaveFilePath(), othersCopy);
  EXPECT_EQ(log.texts.size(), opened ? 0u : 1u);
}

// The user stopped the open: the recording itself is not loaded in place of
// its copy (nor refused for being stereo), nothing is said, and the
// recording open before stays.
TEST(VuruzeDoc, ACancelledConversionOpensNothingAndSaysNothing) {
  struct Case {
    const char* name;
    std::uint16_t channels;
    bool openBefore;
  };
  const Case cases[] = {{"mono", 1, false}, {"stereo", 2, false}, {"stereo over an open recording", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "long.wav").string();
    VadTest::WriteFile(path, Recording(c.channels, 44100, 16, 441000));
    const std::string before = (folder / "before.wav").string();
    VadTest::WriteFile(before, Recording(1, 16000, 16, 1600, {{10, "a"}}));
    ScratchDoc doc;
    DocTest::MessageLog log;
    if (c.openBefore) {
      ASSERT_TRUE(doc.OnOpenDocument(before));
    }
    CancellingHost host;
    doc.SetHost(&host);
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_TRUE(doc.WasOpenCancelled());
    EXPECT_EQ(host.captions, std::vector<std::string>{"Conversion in progress"});
    EXPECT_EQ(host.timedLooks, 1);
    EXPECT_TRUE(doc.Copies().empty());
    EXPECT_TRUE(log.texts.empty());
    EXPECT_EQ(doc.GetWaveFilePath(), c.openBefore ? before : "");
    EXPECT_EQ(doc.GetWorkWave().cue.GetCount(), c.openBefore ? 1 : 0);
    EXPECT_EQ(doc.GetSourceFormat().rate, c.openBefore ? 16000u : 0u);
    // The next open starts afresh.
    EXPECT_TRUE(doc.OnOpenDocument(before));
    EXPECT_FALSE(doc.WasOpenCancelled());
  }
}

TEST(VuruzeDoc, RecordingsOfEveryPcmFormatAreConverted) {
  struct Case {
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::int64_t workFrames;
  };
  // Half a second each.
  const Case cases[] = {{1, 8000, 16, 8000}, {1, 44100, 24, 8000}, {2, 16000, 16, 8000}, {3, 48000, 8, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz " + std::to_string(c.bits));
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "in.wav").string();
    VadTest::WriteFile(path, Recording(c.channels, c.rate, c.bits, c.rate / 2));
    ScratchDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_NE(doc.GetWaveFilePath(), path);
    EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), c.workFrames);
    EXPECT_EQ(SourceFormatOf(doc),
              (std::vector<std::int64_t>{c.rate, c.bits, c.channels}));
  }
}

TEST(VuruzeDoc, ARefusedOpenLeavesTheOpenRecordingAsItWas) {
  VadTest::ScratchFolder folder;
  const std::string good = (folder / "good.wav").string();
  const std::string stereo = (folder / "stereo.wav").string();
  VadTest::WriteFile(good, Recording(1, 16000, 16, 1000, {{10, "x"}}));
  VadTest::WriteFile(stereo, DocTest::UnconvertibleStereo(1000));
  ScratchDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(good));
  doc.SetPathName(good, false);
  const RiffWave::CRiffWaveModel before = doc.GetWorkWave();
  EXPECT_FALSE(doc.OnOpenDocument(stereo));
  EXPECT_EQ(doc.GetWaveFilePath(), good);
  EXPECT_EQ(doc.GetWorkWave(), before);
  EXPECT_TRUE(DocTest::InsidePlayback(doc).m_player.HasFile());
  EXPECT_EQ(SourceFormatOf(doc),
            (std::vector<std::int64_t>{16000, 16, 1}));
  // The failed copy is gone.
  EXPECT_TRUE(doc.Copies().empty());
}

TEST(VuruzeDoc, OpenDropsMarksBeyondTheEndAndTheirLabels) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "marks.wav").string();
  // 1000 frames: a mark at 1000 (the very end) stays, 1001 goes with its label.
  VadTest::WriteFile(path, Recording(1, 16000, 16, 1000, {{5, "a"}, {1000, "end"}, {1001, "past"}, {999, ""}}));
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  // The working model is sorted by the commit that ends the load; the file
  // model keeps the file's order.
  EXPECT_EQ(Offsets(doc.GetWorkWave()), (std::vector<std::uint32_t>{5, 999, 1000}));
  EXPECT_EQ(Offsets(DocTest::Inside(doc).m_fileWave), (std::vector<std::uint32_t>{5, 1000, 999}));
  for (const RiffWave::CRiffWaveModel* model : {&DocTest::Inside(doc).m_workWave, &DocTest::Inside(doc).m_fileWave})
    EXPECT_EQ(Labels(*model), (std::vector<std::string>{"a", "end"}));
}

// What the open leaves out of the recording is told with its counts, once,
// at the open; the reload that ends a save says nothing, as the file it
// reads was written without them.
TEST(VuruzeDoc, OpenTellsTheMarksPastTheEndAndTheLabelsWithoutAMarkItLeavesOut) {
  const std::string kPastEnd = "録音の終わりより後にあるマーク ";
  const std::string kWithoutMark = "どのマークにも付いていないラベル ";
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::vector<DocTest::Cue> cues;
    std::vector<DocTest::Label> labels;
    std::size_t pastEnd;
    std::size_t withoutMark;
    std::vector<std::string> kept;  // the labels the recording opens with
  };
  // 1000 frames at 16 kHz, 3000 at 48 kHz: the end is the last frame.
  const Case cases[] = {
      {"nothing left out", 16000, {{1, 5}, {2, 1000}}, {{1, "a"}, {2, "end"}}, 0, 0, {"a", "end"}},
      {"marks past the end", 16000, {{1, 5}, {2, 1001}, {3, 70000}}, {{1, "a"}, {2, "past"}}, 2, 0, {"a"}},
      {"labels without a mark", 16000, {{1, 5}}, {{1, "a"}, {8, "x"}, {9, "y"}, {9, "y2"}}, 0, 3, {"a"}},
      {"both, a twin keeping its label", 16000, {{4, 1001}, {4, 10}, {6, 2000}}, {{4, "t"}, {7, "z"}}, 2, 1, {"t"}},
      {"a converted recording", 48000, {{1, 2999}, {2, 3001}}, {{2, "past"}, {3, "none"}}, 1, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "marks.wav").string();
    const std::uint32_t frames = c.rate / 16;
    VadTest::WriteFile(path, DocTest::RecordingWithCues(1, c.rate, 16, frames, c.cues, c.labels));
    ScratchDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    doc.SetPathName(path, false);
    EXPECT_EQ(Labels(doc.GetWorkWave()), c.kept);
    EXPECT_EQ(doc.GetLeftOutAtOpen().cuePointsPastEnd, c.pastEnd);
    EXPECT_EQ(doc.GetLeftOutAtOpen().labelsWithoutCuePoint, c.withoutMark);
    if (c.pastEnd == 0 && c.withoutMark == 0) {
      EXPECT_EQ(log.texts, std::vector<std::string>{});
      continue;
    }
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string& text = log.texts[0];
    EXPECT_EQ(text.rfind(path + "\n", 0), 0u) << text;
    EXPECT_EQ(text.find(kPastEnd + std::to_string(c.pastEnd) + " 個") != std::string::npos, c.pastEnd > 0) << text;
    EXPECT_EQ(text.find(kWithoutMark + std::to_string(c.withoutMark) + " 個") != std::string::npos,
              c.withoutMark > 0)
        << text;
    // The save that drops them from the file reloads it without a word.
    log.texts.clear();
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(DocTest::WaitForCaches(doc));
    ASSERT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
    ScratchDoc again;
    ASSERT_TRUE(again.OnOpenDocument(path));
    EXPECT_EQ(Labels(again.GetWorkWave()), c.kept);
    EXPECT_EQ(log.texts, std::vector<std::string>{});
  }
}

// Leaves at `path` the journal of a save cut short and, over the file it
// was made for, another take (one labelled mark, "kept"), whose bytes it
// answers: a journal the file at its name does not prove.
std::string LeaveAJournalOfAnotherTake(const std::string& path) {
  VadTest::WriteFile(path, Recording(1, 16000, 16, 1000, {{5, "a"}, {500, "b"}}));
  {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    model.adtl.labels.front().text = "changed, never saved, and longer than it was";
    WaveTest::CutInPlaceSaveShort(path, model);
  }
  const std::string other = Recording(1, 16000, 16, 4000, {{70, "kept"}});
  VadTest::WriteFile(path, other);
  return other;
}

// The journal of a save cut short stays beside a name that now holds
// another file (a backup copied over it, a new recording on the old inode):
// the file opens as it is, the journal is set aside to wait for the file
// that holds its samples, and the user is told which file and which journal.
TEST(VuruzeDoc, OpenSetsAsideAJournalThatIsNotTheFilesAndSaysSo) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string other = LeaveAJournalOfAnotherTake(path);
  const std::string journal = (folder / ".take.wav.vadjournal").string();
  ASSERT_TRUE(std::filesystem::exists(journal));

  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(VadTest::ReadFile(path), other);
  EXPECT_EQ(Labels(doc.GetWorkWave()), std::vector<std::string>{"kept"});
  EXPECT_FALSE(std::filesystem::exists(journal));
  const std::string aside = journal + ".waiting";
  EXPECT_TRUE(std::filesystem::exists(aside));
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0].rfind(path + "\n", 0), 0u) << log.texts[0];
  EXPECT_NE(log.texts[0].find(journal + "\n"), std::string::npos) << log.texts[0];
  EXPECT_NE(log.texts[0].find(aside), std::string::npos) << log.texts[0];
  // Why: the journal's save was for other samples than the file holds.
  EXPECT_NE(log.texts[0].find("別の録音"), std::string::npos) << log.texts[0];
  EXPECT_TRUE(doc.GetJournalNoticeAtOpen().Any());
}

// What stands at the journal's name and cannot be moved aside (every name
// for it taken) is left where it is: the recording opens as it is, and the
// user is told what was found, a journal that is not the file's or a file
// that is no journal, not that a save was cut short.
TEST(VuruzeDoc, OpenLeavesAJournalThatCannotBeSetAsideAndSaysWhatWasFound) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string journal = (folder / ".take.wav.vadjournal").string();
  for (const bool isJournal : {true, false}) {
    SCOPED_TRACE(isJournal ? "a journal" : "no journal");
    const std::string other = LeaveAJournalOfAnotherTake(path);
    if (!isJournal) VadTest::WriteFile(journal, "VAD");
    const std::string found = VadTest::ReadFile(journal);
    for (const char* kind : {".aside", ".waiting"})
      for (int i = 0; i < 100; ++i) VadTest::WriteFile(journal + kind + (i == 0 ? "" : "-" + std::to_string(i)), "");

    CVuruzeDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(VadTest::ReadFile(path), other);
    EXPECT_EQ(VadTest::ReadFile(journal), found);
    EXPECT_EQ(Labels(doc.GetWorkWave()), std::vector<std::string>{"kept"});
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0].rfind(path + "\n", 0), 0u) << log.texts[0];
    EXPECT_NE(log.texts[0].find(journal), std::string::npos) << log.texts[0];
    EXPECT_EQ(log.texts[0].find("中断されましたが、保存前の状態に戻すことができませんでした"), std::string::npos) << log.texts[0];
    EXPECT_NE(log.texts[0].find(isJournal ? "別の録音" : "ジャーナル) ではありません"), std::string::npos)
        << log.texts[0];
    EXPECT_NE(log.texts[0].find("そのままにしてあります"), std::string::npos) << log.texts[0];
    EXPECT_NE(log.texts[0].find("\n" + std::generic_category().message(EEXIST) + "\n"), std::string::npos)
        << log.texts[0];
    // Neither a journal of other samples nor what is no journal can undo a
    // save of this file: saving over it goes on, and nothing says otherwise.
    EXPECT_NE(doc.GetJournalNoticeAtOpen().saves, RiffWave::JournalSaves::kRefuses);
    EXPECT_EQ(log.texts[0].find("保存できません"), std::string::npos) << log.texts[0];
    doc.SetPathName(path, false);
    doc.SetModifiedFlag(true);
    ASSERT_TRUE(DocTest::WaitForCaches(doc));
    EXPECT_TRUE(doc.OnSaveDocument(path));
    EXPECT_EQ(VadTest::ReadFile(journal), found);
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path().filename().string().rfind(".take.wav", 0) == 0) std::filesystem::remove(entry.path());
    }
  }
}

// A crash cut an in-place save short: the recording is half rewritten, its
// journal and a full save's partial file lie beside it. Opening it shows the
// recording as it was before that save, its modification time too, tells
// the user which save was undone, and nothing is left beside it.
TEST(VuruzeDoc, OpenRollsBackASaveACrashCutShort) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "take.wav").string();
  const std::string old = Recording(1, 16000, 16, 1000, {{5, "a"}, {500, "b"}});
  VadTest::WriteFile(path, old);
  const std::int64_t dated = std::time(nullptr) - 3600;
  VadTest::SetModificationTime(path, dated);
  {
    RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
    model.adtl.labels.front().text = "changed, never saved, and longer than it was";
    // Part of the save reached the file: its header and the end.
    WaveTest::CutInPlaceSaveShort(path, model, [&old](std::int64_t at) {
      return at < 12 || at >= static_cast<std::int64_t>(old.size());
    });
  }
  VadTest::WriteFile((folder / ".take.wav.1234.part").string(), "partial");
  ASSERT_NE(VadTest::ReadFile(path), old);

  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_EQ(VadTest::ReadFile(path), old);
  EXPECT_EQ(Labels(doc.GetWorkWave()), (std::vector<std::string>{"a", "b"}));
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    beside.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"take.wav"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, dated);
  ASSERT_EQ(log.texts.size(), 1u);
  EXPECT_EQ(log.texts[0].rfind(path + "\nこのファイルの前回の保存 (", 0), 0u) << log.texts[0];
  EXPECT_NE(log.texts[0].find("取り消しました。ファイルのマークとラベルは、その保存の前のものです。"), std::string::npos)
      << log.texts[0];
  EXPECT_EQ(doc.GetJournalNoticeAtOpen().recovery, RiffWave::JournalRecovery::kRolledBack);
}

TEST(VuruzeDoc, OpenRefusesWhileASaveRuns) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "a.wav").string();
  VadTest::WriteFile(path, Recording(1, 16000, 16, 100));
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  DocTest::Inside(doc).m_saving = true;
  EXPECT_FALSE(doc.OnOpenDocument(path));
  EXPECT_EQ(log.texts, (std::vector<std::string>{"保存中にファイルを開くことはできません。"}));
  EXPECT_EQ(doc.GetWaveFilePath(), "");
}

struct SideLabelCase {
  const char* name;
  std::vector<Mark> marks;   // of the recording
  bool labelFile;            // whether a side file exists
  std::string labelBytes;
  int labelAge;              // label file time minus recording time, seconds
  std::vector<std::uint32_t> offsets;
  std::vector<std::string> labels;
  bool modified;
  const char* told;          // after the label file's path and a line break; null: nothing
};

TEST(VuruzeDoc, TheSideLabelFileIsReadWhenTheRecordingHasNoMarksOrItIsNewer) {
  const char* const read = "録音と同じ名前のこのラベルファイルから、マークとラベルを読み込みました。";
  const char* const failed = "ラベルファイルの読み込みに失敗しました。";
  const std::string lab = "0.5\t1.0\tsil\r\n1.0\t1.5\tx\r\n";
  const std::vector<Mark> marks = {{100, "m"}};
  // As a save writes them: 0.5025 s and 1.2525 s.
  const std::vector<Mark> own = {{8040, "a"}, {16000, ""}, {20000, "b"}};
  const std::string exported = "0.502500\t1.252500\ta\r\n1.252500\t2.002500\tb\r\n";
  const std::vector<SideLabelCase> cases = {
      {"no marks, older label file", {}, true, lab, -100, {8000, 16000}, {"sil", "x"}, true, read},
      {"marks, label file 3 s newer", marks, true, lab, 3, {100}, {"m"}, false, nullptr},
      {"marks, label file 5 s newer", marks, true, lab, 5, {8000, 16000}, {"sil", "x"}, true, read},
      {"marks, label file 10 s newer", marks, true, lab, 10, {8000, 16000}, {"sil", "x"}, true, read},
      {"marks, label file 10 s older", marks, true, lab, -10, {100}, {"m"}, false, nullptr},
      {"marks, no label file", marks, false, "", 0, {100}, {"m"}, false, nullptr},
      // Nothing was changed, so there is nothing to save.
      {"marks, empty label file 10 s newer", marks, true, "", 10, {100}, {"m"}, false, failed},
      // As a save leaves it beside a recording without labels.
      {"no marks, empty label file as old", {}, true, "", 0, {}, {}, false, nullptr},
      // Read back, the file's grid moves no mark and the unlabelled one stays.
      {"the recording's own marks, newer", own, true, exported, 10, {8040, 16000, 20000}, {"a", "b"}, false, read},
      {"a label changed in the label file", own, true,
       "0.502500\t1.252500\ta2\r\n1.252500\t2.002500\tb\r\n", 10, {8040, 16000, 20000}, {"a2", "b"}, true, read},
  };
  for (const SideLabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string wav = (folder / "take.wav").string();
    const std::string side = (folder / "take.lab").string();
    VadTest::WriteFile(wav, Recording(1, 16000, 16, 32000, c.marks));
    SetModifiedTime(wav, 1700000000);
    if (c.labelFile) {
      VadTest::WriteFile(side, c.labelBytes);
      SetModifiedTime(side, 1700000000 + c.labelAge);
    }
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(wav));
    std::vector<std::uint32_t> offsets = Offsets(doc.GetWorkWave());
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, c.offsets);
    EXPECT_EQ(Labels(doc.GetWorkWave()), c.labels);
    EXPECT_EQ(doc.IsModified(), c.modified);
    EXPECT_EQ(log.texts, c.told ? std::vector<std::string>{side + "\n" + c.told} : std::vector<std::string>{});
    // The file model keeps the recording's own marks.
    EXPECT_EQ(DocTest::Inside(doc).m_fileWave.cue.GetCount(), static_cast<int>(c.marks.size()));
  }
}

TEST(VuruzeDoc, ALabelFileOpensIntoTheOpenRecording) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "take.wav").string();
  VadTest::WriteFile(wav, Recording(1, 16000, 16, 32000, {{100, "m"}}));
  const std::string lab = (folder / "other.TXT").string();
  VadTest::WriteFile(lab, "0.25\t0.5\t" + Platform::Utf8ToCp932("あ") + "\n1.0\t2.0\tb\n");
  const std::string empty = (folder / "empty.lab").string();
  VadTest::WriteFile(empty, "");
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(wav));
  doc.SetPathName(wav, false);
  ASSERT_TRUE(DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(0));

  // A label file that cannot be read changes nothing.
  EXPECT_FALSE(doc.OnOpenDocument(empty));
  EXPECT_EQ(log.texts, (std::vector<std::string>{"ラベルファイルの読み込みに失敗しました。"}));
  EXPECT_EQ(Offsets(doc.GetWorkWave()), (std::vector<std::uint32_t>{100}));
  EXPECT_FALSE(doc.IsModified());

  ASSERT_TRUE(doc.OnOpenDocument(lab));
  EXPECT_EQ(Offsets(doc.GetWorkWave()), (std::vector<std::uint32_t>{4000, 16000}));
  EXPECT_EQ(Labels(doc.GetWorkWave()), (std::vector<std::string>{Platform::Utf8ToCp932("あ"), "b"}));
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), -1);
  // The recording stays the document's file.
  doc.SetPathName(lab, true);
  EXPECT_EQ(doc.GetPathName(), wav);
  EXPECT_EQ(doc.GetWaveFilePath(), wav);
}

struct ExamineCase {
  const char* name;
  const char* file;
  std::string bytes;
  bool ready;
  bool copied;
  std::vector<std::int64_t> format;  // rate, bits, channels after the call
};

TEST(VuruzeDoc, PrepareConvertedCopyExaminesTheRecordingAndCopiesItWhenNeeded) {
  const std::vector<ExamineCase> cases = {
      {"working format", "a.wav", Recording(1, 16000, 16, 10), true, false, {16000, 16, 1}},
      {"working format, capital extension", "a.WAV", Recording(1, 16000, 16, 10), true, false, {16000, 16, 1}},
      {"extensible PCM", "a.wav", Recording(1, 16000, 16, 10, {}, 0xFFFE, PcmExtension()), true, false,
       {16000, 16, 1}},
      {"stereo", "a.wav", Recording(2, 16000, 16, 10), true, true, {16000, 16, 2}},
      {"44.1 kHz 24 bit", "a.wav", Recording(1, 44100, 24, 10), true, true, {44100, 24, 1}},
      {"8 kHz", "a.wav", Recording(1, 8000, 16, 10), true, true, {8000, 16, 1}},
      {"a layout the converter cannot read", "a.wav", DocTest::UnconvertibleStereo(10), false, false, {16000, 16, 2}},
      {"float", "a.wav", Recording(1, 16000, 32, 10, {}, 3), false, false, {0, 0, 0}},
      {"not RIFF", "a.wav", "RIFX" + VadTest::Le32(4) + "WAVE", false, false, {0, 0, 0}},
      {"label file", "a.lab", "0\t1\tx\n", false, false, {7, 8, 9}},
  };
  for (const ExamineCase& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / c.file).string();
    VadTest::WriteFile(path, c.bytes);
    ScratchDoc doc;
    std::string examined = path;
    std::uint32_t rate = 7;
    int bits = 8, channels = 9;
    EXPECT_EQ(DocTest::Inside(doc).PrepareConvertedCopy(examined, rate, bits, channels), c.ready);
    EXPECT_EQ((std::vector<std::int64_t>{rate, bits, channels}), c.format);
    EXPECT_EQ(examined, c.copied ? doc.conversion.GetFolder() + "!" + c.file : path);
    EXPECT_EQ(doc.Copies().size(), c.copied ? 1u : 0u);
  }
}

TEST(VuruzeDoc, SetPathNameKeepsWaveFilesOnly) {
  VadTest::ScratchFolder folder;
  VadTest::ScopedEnv tmp("TMPDIR", folder.Path().c_str());
  const std::string temp = WideUse::GetTempFolder();
  ASSERT_FALSE(temp.empty());
  DocTest::RecordingHost host;
  CVuruzeDoc doc;
  doc.SetHost(&host);

  doc.SetPathName("/data/Take1.WAV", true);
  EXPECT_EQ(doc.GetPathName(), "/data/Take1.WAV");
  EXPECT_EQ(doc.GetTitle(), "Take1.WAV");
  EXPECT_EQ(host.recent, (std::vector<std::string>{"/data/Take1.WAV"}));

  doc.SetPathName("/data/Take1.lab", true);
  EXPECT_EQ(doc.GetPathName(), "/data/Take1.WAV");

  // A recording in the temporary folder is kept under a fixed name there.
  doc.SetPathName(temp + "VADEdit12.wav", true);
  EXPECT_EQ(doc.GetPathName(), temp + "NewFile.wav");
  EXPECT_EQ(doc.GetTitle(), "NewFile.wav");
  EXPECT_EQ(host.recent.size(), 1u);
}

TEST(VuruzeDoc, NotifyMarkSelectionSendsTheSelectedMarksCueId) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "a.wav").string();
  // Cue ids 1, 2, 3 at offsets 10, 20, 30.
  VadTest::WriteFile(path, Recording(1, 16000, 16, 100, {{10, "a"}, {20, "b"}, {30, "c"}}));
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  DocTest::Inside(doc).NotifyMarkSelection();  // no main window: nothing to tell
  DocTest::RecordingHost host;
  doc.SetHost(&host);
  ASSERT_TRUE(doc.OnOpenDocument(path));
  using Sent = std::pair<std::uint32_t, std::intptr_t>;
  // Opening tells the main window to follow the new caches.
  EXPECT_EQ(host.sent, (std::vector<Sent>{{CommandId::ID_CACHES_OPENED, 0}}));
  host.sent.clear();
  DocTest::Inside(doc).m_workWave.cue.points[2].id = 9;

  DocTest::Inside(doc).NotifyMarkSelection();
  ASSERT_TRUE(DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(2));
  DocTest::Inside(doc).NotifyMarkSelection();
  EXPECT_EQ(host.sent, (std::vector<Sent>{{CommandId::ID_CLEAR_MARK_SELECTION, 0}, {CommandId::ID_SELECT_MARK, 9}}));
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedPosition(), 30);
}

TEST(VuruzeDoc, DeleteContentsEmptiesTheDocument) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "a.wav").string();
  VadTest::WriteFile(path, Recording(1, 16000, 16, 1000, {{10, "a"}}));
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  ASSERT_TRUE(DocTest::InsidePictures(doc).m_labelBar.SelectByIndex(0));
  doc.GetPictures().SetLevelZoom(8);
  DocTest::InsidePictures(doc).m_amplitudeScale.SetVerticalOffset(30);
  DocTest::InsidePlayback(doc).m_pendingSeek = 500;
  DocTest::InsidePlayback(doc).m_player.SetRate(0.5f);
  DocTest::InsidePictures(doc).m_autoScroll = ViewGeometry::AutoScroll::Page;
  doc.SetModifiedFlag(true);
  // A voiced second: its pitch marks are found, then emptying forgets them.
  std::vector<float> voiced(16000);
  for (std::size_t i = 0; i < voiced.size(); ++i) voiced[i] = 0.5f * std::sin(2 * M_PI * 120 * i / 16000.0);
  ASSERT_TRUE(DocTest::Inside(doc).m_pitchMark.Start(voiced, 16000));
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] { return !DocTest::Inside(doc).m_pitchMark.IsRunning(); }));
  ASSERT_FALSE(DocTest::Inside(doc).m_pitchMark.GetPitchMarks().empty());

  doc.DeleteContents();
  EXPECT_EQ(doc.GetWaveFilePath(), "");
  EXPECT_EQ(doc.GetWorkWave().GetFrameCount(), 0);
  EXPECT_EQ(doc.GetWorkWave().cue.GetCount(), 0);
  EXPECT_EQ(DocTest::Inside(doc).m_fileWave.GetFrameCount(), 0);
  EXPECT_EQ(SourceFormatSum(doc), 0);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedIndex(), -1);
  EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSelectedId(), 0u);
  EXPECT_FALSE(DocTest::InsidePlayback(doc).m_player.HasFile());
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_player.GetRate(), 1.0f);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetFrameCount(), 0);
  EXPECT_EQ(doc.GetPictures().GetViewState().levelZoom, 1);
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetLevelZoom(), 1);
  EXPECT_FALSE(DocTest::Inside(doc).m_pitchMark.IsRunning());
  EXPECT_TRUE(DocTest::Inside(doc).m_pitchMark.GetPitchMarks().empty());
  EXPECT_EQ(doc.GetPictures().GetTimeRuler().GetSampleRate(), 0);
  EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetLevelZoom(), 1);
  EXPECT_EQ(doc.GetPictures().GetAmplitudeScale().GetVerticalOffset(), 0);
  EXPECT_EQ(DocTest::InsidePlayback(doc).m_pendingSeek, -1);
  // Not the document's to change here.
  EXPECT_EQ(doc.GetPictures().GetAutoScroll(), ViewGeometry::AutoScroll::Page);
  EXPECT_TRUE(doc.IsModified());
}

TEST(VuruzeDoc, EmptyingAndDestructionStopPlayback) {
  Platform::CSimulatedWaveOutSystem output;
  output.AddDevice({"simulated", "a device that never plays out"});
  Platform::CWaveOutSystem* previous = Platform::SetWaveOutSystem(&output);
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "a.wav").string();
  VadTest::WriteFile(path, Recording(1, 16000, 16, 160000));
  {
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_EQ(DocTest::InsidePlayback(doc).m_player.OpenDevice(), 0);
    EXPECT_TRUE(doc.GetPlayback().IsPlaying());
    doc.DeleteContents();
    EXPECT_FALSE(doc.GetPlayback().IsPlaying());
    EXPECT_EQ(output.OpenDeviceCount(), 0u);

    // Loop play, then the document goes while it plays.
    ASSERT_TRUE(doc.OnOpenDocument(path));
    DocTest::InsidePlayback(doc).m_playModeDriver.PrepareNextPass(0);
    ASSERT_EQ(DocTest::InsidePlayback(doc).m_player.OpenDevice(), 0);
    DocTest::InsidePlayback(doc).m_playModeDriver.StartLoop();
    EXPECT_TRUE(DocTest::InsidePlayback(doc).m_playModeDriver.IsActive());
    const VuruzeDocTestAccess inside = DocTest::Inside(doc);
    ASSERT_TRUE(inside.m_saver.Start((folder / "copy.wav").string(), inside.m_fileWave, false));
    DocTest::Inside(doc).m_pitchMark.Start(doc.GetWorkWave());
  }
  EXPECT_EQ(output.OpenDeviceCount(), 0u);
  // The save the document started was finished before it went.
  EXPECT_TRUE(std::filesystem::exists(folder / "copy.wav"));
  Platform::SetWaveOutSystem(previous);
}

TEST(VuruzeDoc, SetFftSizeForRoundsUpToAPowerOfTwo) {
  struct Case {
    int samples;
    bool changed;
    int size;
  };
  const Case cases[] = {{0, false, 1024}, {-5, false, 1024}, {1024, false, 1024}, {1, true, 1},
                        {3, true, 4},     {48, true, 64},     {480, true, 512},    {1323, true, 2048}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    CVuruzeDoc doc;
    EXPECT_EQ(DocTest::Inside(doc).SetFftSizeFor(c.samples), c.changed);
    EXPECT_EQ(DocTest::Inside(doc).m_fftSize, c.size);
  }
}

TEST(VuruzeDoc, TheZeroCrossingCommandListsTheSnapPoints) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    std::vector<std::int64_t> points;
  };
  std::vector<std::int16_t> acrossPackets(3000, 100);
  for (std::size_t i = 2048; i < acrossPackets.size(); ++i) acrossPackets[i] = -100;
  const std::vector<Case> cases = {
      {"silence adds only the ends", {0, 0, 0, 0}, {0, 4}},
      {"alternating signs", {1, -1, 1}, {0, 0, 1, 2, 3}},
      {"a run of zeros adds its edges", {0, 0, 5, 0, -5}, {0, 2, 3, 4, 5}},
      {"a change of sign between packets", acrossPackets, {0, 0, 2048, 3000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "z.wav").string();
    VadTest::WriteFile(path, DocTest::MonoRecording(c.samples));
    CVuruzeDoc doc;
    DocTest::MessageLog log;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_TRUE(doc.GetPictures().GetLabelBar().GetSnapPoints().empty());
    EXPECT_TRUE(doc.OnCmdMsg(CommandId::ID_ZERO_CROSSINGS, 0, nullptr));
    EXPECT_EQ(doc.GetPictures().GetLabelBar().GetSnapPoints(), c.points);
    // The next recording starts without them.
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_TRUE(doc.GetPictures().GetLabelBar().GetSnapPoints().empty());
  }
}

TEST(VuruzeDoc, ARecordingInTheTemporaryFolderIsOpenedWithoutTheZeroCrossingScan) {
  VadTest::ScratchFolder folder;
  VadTest::ScopedEnv tmp("TMPDIR", folder.Path().c_str());
  const std::string temp = WideUse::GetTempFolder();
  ASSERT_FALSE(temp.empty());
  const std::string path = temp + "VADEdit1.wav";
  VadTest::WriteFile(path, DocTest::MonoRecording({1, -1, 1}));
  CVuruzeDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  EXPECT_TRUE(doc.GetPictures().GetLabelBar().GetSnapPoints().empty());
}

}  // namespace

namespace {

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A converted recording is read through a new working copy at every opening;
// its caches are named after the source and the conversion, so the next
// opening finds them instead of building (and keeping) new ones.
TEST(VuruzeDoc, AConvertedRecordingsCachesAreFoundAgain) {
  DocTest::ScratchDoc doc;
  DocTest::MessageLog log;
  const auto caches = doc.scratch / "SVCache";
  ASSERT_TRUE(DocTest::InsidePictures(doc).m_spectrogram.GetCache().SetCacheFolder(caches.string()));
  const std::string source = (doc.scratch / "take.wav").string();
  VadTest::WriteFile(source, Recording(2, 44100, 16, 44100));
  ASSERT_TRUE(doc.OnOpenDocument(source));
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
  const std::string path = doc.GetPictures().GetSpectrogram().GetCache().GetPath();
  const std::string name = std::filesystem::path(path).filename().string();
  EXPECT_EQ(name, VuruzeDocTestAccess::GetConvertedCacheKey(source) + "_" +
                      std::to_string(doc.GetPictures().GetSpectrogram().GetCache().GetFftSize()) + ".svc");
  EXPECT_EQ(name.rfind(WideUse::GetCacheFileKey(source) + ".", 0), 0u) << name;
  const std::vector<std::string> files = FilesIn(caches);
  // Again, a second later, when a copy's own name would differ.
  ::sleep(1);
  ASSERT_TRUE(doc.OnOpenDocument(source));
  EXPECT_FALSE(doc.GetPictures().GetSpectrogram().GetCache().IsBuilding()) << "found again";
  EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetCache().GetPath(), path);
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
  EXPECT_EQ(FilesIn(caches), files);
  EXPECT_TRUE(log.texts.empty());
  // A recording in the working format keeps its own key.
  const std::string plain = (doc.scratch / "plain.wav").string();
  VadTest::WriteFile(plain, Recording(1, 16000, 16, 1600));
  ASSERT_TRUE(doc.OnOpenDocument(plain));
  EXPECT_EQ(std::filesystem::path(doc.GetPictures().GetSpectrogram().GetCache().GetPath()).filename().string(),
            WideUse::GetCacheFileKey(plain) + "_" +
                std::to_string(doc.GetPictures().GetSpectrogram().GetCache().GetFftSize()) + ".svc");
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
}

// Two recordings with one name, size and modification time (takes of one
// length from two sessions) share the caches' names, but each gets pictures
// of its own samples, and one opened again finds its own at once.
TEST(VuruzeDoc, TwoRecordingsWithOneKeyGetPicturesOfTheirOwn) {
  DocTest::ScratchDoc doc;
  DocTest::MessageLog log;
  ASSERT_TRUE(DocTest::InsidePictures(doc).m_spectrogram.GetCache().SetCacheFolder((doc.scratch / "SVCache").string()));
  DocTest::ScopedWaveCacheFolder waveCaches(doc.scratch / "WVCache");
  const std::string name = "take.wav";
  const std::string a = (doc.scratch / "a" / name).string(), b = (doc.scratch / "b" / name).string();
  std::filesystem::create_directories(doc.scratch / "a");
  std::filesystem::create_directories(doc.scratch / "b");
  const std::string take = Recording(1, 16000, 16, 32000);
  std::string other = take;
  // The second half of the samples turned upside down.
  for (std::size_t i = other.size() / 2; i < other.size(); ++i) other[i] = static_cast<char>(~other[i]);
  VadTest::WriteFile(a, take);
  VadTest::WriteFile(b, other);
  for (const std::string& path : {a, b}) VadTest::SetModificationTime(path, 1700000000);
  ASSERT_EQ(WideUse::GetCacheFileKey(a), WideUse::GetCacheFileKey(b));

  auto& overview = DocTest::InsidePictures(doc).m_waveViewer.GetOverviewCache();
  const auto& spectrogram = doc.GetPictures().GetSpectrogram().GetCache();
  // The pictures the caches hold, behind their headers.
  const auto pictures = [&] {
    return std::make_pair(VadTest::ReadFile(overview.GetPath()).substr(Wave::kOverviewHeaderSize),
                          VadTest::ReadFile(spectrogram.GetPath()).substr(Wave::kSpectrogramHeaderSize));
  };
  ASSERT_TRUE(doc.OnOpenDocument(a));
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
  const auto ofA = pictures();
  const std::string overviewPath = overview.GetPath(), spectrogramPath = spectrogram.GetPath();

  ASSERT_TRUE(doc.OnOpenDocument(b));
  EXPECT_TRUE(overview.HasBuildThread()) << "a's overview is not b's";
  ASSERT_TRUE(DocTest::WaitForCaches(doc));
  EXPECT_EQ(overview.GetPath(), overviewPath);
  EXPECT_EQ(spectrogram.GetPath(), spectrogramPath);
  const auto ofB = pictures();
  EXPECT_NE(ofB.first, ofA.first);
  EXPECT_NE(ofB.second, ofA.second);
  // The same halves, the same pictures.
  EXPECT_EQ(ofB.first.substr(0, ofB.first.size() / 4), ofA.first.substr(0, ofA.first.size() / 4));

  ASSERT_TRUE(doc.OnOpenDocument(b));
  EXPECT_FALSE(overview.HasBuildThread()) << "b's own overview is found again";
  EXPECT_FALSE(spectrogram.IsBuilding()) << "b's own spectrogram is found again";
  EXPECT_EQ(pictures(), ofB);
  EXPECT_TRUE(log.texts.empty());
}

// A cache folder that cannot be used does not close the recording: the
// caches go to the private temporary folder, and the user hears once which
// folder failed and why.
TEST(VuruzeDoc, AnUnusableCacheFolderIsNamedOnceAndTheRecordingStaysOpen) {
  DocTest::ScratchDoc doc;
  DocTest::MessageLog log;
  const auto blocked = doc.scratch / "blocked";
  ASSERT_TRUE(DocTest::InsidePictures(doc).m_spectrogram.GetCache().SetCacheFolder(blocked.string()));
  std::filesystem::remove(blocked);
  VadTest::WriteFile(blocked, "a file where the folder was");
  const std::string path = (doc.scratch / "take.wav").string();
  VadTest::WriteFile(path, Recording(1, 16000, 16, 1600));
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(doc.OnOpenDocument(path));
    ASSERT_TRUE(DocTest::WaitForCaches(doc));
    EXPECT_FALSE(doc.GetPictures().GetSpectrogram().GetCache().HasFailed());
    EXPECT_TRUE(doc.GetPictures().GetSpectrogram().GetCache().HasData());
    EXPECT_EQ(doc.GetPictures().GetSpectrogram().GetCache().GetPath().rfind(WideUse::GetTempFolder() + "SVCache/", 0),
              0u);
  }
  ASSERT_EQ(log.texts.size(), 1u) << "once";
  EXPECT_EQ(log.texts[0].rfind(CVuruzeDoc::kCacheFolderFallback, 0), 0u);
  EXPECT_NE(log.texts[0].find(blocked.string() + ": File exists"), std::string::npos) << log.texts[0];
}
