// Recordings in states a user does not plan for: a save cut short and the
// file reached by another name, samples the file no longer holds, a file
// rewritten by another program, hard links, the extensible format, and
// places that cannot be used. None of them may end in a file that silently
// lacks what it held, or in a message that names the wrong cause.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/spectrogram_cache.h"
#include "audio/wave_overview.h"
#include "document/command_ids.h"
#include "document/conversion_folder.h"
#include "document/file_dialog.h"
#include "document/vuruze_doc.h"
#include "tests/document/document_test_support.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/event_pump.h"
#include "tests/support/process_io.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "wavefile/riff_wave_reader.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/journal/save_journal.h"

namespace {

namespace fs = std::filesystem;
using DocTest::Recording;
using Dialog::MessageBoxAnswer;
using Dialog::MessageBoxButtons;

// The body of the first chunk `code` at the top level of a WAVE file, read
// by hand; "" when there is none.
std::string ChunkBody(const std::string& bytes, const std::string& code) {
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t size = VadTest::Le32At(bytes, at + 4);
    if (bytes.compare(at, 4, code) == 0) return bytes.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

// "offset:label" of every mark of the file, as the program reads it.
std::vector<std::string> MarksIn(const std::string& path) {
  const RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& point : model.cue.points) {
    const int label = model.adtl.FindLabel(point.id);
    marks.push_back(std::to_string(point.dwSampleOffset) + ":" + (label >= 0 ? model.adtl.labels[label].text : ""));
  }
  return marks;
}

// cbSize 22, the valid bits, a channel mask, KSDATAFORMAT_SUBTYPE_PCM.
std::string PcmExtension(std::uint16_t bits, std::uint32_t mask) {
  return VadTest::Le16(22) + VadTest::Le16(bits) + VadTest::Le32(mask) +
         std::string("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
}

const std::string kNoDataChunk =
    "\n音声データ (dataチャンク) が見つかりません。保存が途中で中断されたファイルかもしれません。\n"
    "音声を読み取れないため、Waveファイルとして保存することはできません。";
const std::string kDataPastEnd =
    "\n音声データがファイルの終わりを越えています。ファイルが途中で切れているため、最後の部分の音声は読み取れません。";
const std::string kRiffPastEnd =
    "\nファイルがRIFFヘッダーの示す長さより短くなっています。ファイルが途中で切れているかもしれません。";
const std::string kNoSamples =
    "\n音声データ (dataチャンク) を読み取ることができなかったため、Waveファイルとして保存することはできません。"
    "\nマークとラベルをラベルファイルに書き出して残しますか?";
const std::string kChangedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって変更されたため、保存できません。"
    "元のファイルは変更されていません。\n名前を付けて保存しますか?";
const std::string kRewrittenOnDisk =
    "\nファイルが開かれた後に他のプログラムによって書き換えられ、音声データの位置または形式が変わったため、"
    "Waveファイルとして保存することはできません。\nマークとラベルをラベルファイルに書き出して残しますか?";
const std::string kSamplesChangedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって書き換えられました。このまま保存すると、"
    "書き換えられた後の音声データにマークとラベルを付けて保存します。\n"
    "「はい」: このまま保存します。\n「いいえ」: 保存せずに、マークとラベルをラベルファイルに書き出します。\n"
    "「キャンセル」: 保存しません。";
const std::string kLinkedTarget =
    "\nこのファイルには別の名前 (ハードリンク) があります。ファイル全体を新しく書き直すため、"
    "保存すると別の名前のほうは元の内容のまま残ります。\n保存しますか?";
const std::string kNoWorkingCopy =
    "\n16000Hz 16ビット モノラルの作業用コピーを作成できないため、開くことができません。\n"
    "一時フォルダ (TMPDIR) を確認して下さい。\n";

// What the open of a recording without samples says of the marks and
// labels it holds but does not show, after the path.
std::string NotShown(std::size_t marks, std::size_t labels) {
  const std::string counted = marks > 0 && labels > 0 ? "マーク " + std::to_string(marks) + " 個とラベル " +
                                                          std::to_string(labels) + " 個"
                              : marks > 0             ? "マーク " + std::to_string(marks) + " 個"
                                                      : "ラベル " + std::to_string(labels) + " 個";
  return "\n音声データがないため、このファイルにある" + counted +
         "を表示していません。\nこれらはファイルにそのまま残ります。ラベルの付いたマークは、"
         "ファイルにあるとおりにラベルファイルに書き出すことができます。";
}
const std::string kSideLabelFileNotRead =
    "\n音声データがないため、このラベルファイルは読み込みませんでした。ラベルの時刻に当たるフレームがありません。";
const std::string kNoLabelToExport =
    "\n音声データがなく、書き出すラベルもないため、ラベルファイルは書き出しませんでした。"
    "マークはファイルにそのまま残っています。";
// A label export refused at `rate` Hz, after the path.
std::string Untimed(const std::string& rate) {
  return "\nサンプリング周波数が " + rate +
         " Hz のため、ラベルの時刻を求めることができません。ラベルファイルは書き出しませんでした。";
}

class OddRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override { doc_.SetHost(&host_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Opens `path` as the application does and waits for the caches.
  bool Open(const std::string& path) {
    if (!doc_.OnOpenDocument(path)) return false;
    doc_.SetPathName(path, false);
    return DocTest::WaitForCaches(doc_);
  }
  bool Save(const std::string& path) {
    const bool saved = doc_.OnSaveDocument(path);
    return DocTest::WaitForCaches(doc_) && saved;
  }

  VadTest::ScratchFolder folder_;
  VadTest::ScopedEnv tmpdir_{"TMPDIR", folder_.Path().c_str()};
  DocTest::RecordingHost host_;
  DocTest::ScratchDoc doc_;
};

// An in-place save killed after it had written every record but the RIFF
// size, then the file moved under another name and opened by it: no file
// at the old name holds the samples, and the moved file is provably torn by
// that save, so it takes the journal and opens whole, and the user is told.
// Opened under a second hard link, the file is the journal's own under
// another name: it is rolled back all the same.
TEST_F(OddRecordingTest, ASaveCutShortIsRolledBackWhenTheFileIsOpenedUnderAnotherName) {
  const std::string path = Path("rec.wav");
  const std::string old = Recording(1, 16000, 16, 16000, {{1000, "a"}, {9000, "b"}});
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "moved" : "second hard link");
    VadTest::WriteFile(path, old);
    {
      RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
      RiffWave::CCuePoint point;
      point.present = true;
      point.id = 7;
      point.dwSampleOffset = 5000;
      model.cue.AddCuePoint(point);
      // Everything but the RIFF header's size reached the file: the moved
      // records lie beyond the RIFF chunk, where no reader finds them.
      WaveTest::CutInPlaceSaveShort(path, model, [](std::int64_t at) { return at < 4 || at >= 8; });
    }
    ASSERT_TRUE(fs::exists(Path(".rec.wav.vadjournal")));
    const std::string other = Path("moved.wav");
    if (moved) {
      fs::rename(path, other);
    } else {
      fs::create_hard_link(path, other);
    }
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(other));
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_NE(log.texts[0].find("取り消しました"), std::string::npos) << log.texts[0];
    EXPECT_EQ(doc_.GetWorkWave().GetFrameCount(), 16000);
    EXPECT_EQ(VadTest::ReadFile(other), old);
    EXPECT_FALSE(fs::exists(Path(".rec.wav.vadjournal")));
    doc_.AddMark(3000);
    ASSERT_TRUE(Save(other));
    EXPECT_EQ(ChunkBody(VadTest::ReadFile(other), "data"), ChunkBody(old, "data"));
    EXPECT_EQ(MarksIn(other), (std::vector<std::string>{"1000:a", "3000:", "9000:b"}));
    doc_.DeleteContents();
    fs::remove(path);
    fs::remove(other);
  }
}

// A file whose samples cannot all be read opens with a message that says
// so. One without any "data" chunk (a copy of a file a save left torn, say)
// is never saved as a WAVE file, which would drop whatever samples it still
// holds; the marks can be kept in a label file. A cut one saves what it
// holds.
TEST_F(OddRecordingTest, ARecordingWithoutAllItsSamplesSaysSoAndNoSaveLosesThem) {
  const std::string fmt = VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16));
  const std::string marks =
      VadTest::Chunk("cue ", VadTest::CueBody({{1, 1000}})) +
      VadTest::List("adtl", VadTest::Chunk("labl", VadTest::LabelBody(1, "a")));
  // The marks before the samples, so that a cut keeps them.
  const std::string whole = VadTest::Riff(fmt + marks + VadTest::Chunk("data", std::string(32000, '\x33')));
  std::string riffPastEnd = whole;
  riffPastEnd.replace(4, 4, VadTest::Le32(static_cast<std::uint32_t>(whole.size())));
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> opened;  // the messages at open, after the path
    bool saved;
  } cases[] = {
      {"whole", whole, {}, true},
      {"no data chunk", VadTest::Riff(fmt + marks), {kNoDataChunk, NotShown(1, 1)}, false},
      {"data cut short", whole.substr(0, 20000), {kDataPastEnd}, true},
      {"RIFF longer than the file", riffPastEnd, {kRiffPastEnd}, true},
  };
  const std::string path = Path("rec.wav");
  const std::string labels = Path("marks.lab");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, c.bytes);
    DocTest::MessageLog log(MessageBoxAnswer::Yes);
    ASSERT_TRUE(Open(path));
    std::vector<std::string> opened;
    for (const std::string& text : c.opened) opened.push_back(path + text);
    EXPECT_EQ(log.texts, opened);
    log.texts.clear();
    log.buttonKinds.clear();
    std::vector<std::string> asked;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
      asked.push_back(request.defaultExtension);
      return labels;
    });
    doc_.AddMark(0);
    EXPECT_EQ(Save(path), c.saved);
    EXPECT_EQ(doc_.IsModified(), !c.saved);
    if (c.saved) {
      EXPECT_EQ(log.texts, std::vector<std::string>{});
      // Every sample the file held is in the saved file.
      const std::string held = ChunkBody(c.bytes, "data");
      EXPECT_EQ(ChunkBody(VadTest::ReadFile(path), "data").substr(0, held.size()), held);
      EXPECT_EQ(MarksIn(path), (std::vector<std::string>{"0:", "1000:a"}));
    } else {
      ASSERT_FALSE(log.texts.empty());
      EXPECT_EQ(log.texts[0], path + kNoSamples);
      EXPECT_EQ(log.buttonKinds.back(), MessageBoxButtons::YesNo);
      EXPECT_EQ(VadTest::ReadFile(path), c.bytes);
      // Offered the label export instead, which holds the label the file
      // holds.
      EXPECT_EQ(asked, std::vector<std::string>{"lab"});
      EXPECT_EQ(VadTest::ReadFile(labels), "0.062500\t0.062500\ta\r\n");
    }
    doc_.DeleteContents();
    fs::remove(labels);
    fs::remove(Path("rec.lab"));
  }
}

// A recording without a "data" chunk shows no frame to put its marks on:
// the open counts those it does not show, with their labels. No save
// writes the file (Ctrl+S and Save As alike), so they stay in it; the
// label file offered instead holds them as the file has them, timed at
// the file's own rate, beside a label typed on the one frame shown (its
// cue id the file's first, yet each keeps its own label). With no label
// anywhere no empty file is written: that is told.
TEST_F(OddRecordingTest, ARecordingWithoutSamplesCountsItsMarksAndItsLabelFileHoldsThem) {
  const auto bytes = [](std::uint16_t channels, std::uint32_t rate, bool labelled) {
    const std::string labels = VadTest::Chunk("labl", VadTest::LabelBody(1, "a")) +
                               VadTest::Chunk("labl", VadTest::LabelBody(2, "b")) +
                               VadTest::Chunk("labl", VadTest::LabelBody(9, "orphan"));
    return VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(channels, rate, 16)) +
                         VadTest::Chunk("cue ", VadTest::CueBody({{1, 1000}, {2, 8000}, {4, 12000}})) +
                         (labelled ? VadTest::List("adtl", labels) : std::string()));
  };
  const struct {
    const char* name;
    std::string bytes;
    std::size_t labelsNotShown;
    std::string exported;  // "" when none is written
  } cases[] = {
      {"16 kHz mono", bytes(1, 16000, true), 3,
       "0.000000\t0.062500\tnew\r\n0.062500\t0.502500\ta\r\n0.502500\t0.752500\tb\r\n"},
      // Converted to be shown: the times are those of the file's 44.1 kHz.
      {"44.1 kHz stereo", bytes(2, 44100, true), 3,
       "0.000000\t0.022500\tnew\r\n0.022500\t0.182500\ta\r\n0.182500\t0.272500\tb\r\n"},
      {"no labels", bytes(1, 16000, false), 0, ""},
  };
  const std::string path = Path("rec.wav");
  const std::string labels = Path("rec.lab");
  const std::string other = Path("other.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, c.bytes);
    DocTest::MessageLog log(MessageBoxAnswer::Yes);
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(log.texts, (std::vector<std::string>{path + kNoDataChunk, path + NotShown(3, c.labelsNotShown)}));
    EXPECT_EQ(doc_.GetLeftOutAtOpen().cuePointsPastEnd, 3u);
    EXPECT_TRUE(doc_.GetLeftOutAtOpen().withoutSamples);
    EXPECT_EQ(doc_.GetWorkWave().cue.points.size(), 0u);
    if (!c.exported.empty()) {
      doc_.AddMark(0, true);
      ASSERT_TRUE(doc_.SetSelectedMarkLabel("new"));
      ASSERT_EQ(doc_.GetWorkWave().cue.points[0].id, 1u);
    }
    log.texts.clear();
    std::vector<std::string> asked;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
      asked.push_back(request.defaultExtension);
      return request.defaultExtension == "lab" ? labels : other;
    });
    EXPECT_FALSE(Save(path));
    ASSERT_FALSE(log.texts.empty());
    EXPECT_EQ(log.texts[0], path + kNoSamples);
    if (c.exported.empty()) {
      EXPECT_EQ(log.texts, (std::vector<std::string>{path + kNoSamples, path + kNoLabelToExport}));
      EXPECT_EQ(asked, std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(labels));
    } else {
      EXPECT_EQ(log.texts, std::vector<std::string>{path + kNoSamples});
      EXPECT_EQ(asked, std::vector<std::string>{"lab"});
      EXPECT_EQ(VadTest::ReadFile(labels), c.exported);
    }
    EXPECT_EQ(VadTest::ReadFile(path), c.bytes);
    EXPECT_EQ(doc_.IsModified(), !c.exported.empty());
    // A whole new file under another name is no more written than the
    // file itself: it would hold the marks shown and lose the others.
    log.texts.clear();
    log.answers = {MessageBoxAnswer::No};
    asked.clear();
    EXPECT_FALSE(doc_.OnFileSaveAs());
    EXPECT_EQ(log.texts, std::vector<std::string>{path + kNoSamples});
    EXPECT_EQ(asked, std::vector<std::string>{"wav"});
    EXPECT_FALSE(fs::exists(other));
    EXPECT_EQ(VadTest::ReadFile(path), c.bytes);
    doc_.DeleteContents();
    if (!c.exported.empty()) {
      // The label file written beside it has no frame to go to: a reopen
      // leaves it unread, says so, and the export holds what it did.
      fs::last_write_time(labels, fs::last_write_time(path) + std::chrono::seconds(60));
      log.texts.clear();
      ASSERT_TRUE(Open(path));
      EXPECT_EQ(log.texts, (std::vector<std::string>{labels + kSideLabelFileNotRead, path + kNoDataChunk,
                                                     path + NotShown(3, c.labelsNotShown)}));
      EXPECT_EQ(doc_.GetWorkWave().cue.points.size(), 0u);
      EXPECT_FALSE(doc_.IsModified());
      const std::string other = Path("again.lab");
      Dialog::CScopedSaveFileDialogFunction again([&](const Dialog::CSaveFileRequest&) { return other; });
      EXPECT_TRUE(doc_.OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr));
      // The file's own labels, as before without the one typed.
      EXPECT_EQ(VadTest::ReadFile(other), c.exported.substr(c.exported.find("\r\n") + 2));
      doc_.DeleteContents();
      fs::remove(other);
    }
    fs::remove(labels);
  }
  // Only a label without a mark is not shown: the count names no marks, and
  // the mark on frame 0 goes out with its label.
  const std::string zeroOnly = VadTest::Riff(
      VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) + VadTest::Chunk("cue ", VadTest::CueBody({{1, 0}})) +
      VadTest::List("adtl", VadTest::Chunk("labl", VadTest::LabelBody(1, "zero")) +
                                VadTest::Chunk("labl", VadTest::LabelBody(9, "orphan"))));
  VadTest::WriteFile(path, zeroOnly);
  DocTest::MessageLog log(MessageBoxAnswer::Yes);
  ASSERT_TRUE(Open(path));
  EXPECT_EQ(log.texts, (std::vector<std::string>{path + kNoDataChunk, path + NotShown(0, 1)}));
  EXPECT_EQ(doc_.GetWorkWave().cue.points.size(), 1u);
  Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest&) { return labels; });
  EXPECT_TRUE(doc_.OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr));
  EXPECT_EQ(VadTest::ReadFile(labels), "0.000000\t0.000000\tzero\r\n");
}

// Headers that lie about the samples they head: a data size past the end
// of the file (up to 2 GiB and more), at rates that need a working copy and
// at the working rate. Each goes the whole way of an open (working copy,
// both caches, the player): it shows the frames the file holds and says
// the data passes the end, and writes no more than a working copy and
// caches of those frames, never in proportion to the size declared.
TEST_F(OddRecordingTest, LyingDataSizesCostWhatTheFileHolds) {
  std::string samples;
  for (int i = 0; i < 48000; ++i) samples += VadTest::Le16(static_cast<std::uint16_t>((i % 200) * 100 - 10000));
  const auto held = static_cast<std::uint32_t>(samples.size());
  const std::uint32_t topBit = 0x80000000u + held;
  const struct {
    const char* name;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint16_t bits;
    std::uint32_t declared;
    std::int64_t workFrames;
    std::string opened;  // the message at open, after the path
  } cases[] = {
      {"16256 Hz, data size with its top bit set", 1, 16256, 16, topBit, 47244, kDataPastEnd},
      {"16000 Hz, data size with its top bit set", 1, 16000, 16, topBit, 48000, kDataPastEnd},
      {"16000 Hz, data size 0xFFFFFFFF", 1, 16000, 16, 0xFFFFFFFFu, 48000, kDataPastEnd},
      {"44100 Hz stereo, twice the samples", 2, 44100, 16, 2 * held, 8707, kDataPastEnd},
      {"8000 Hz 8-bit, data size 0xFFFFFFFE", 1, 8000, 8, 0xFFFFFFFEu, 192000, kDataPastEnd},
      {"16256 Hz, the true size", 1, 16256, 16, held, 47244, ""},
  };
  const std::string path = Path("rec.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fmt = VadTest::Chunk("fmt ", VadTest::FormatBody(c.channels, c.rate, c.bits));
    VadTest::WriteFile(path, VadTest::Riff(fmt + VadTest::Chunk("data", samples, c.declared)));
    DocTest::MessageLog log;
    const std::int64_t before = VadTest::WrittenBytes();
    ASSERT_GE(before, 0) << "no write count in /proc/self/io";
    ASSERT_TRUE(Open(path));
    const std::int64_t written = VadTest::WrittenBytes() - before;
    EXPECT_EQ(log.texts, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{path + c.opened});
    const std::int64_t frames = doc_.GetWorkWave().GetFrameCount();
    EXPECT_EQ(frames, c.workFrames);
    EXPECT_EQ(DocTest::Inside(doc_).m_fileWave.GetFrameCount(), held / (c.channels * c.bits / 8));
    EXPECT_EQ(doc_.GetPictures().GetWaveViewer().GetFrameCount(), frames);
    EXPECT_EQ(doc_.GetPictures().GetSpectrogram().GetCache().GetFrameCount(), frames);
    EXPECT_EQ(DocTest::InsidePlayback(doc_).m_player.GetFrameCount(), frames);
    // The working copy and both caches of the frames held, and room for
    // their headers.
    const std::int64_t copy = c.rate == 16000 ? 0 : 2 * frames;
    const std::int64_t bound = copy + Wave::GetCacheFileSize(frames, 1) +
                               Wave::GetSpectrogramCacheFileSize(frames, 1, DocTest::Inside(doc_).m_fftSize) +
                               16 * 1024;
    EXPECT_LE(written, bound);
    doc_.DeleteContents();
    EXPECT_EQ(doc_.Copies(), std::vector<std::string>{});
  }
}

// Another program writes a new file over the open one (same inode). Ctrl+S
// rightly offers Save As; the samples to copy are then looked for again:
// moved or in another format they are not copied from where they were.
// Where they still lie, they are the other program's: Save As says so
// first, and saves them with the marks, exports the labels, or does
// nothing, as the user chooses.
TEST_F(OddRecordingTest, SaveAsAfterARewriteOnDiskCopiesNoSamplesFromWhereTheyNoLongerAre) {
  const std::string path = Path("rec.wav");
  const std::string other = Path("other.wav");
  const std::string labels = Path("marks.lab");
  const std::string info = VadTest::List("INFO", VadTest::Chunk("ICMT", std::string(132, 'c')));
  ASSERT_EQ(info.size(), 152u);
  const auto take = [](std::uint32_t rate, char fill, const std::string& before, std::size_t bytes = 32000) {
    return VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, rate, 16)) + before +
                         VadTest::Chunk("data", std::string(bytes, fill)));
  };
  const std::string opened = take(16000, '\x11', info);
  const struct {
    const char* name;
    std::string rewritten;
    bool sameLayout;
    // The answer to the question whether the other program's samples go.
    MessageBoxAnswer samplesAnswer = MessageBoxAnswer::Yes;
  } cases[] = {
      // As long as the file was: copied from where the samples lay, the
      // other program's samples would come out shifted by 76 frames.
      {"header 152 bytes shorter", take(16000, '\x22', "", 32000 + 152), false},
      {"another rate", take(8000, '\x11', info), false},
      {"the same layout, other samples", take(16000, '\x22', info), true},
      {"the same layout, labels exported", take(16000, '\x22', info), true, MessageBoxAnswer::No},
      {"the same layout, cancelled", take(16000, '\x22', info), true, MessageBoxAnswer::Cancel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, opened);
    ASSERT_TRUE(Open(path));
    doc_.AddMark(4000);
    {
      const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, c.rewritten.data(), c.rewritten.size()), static_cast<ssize_t>(c.rewritten.size()));
      const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
      ::futimens(fd, later);
      ::close(fd);
    }
    std::vector<std::string> asked;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
      asked.push_back(request.defaultExtension);
      return request.defaultExtension == "lab" ? labels : other;
    });
    DocTest::MessageLog log(MessageBoxAnswer::Yes);
    log.answers = {MessageBoxAnswer::Yes, c.samplesAnswer};
    EXPECT_FALSE(Save(path));
    EXPECT_EQ(VadTest::ReadFile(path), c.rewritten);
    if (c.sameLayout) {
      EXPECT_EQ(log.texts, (std::vector<std::string>{path + kChangedOnDisk, path + kSamplesChangedOnDisk}));
      EXPECT_EQ(log.buttonKinds.back(), MessageBoxButtons::YesNoCancel);
    }
    if (c.sameLayout && c.samplesAnswer == MessageBoxAnswer::Yes) {
      EXPECT_EQ(ChunkBody(VadTest::ReadFile(other), "data"), ChunkBody(c.rewritten, "data"));
      EXPECT_EQ(MarksIn(other), std::vector<std::string>{"4000:"});
      EXPECT_FALSE(doc_.IsModified());
    } else if (c.sameLayout) {
      // Asked before anything was written: no Wave file, the labels only
      // when the user chose them.
      const bool exported = c.samplesAnswer == MessageBoxAnswer::No;
      EXPECT_EQ(asked, exported ? (std::vector<std::string>{"wav", "lab"}) : std::vector<std::string>{"wav"});
      EXPECT_FALSE(fs::exists(other));
      EXPECT_EQ(fs::exists(labels), exported);
      EXPECT_TRUE(doc_.IsModified());
    } else {
      EXPECT_EQ(log.texts, (std::vector<std::string>{path + kChangedOnDisk, path + kRewrittenOnDisk}));
      EXPECT_EQ(asked, (std::vector<std::string>{"wav", "lab"}));
      EXPECT_FALSE(fs::exists(other));
      EXPECT_TRUE(fs::exists(labels));
      EXPECT_TRUE(doc_.IsModified());
    }
    doc_.DeleteContents();
    for (const std::string& file : {other, labels, Path("other.lab"), Path("rec.lab")}) fs::remove(file);
  }
}

// A recording with a second hard link: the in-place save writes the file
// both names share. Where only a whole new file will do (bytes behind the
// RIFF chunk), the user is asked first, since the other name would keep the
// old contents.
TEST_F(OddRecordingTest, AHardLinkIsNotPartedFromTheRecordingWithoutAsking) {
  const std::string path = Path("rec.wav");
  const std::string link = Path("link.wav");
  const std::string recording = Recording(1, 16000, 16, 16000, {{1000, "a"}});
  const struct {
    const char* name;
    std::string trailing;
    MessageBoxAnswer answer;
    bool asked, saved, linkFollows;
  } cases[] = {
      {"in place", "", MessageBoxAnswer::No, false, true, true},
      {"whole file, No", "TAG and more", MessageBoxAnswer::No, true, false, false},
      {"whole file, Yes", "TAG and more", MessageBoxAnswer::Yes, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string old = recording + c.trailing;
    VadTest::WriteFile(path, old);
    fs::create_hard_link(path, link);
    ASSERT_TRUE(Open(path));
    doc_.AddMark(3000);
    DocTest::MessageLog log(c.answer);
    EXPECT_EQ(Save(path), c.saved);
    EXPECT_EQ(log.texts, c.asked ? std::vector<std::string>{path + kLinkedTarget} : std::vector<std::string>{});
    EXPECT_EQ(doc_.IsModified(), !c.saved);
    EXPECT_EQ(MarksIn(path), c.saved ? (std::vector<std::string>{"1000:a", "3000:"}) : std::vector<std::string>{"1000:a"});
    EXPECT_EQ(VadTest::ReadFile(link), c.linkFollows ? VadTest::ReadFile(path) : old);
    doc_.DeleteContents();
    fs::remove(link);
    fs::remove(Path("rec.lab"));
  }
}

// Recordings in the extensible format with the PCM sub-format open as PCM,
// converted when they are not in the working format, and a save writes
// their "fmt " chunk back as it was, beside their samples.
TEST_F(OddRecordingTest, ExtensiblePcmRecordingsOpenAndSaveWithTheirFormatKept) {
  const struct {
    const char* name;
    std::string bytes;
    std::int64_t markAt;       // a working frame
    std::string savedMark;     // where the file holds it
  } cases[] = {
      {"16-bit mono 16 kHz", Recording(1, 16000, 16, 16000, {{1000, "a"}}, 0xFFFE, PcmExtension(16, 4)), 8000,
       "8000:"},
      {"24-bit stereo 48 kHz", Recording(2, 48000, 24, 48000, {{3000, "a"}}, 0xFFFE, PcmExtension(24, 3)), 8000,
       "24000:"},
  };
  const std::string path = Path("rec.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, c.bytes);
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(doc_.GetWorkWave().GetFrameCount(), 16000);
    EXPECT_EQ(doc_.GetWorkWave().format.nChannels, 1);
    doc_.AddMark(c.markAt);
    ASSERT_TRUE(Save(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
    const std::string saved = VadTest::ReadFile(path);
    EXPECT_EQ(ChunkBody(saved, "fmt "), ChunkBody(c.bytes, "fmt "));
    EXPECT_EQ(ChunkBody(saved, "data"), ChunkBody(c.bytes, "data"));
    const std::vector<std::string> marks = MarksIn(path);
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_NE(std::find(marks.begin(), marks.end(), c.savedMark), marks.end()) << ::testing::PrintToString(marks);
    doc_.DeleteContents();
    fs::remove(Path("rec.lab"));
  }
}

// A few bytes after the last chunk, covered by the RIFF size (a chunk
// header cut short, as some tools leave it) or after the RIFF chunk: the
// recording opens without a word at any rate and channel count, and Ctrl+S
// writes a typed label where a reader finds it, in the file and in the side
// label file.
TEST_F(OddRecordingTest, StrayBytesAtTheEndNeitherStopAnOpenNorLoseASave) {
  const std::string path = Path("rec.wav");
  struct Case {
    std::string name, bytes;
  };
  std::vector<Case> cases;
  for (const int rate : {16000, 44100, 48000}) {
    const int channels = rate == 16000 ? 1 : 2;
    const std::string clean = Recording(channels, rate, 16, rate / 2);
    for (const std::string& stray : {std::string("L"), std::string("LIS"), std::string("LIST"), std::string(7, '\0')}) {
      for (const bool covered : {true, false}) {
        std::string bytes = clean + stray;
        const std::uint32_t riff = static_cast<std::uint32_t>(clean.size() - 8 + (covered ? stray.size() : 0));
        bytes.replace(4, 4, VadTest::Le32(riff));
        cases.push_back({std::to_string(rate) + " Hz, " + std::to_string(stray.size()) + " bytes " +
                             (covered ? "inside" : "after") + " the RIFF chunk",
                         bytes});
      }
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, c.bytes);
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
    doc_.AddMark(4000, true);
    ASSERT_TRUE(doc_.SetSelectedMarkLabel("typed"));
    ASSERT_TRUE(Save(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{});
    const std::vector<std::string> marks = MarksIn(path);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].substr(marks[0].find(':')), ":typed");
    EXPECT_NE(VadTest::ReadFile(Path("rec.lab")).find("\ttyped"), std::string::npos);
    doc_.DeleteContents();
    fs::remove(Path("rec.lab"));
  }
}

// A PCM recording whose "fmt " chunk holds 0 for a field every recording
// fills in: `field` is the field's offset in the chunk's body.
std::string WithZeroFormatField(std::string bytes, std::size_t field, std::size_t width) {
  constexpr std::size_t kFormatBody = 20;  // "RIFF" size "WAVE" "fmt " size
  return bytes.replace(kFormatBody + field, width, std::string(width, '\0'));
}
constexpr std::size_t kRateField = 4, kBlockAlignField = 12, kBitsField = 14;

const std::string kZeroRate = "fmt チャンクのサンプリング周波数が 0 です。";
const std::string kZeroBits = "fmt チャンクの量子化ビット数が 0 です。";
const std::string kZeroBlockAlign = "fmt チャンクのブロックサイズ (1フレームのバイト数) が 0 です。";
const std::string kCannotShowSamples =
    "この録音の音声は表示も再生もできません。マークとラベルはファイルにあるとおりに読み込み、"
    "保存してもそのまま残ります。";

// A header that gives 0 for the rate, the sample size or the frame size
// (block align) is told once, field by field, where the samples' layout is
// still plain from the rest of it; the marks stay where the file holds them
// (a frame size of 0 once put them all past an end of 0 and the save
// dropped them) and a save keeps them, the header and the samples.
TEST_F(OddRecordingTest, ZeroFormatFieldsAreToldAndNoMarkIsLost) {
  const std::vector<DocTest::Mark> marks = {{1000, "a"}, {9000, "b"}};
  const std::string mono = Recording(1, 16000, 16, 16000, marks);
  const std::string stereo = Recording(2, 44100, 16, 44100, marks);
  const struct {
    const char* name;
    std::string bytes;
    std::string opened;  // the message at open, after the path
  } cases[] = {
      {"sound", mono, ""},
      {"rate 0", WithZeroFormatField(mono, kRateField, 4), "\n" + kZeroRate + "\n" + kCannotShowSamples},
      {"bits 0", WithZeroFormatField(mono, kBitsField, 2),
       "\n" + kZeroBits + "\nサンプルの大きさは、ブロックサイズから求めて読み取りました。"},
      {"bits 0, 44100 Hz stereo", WithZeroFormatField(stereo, kBitsField, 2),
       "\n" + kZeroBits + "\nサンプルの大きさは、ブロックサイズから求めて読み取りました。"},
      {"rate and bits 0", WithZeroFormatField(WithZeroFormatField(mono, kRateField, 4), kBitsField, 2),
       "\n" + kZeroRate + "\n" + kZeroBits + "\n" + kCannotShowSamples},
      {"block align 0", WithZeroFormatField(mono, kBlockAlignField, 2),
       "\n" + kZeroBlockAlign + "\n1フレームのバイト数は、チャンネル数と量子化ビット数から求めました。\n" +
           kCannotShowSamples},
  };
  const std::string path = Path("rec.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, c.bytes);
    DocTest::MessageLog log;
    ASSERT_TRUE(Open(path));
    EXPECT_EQ(log.texts, c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{path + c.opened});
    EXPECT_EQ(doc_.GetWorkWave().GetFrameCount(), 16000);
    EXPECT_EQ(doc_.GetWorkWave().cue.points.size(), 2u);
    log.texts.clear();
    doc_.AddMark(3000);
    ASSERT_TRUE(Save(path));
    // Without a rate a label file would time every label 0: the one beside
    // the recording is not written, and the save says so.
    const bool zeroRate = c.opened.find(kZeroRate) != std::string::npos;
    EXPECT_EQ(log.texts, zeroRate ? std::vector<std::string>{Path("rec.lab") + Untimed("0")}
                                  : std::vector<std::string>{});
    EXPECT_EQ(fs::exists(Path("rec.lab")), !zeroRate);
    const std::string saved = VadTest::ReadFile(path);
    EXPECT_EQ(ChunkBody(saved, "fmt "), ChunkBody(c.bytes, "fmt "));
    EXPECT_EQ(ChunkBody(saved, "data"), ChunkBody(c.bytes, "data"));
    const std::vector<std::string> held = MarksIn(path);
    EXPECT_EQ(held.size(), 3u) << ::testing::PrintToString(held);
    for (const char* mark : {"1000:a", "9000:b"})
      EXPECT_NE(std::find(held.begin(), held.end(), mark), held.end()) << ::testing::PrintToString(held);
    // So is the label export the user asks for, before a name is asked.
    log.texts.clear();
    std::vector<std::string> asked;
    Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
      asked.push_back(request.defaultExtension);
      return Path("chosen.lab");
    });
    EXPECT_TRUE(doc_.OnCmdMsg(CommandId::ID_LABEL_EXPORT, 0, nullptr));
    EXPECT_EQ(log.texts, zeroRate ? std::vector<std::string>{path + Untimed("0")} : std::vector<std::string>{});
    EXPECT_EQ(asked, zeroRate ? std::vector<std::string>{} : std::vector<std::string>{"lab"});
    EXPECT_EQ(fs::exists(Path("chosen.lab")), !zeroRate);
    if (!zeroRate) {
      EXPECT_NE(VadTest::ReadFile(Path("chosen.lab")).find("\ta\r\n"), std::string::npos);
    }
    fs::remove(Path("chosen.lab"));
    doc_.DeleteContents();
    fs::remove(Path("rec.lab"));
  }
}

// Where nothing in the header gives the samples' layout, or the recording
// needs a working copy that such a header keeps from being made, the open
// is refused, naming the fields at 0, not the channels, and the file stays
// as it was.
TEST_F(OddRecordingTest, ZeroFormatFieldsThatHideTheSamplesRefuseTheOpenNamingThem) {
  const std::string mono = Recording(1, 16000, 16, 16000, {{1000, "a"}});
  const std::string stereo = Recording(2, 44100, 16, 4410, {{1000, "a"}});
  const std::string noWorkingCopy = "このため、16000Hz 16ビット モノラルの作業用コピーを作成できず、開くことができません。";
  const std::string checkTheFile = "\nファイルを確認して下さい。";
  const struct {
    const char* name;
    std::string bytes;
    std::string refused;  // after the path
  } cases[] = {
      {"block align and bits 0", WithZeroFormatField(WithZeroFormatField(mono, kBitsField, 2), kBlockAlignField, 2),
       "\n" + kZeroBits + "\n" + kZeroBlockAlign + "\n1フレームのバイト数がわからないため、開くことができません。" +
           checkTheFile},
      {"stereo, rate 0", WithZeroFormatField(stereo, kRateField, 4), "\n" + kZeroRate + "\n" + noWorkingCopy + checkTheFile},
      {"stereo, block align 0", WithZeroFormatField(stereo, kBlockAlignField, 2),
       "\n" + kZeroBlockAlign + "\n" + noWorkingCopy + checkTheFile},
  };
  const std::string path = Path("rec.wav");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VadTest::WriteFile(path, c.bytes);
    DocTest::MessageLog log;
    EXPECT_FALSE(doc_.OnOpenDocument(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{path + c.refused});
    EXPECT_EQ(VadTest::ReadFile(path), c.bytes);
    EXPECT_EQ(doc_.Copies(), std::vector<std::string>{});
  }
}

// Each of these once said something else than what had happened: a stereo
// recording that could not be converted was "not mono", a missing folder
// asked whether to save all the same, the Save As dialog started wherever
// the program had been started.
TEST_F(OddRecordingTest, MessagesSayWhatHappened) {
  const std::string path = Path("rec.wav");
  VadTest::WriteFile(path, Recording(2, 44100, 16, 4410));
  const std::string notAFolder = Path("plain");
  VadTest::WriteFile(notAFolder, "a file");
  const struct {
    const char* name;
    std::string parent;  // the conversion folder's parent
    std::string reason;
  } folders[] = {
      {"conversion folder under a file", notAFolder + "/VADConvert", notAFolder + ": Not a directory"},
      {"temporary folder unusable", "", "TMPDIR=" + notAFolder + ": Not a directory"},
  };
  for (const auto& f : folders) {
    SCOPED_TRACE(f.name);
    DocTest::ScratchDoc doc;
    CConversionFolder conversion(f.parent);
    doc.SetConversionFolder(conversion);
    VadTest::ScopedEnv tmpdir("TMPDIR", notAFolder.c_str());
    DocTest::MessageLog log;
    EXPECT_FALSE(doc.OnOpenDocument(path));
    EXPECT_EQ(log.texts, std::vector<std::string>{path + kNoWorkingCopy + f.reason});
  }

  VadTest::WriteFile(path, Recording(1, 16000, 16, 16000, {{1000, "a"}}));
  ASSERT_TRUE(Open(path));
  doc_.AddMark(3000);
  {
    DocTest::MessageLog log(MessageBoxAnswer::Yes);
    EXPECT_FALSE(Save(Path("missing/out.wav")));
    EXPECT_EQ(log.texts, std::vector<std::string>{Path("missing") + "\n保存先のフォルダが存在しません。"});
    EXPECT_EQ(log.buttonKinds, std::vector<MessageBoxButtons>{MessageBoxButtons::Ok});
    EXPECT_FALSE(fs::exists(Path("missing")));
  }
  {
    // A folder where the save would keep its journal: the journal takes a
    // stand-in name, the file stays in place, told once, and the folder is
    // left alone.
    fs::create_directory(Path(".rec.wav.vadjournal"));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    DocTest::MessageLog log;
    EXPECT_TRUE(Save(path));
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0].rfind(path + "\n保存の記録 (ジャーナル) の名前に、この保存で使うことも削除することもできない"
                                        "ファイルがあったため、記録は別の名前で作り、",
                                 0),
              0u)
        << log.texts[0];
    EXPECT_NE(log.texts[0].find("\n記録の名前にあるファイル: " + Path(".rec.wav.vadjournal") +
                                "\n代わりに使った記録の名前: " + Path(".rec.wav.vadjournal.1")),
              std::string::npos)
        << log.texts[0];
    EXPECT_EQ(MarksIn(path), (std::vector<std::string>{"1000:a", "3000:"}));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(fs::is_directory(Path(".rec.wav.vadjournal")));
    EXPECT_FALSE(fs::exists(Path(".rec.wav.vadjournal.1")));
    doc_.AddMark(4000);
    EXPECT_TRUE(Save(path));
    EXPECT_EQ(log.texts.size(), 1u) << "told again";
    EXPECT_EQ(MarksIn(path), (std::vector<std::string>{"1000:a", "3000:", "4000:"}));
  }
  std::vector<std::string> startedIn;
  Dialog::CScopedSaveFileDialogFunction dialog([&](const Dialog::CSaveFileRequest& request) {
    startedIn.push_back(request.initialFolder);
    return std::string();
  });
  EXPECT_FALSE(doc_.OnFileSaveAs());
  EXPECT_EQ(startedIn, std::vector<std::string>{folder_.Path().string() + "/"});
}

// A working copy that does not fit its folder (here a small in-memory file
// system, as the runtime folder is) is told as such, naming the folder, the
// room the copy needs and the room there: neither the recording's channels
// nor any other cause. Nothing of the copy stays, and the file is as it was.
TEST_F(OddRecordingTest, AWorkingCopyThatDoesNotFitItsFolderIsToldAsSuch) {
  const fs::path small = folder_ / "small";
  fs::create_directory(small);
  const std::string path = Path("stereo.wav");
  // 4 s at 44.1 kHz: a copy of 64,000 frames of 2 bytes and its header,
  // 128,044 bytes, in a folder of 64 KiB.
  const std::string bytes = Recording(2, 44100, 16, 4 * 44100, {{4410, "a"}});
  VadTest::WriteFile(path, bytes);
  int status = -1;
  const std::string failures = VadTest::RunInChild(
      [&]() -> std::string {
        if (!VadTest::EnterPrivateMounts() || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
          return "skip";
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(&results);
          CConversionFolder conversion(small.string() + "/" + CConversionFolder::kFolderName);
          doc_.SetConversionFolder(conversion);
          DocTest::MessageLog log;
          EXPECT_FALSE(doc_.OnOpenDocument(path));
          const std::string folder = conversion.GetFolder();
          EXPECT_FALSE(folder.empty());
          struct statvfs room {};
          EXPECT_EQ(::statvfs(folder.c_str(), &room), 0);
          const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
          EXPECT_EQ(log.texts, std::vector<std::string>{
                                   path + kNoWorkingCopy + WideUse::RemoveBackslash(folder) +
                                   ": 空き容量が足りないため、作業用コピーを置けませんでした。"
                                   "作業用コピーには約 125.1 KBの空き容量が必要です。空き容量は " +
                                   CVuruzeDoc::DescribeByteCount(free) + "です。"});
          for (const std::string& text : log.texts)
            EXPECT_EQ(text.find("モノラルではありません"), std::string::npos) << text;
          EXPECT_TRUE(fs::is_empty(folder)) << folder;
          EXPECT_EQ(VadTest::ReadFile(path), bytes);
          EXPECT_EQ(doc_.Copies(), std::vector<std::string>{});
          conversion.Delete();
        }
        std::string text;
        for (int i = 0; i < results.size(); ++i) text += results.GetTestPartResult(i).message() + std::string("\n");
        return text;
      },
      status);
  if (failures == "skip") GTEST_SKIP() << "needs a mount of its own";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures, "");
}

// Another user made the usual temporary folder first: a recording that needs
// a working copy opens all the same, its copy in a private folder of the
// user's own that the process's conversion folder lies in, and nothing goes
// into the taken folder.
TEST_F(OddRecordingTest, ARecordingNeedingAWorkingCopyOpensWhenTheTemporaryFolderIsTaken) {
  const fs::path tmp = folder_ / "tmp";
  const fs::path taken = tmp / ("VAD-" + std::to_string(::geteuid()));
  fs::create_directories(taken);
  if (::chown(taken.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a folder away";
  const std::string path = Path("stereo.wav");
  VadTest::WriteFile(path, Recording(2, 44100, 16, 44100, {{4410, "a"}}));
  int status = -1;
  const std::string failures = VadTest::RunInChild(
      [&]() -> std::string {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter reporter(&results);
          ::setenv("TMPDIR", tmp.c_str(), 1);
          ::unsetenv("XDG_RUNTIME_DIR");
          // As the process's own conversion folder is placed.
          const std::string temp = WideUse::GetTempFolder();
          CConversionFolder conversion(temp + CConversionFolder::kFolderName);
          doc_.SetConversionFolder(conversion);
          DocTest::MessageLog log;
          EXPECT_TRUE(Open(path));
          EXPECT_EQ(log.texts, std::vector<std::string>{});
          EXPECT_EQ(doc_.GetWorkWave().GetFrameCount(), 16000);
          EXPECT_EQ(doc_.GetWorkWave().format.nChannels, 1);
          std::vector<std::string> copies;
          for (const auto& entry : fs::recursive_directory_iterator(temp))
            if (entry.is_regular_file()) copies.push_back(entry.path().filename().string());
          EXPECT_EQ(copies, std::vector<std::string>{"!stereo.wav"});
          EXPECT_EQ(temp.rfind(taken.string() + "-", 0), 0u) << temp;
          doc_.DeleteContents();
          conversion.Delete();
        }
        std::string text;
        for (int i = 0; i < results.size(); ++i) text += results.GetTestPartResult(i).message() + std::string("\n");
        return text;
      },
      status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures, "");
  EXPECT_TRUE(fs::is_empty(taken));
}

}  // namespace

