/*
 * Tests how text label files (start, end and label on each line) are read into marks of a RIFF
 * WAVE model. ParseLabelFileText turns the text into frame-and-label entries and fills a
 * CLabelFileReport with the line numbers of each kind of trouble; the report's Describe builds the
 * message shown from them. ReadLabelFileInto applies a file to a model, and KeepOwnMarks then
 * moves read marks back to the recording's own frames and brings back its unlabelled marks. The
 * last tests find a format by its extension, build the side label file's path, and send marks
 * through every format's writer and reader.
 */
#include "document/label_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_reader.h"

namespace {

using Entries = std::vector<CLabelFileEntry>;

// Every case reads at 16 kHz into a recording of 32000 frames, so a start of 0.5 s lands on frame
// 8000 and any start past 2 s lands on frame 32000, the last position a mark may take.
TEST(LabelFile, ParsesLinesIntoMarksAtTheirStartTimes) {
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
    // Line numbers count from 1, and a line holding only CR LF still counts as a line.
    std::vector<std::size_t> badLines = {};
  };
  // A label of 300 bytes comes back whole.
  const std::string longLabel(300, 'x');
  // Worked numbers: 0.00009 s is 1.44 frames and gives frame 1, so times are cut down, not
  // rounded; -3 s goes to 0 and 100 s to 32000. Without tabs, runs of spaces split start from end
  // and end from label, yet a label that is empty after the spaces leaves its line bad, while with
  // tabs an empty label reads.
  const std::vector<Case> cases = {
      {"one line", "0.5\t0.7\tsil\r\n", {{8000, "sil"}}},
      {"the whole label, spaces and all", "0.5\t0.7\ttwo words \r\n", {{8000, "two words "}}},
      {"a label of any length", "0.5\t1\t" + longLabel + "\r\n", {{8000, longLabel}}},
      {"tabs past the second are the label's", "0\t1\ta\tb\n", {{0, "a\tb"}}},
      {"an empty label", "0.5\t0.7\t\r\n", {{8000, ""}}},
      {"spaces separate fields without tabs", "0.25 0.5  a b\n", {{4000, "a b"}}},
      {"spaces around the times", " 0.25 \t 0.5\ta\n", {{4000, "a"}}},
      {"a last line without a line feed", "0.1\t0.2\ta\n0.2\t0.3\tb", {{1600, "a"}, {3200, "b"}}},
      {"CP932 labels keep their bytes", "0\t1\t\x83\x5C\x82\xA0\n", {{0, "\x83\x5C\x82\xA0"}}},
      {"times are truncated to frames", "0.00009\t0\ta\n", {{1, "a"}}},
      {"negative times go to the start", "-3\t0\ta\n", {{0, "a"}}},
      {"times past the end go to the end", "100\t200\ta\n", {{32000, "a"}}},
      // Every line that is not start, end and label is told by its number.
      {"an empty line", "0.1\t0.2\ta\n\r\n0.3\t0.4\tc\n", {{1600, "a"}, {4800, "c"}}, {2}},
      {"a start that is no number", "abc\t1\ta\nnan\t1\tb\n0\t1\tc", {{0, "c"}}, {1, 2}},
      {"an end that is no number", "0\tend\ta\n", {}, {1}},
      {"the start only, or no label field", "0.5\n0.5\t0.7\n0.5 0.7\n0.5 0.7 \n", {}, {1, 2, 3, 4}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLabelFileReport report;
    EXPECT_EQ(ParseLabelFileText(c.text, 16000, 32000, &report), c.entries);
    EXPECT_EQ(report.bad.numbers, c.badLines);
    // No case comes near the limit on lines, so no line is past it.
    EXPECT_EQ(report.firstLineOverLimit, 0u);
  }
}

// Labels are stored as CP932 bytes whatever the file's encoding: UTF-8 text is converted, CP932
// text is kept as it is, and a UTF-8 byte-order mark makes the file read as UTF-8. Each list holds
// 1-based line numbers: bad for lines not of the form, unstorable for characters CP932 lacks,
// undecodable for bytes that are no text of the chosen encoding.
TEST(LabelFile, ReadsUtf8OrCp932AsTheBytesAre) {
  const std::string bom = "\xEF\xBB\xBF";
  // An emoji has no CP932 form, so its line is unstorable.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // The CP932 bytes expected for a UTF-8 label of these characters.
  const std::string cp932 = Platform::Utf8ToCp932("あいう");
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
    std::vector<std::size_t> bad = {};
    std::vector<std::size_t> unstorable = {};
    std::vector<std::size_t> undecodable = {};
  };
  // A NUL byte makes its line bad rather than undecodable, and CR, LF and CR LF each end a line.
  const std::vector<Case> cases = {
      {"UTF-8", "0\t1\tあいう\n1\t2\t音声\n", {{0, cp932}, {16000, Platform::Utf8ToCp932("音声")}}},
      {"UTF-8 after a byte-order mark", bom + "0.5\t0.7\tsil\r\n0.7\t1\tあ\r\n",
       {{8000, "sil"}, {11200, Platform::Utf8ToCp932("あ")}}},
      {"ASCII after a byte-order mark", bom + "0.5\t0.7\tsil\n", {{8000, "sil"}}},
      {"CP932", "0\t1\t" + cp932 + "\n", {{0, cp932}}},
      {"a character CP932 cannot hold leaves its line out", "0\t1\ta" + emoji + "\n1\t2\tあ\n",
       {{16000, Platform::Utf8ToCp932("あ")}}, {}, {1}},
      {"CP932 bytes after a byte-order mark do not read", bom + "0\t1\t" + cp932 + "\n1\t2\tb\n", {{16000, "b"}}, {},
       {}, {1}},
      {"a NUL does not read", std::string("0\t1\ta\0b\n1\t2\tc\n", 14), {{16000, "c"}}, {1}},
      {"CR alone ends a line", "0\t1\ta\r1\t2\tb\r", {{0, "a"}, {16000, "b"}}},
      {"every kind of line end", "0\t1\ta\r\n1\t1.5\tb\r1.5\t2\tc\n", {{0, "a"}, {16000, "b"}, {24000, "c"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLabelFileReport report;
    EXPECT_EQ(ParseLabelFileText(c.text, 16000, 32000, &report), c.entries);
    EXPECT_EQ(report.bad.numbers, c.bad);
    EXPECT_EQ(report.unstorable.numbers, c.unstorable);
    EXPECT_EQ(report.undecodable.numbers, c.undecodable);
    // Only the unstorable case checks the character kept for the message, which Describe quotes
    // between corner brackets.
    if (!c.unstorable.empty()) {
      EXPECT_EQ(report.firstUnstorable, emoji);
      EXPECT_NE(report.Describe().find("「" + emoji + "」"), std::string::npos) << report.Describe();
    }
  }
}

// A line that is no text in the encoding its file is read in is named and
// left out, never stored as bytes that show as other characters: in a file
// read as CP932, bytes CP932 lacks, a lead byte without its second byte,
// and a UTF-8 line (which may pass for CP932 bytes, as other characters).
TEST(LabelFile, LeavesOutLinesThatAreNoTextOfTheFilesEncoding) {
  // Two CP932 kanji; the same characters written in UTF-8 make the other line of the first two
  // cases.
  const std::string cp932 = Platform::Utf8ToCp932("音声");
  struct Case {
    const char* name;
    std::string text;
    Entries entries;
    std::vector<std::size_t> undecodable;
  };
  // One encoding serves the whole file: once a line is CP932, a UTF-8 line is undecodable whether
  // it comes before or after. 0x80, 0xA0 and 0xFD have no CP932 character, 0x82 is a lead byte
  // that needs a second byte (a tab does not serve), and 0xB1 alone is a half-width katakana.
  const std::vector<Case> cases = {
      {"a UTF-8 line beside a CP932 one", "0\t1\t" + cp932 + "\n1\t2\t音声\n", {{0, cp932}}, {2}},
      {"a UTF-8 line first", "0\t1\tあいう\n1\t2\t" + cp932 + "\n", {{16000, cp932}}, {1}},
      {"0x80", "0\t1\ta\x80\n1\t2\tb\n", {{16000, "b"}}, {1}},
      {"0xA0", "0\t1\ta\n1\t2\t\xA0\n", {{0, "a"}}, {2}},
      {"0xFD", "0\t1\t\xFD\n1\t2\tb\n", {{16000, "b"}}, {1}},
      {"a lone lead byte", "0\t1\ta\x82\n1\t2\t" + cp932 + "\n", {{16000, cp932}}, {1}},
      {"a lead byte before a tab", "0\t1\t\x82\tb\n1\t2\tc\n", {{16000, "c"}}, {1}},
      {"half-width katakana and CP932 read", "0\t1\t\xB1\n1\t2\t" + cp932 + "\n", {{0, "\xB1"}, {16000, cp932}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLabelFileReport report;
    EXPECT_EQ(ParseLabelFileText(c.text, 16000, 32000, &report), c.entries);
    EXPECT_EQ(report.undecodable.numbers, c.undecodable);
    EXPECT_TRUE(report.bad.numbers.empty());
    // Undecodable lines count as left out, and no case here has bad lines, so LeftOut is true
    // exactly when some line is named.
    EXPECT_EQ(report.LeftOut(), !c.undecodable.empty());
    if (!c.undecodable.empty()) {
      // The message names the first undecodable line and the encoding the file was read in.
      EXPECT_EQ(report.Describe(), "ラベルファイルの " + std::to_string(c.undecodable[0]) +
                                       " 行目 は ファイルの文字コード (Shift_JIS (CP932)) で読めないバイトを含むか、"
                                       "ほかの行と文字コードが異なるため、読み込みませんでした。");
    }
  }
}

// At 16 kHz with 48000 frames (3 s): a start outside the recording is clamped, marks that share a
// frame are spread to free frames beside it, and a line whose end differs from the start of the
// next label in time order is told in endMoved. Ends are compared after clamping and before
// spreading, and in these cases the latest label's end is never told.
TEST(LabelFile, GivesEveryLineAFrameOfItsOwnAndTellsWhatItMoved) {
  using Lines = std::vector<std::size_t>;
  struct Case {
    const char* name;
    std::string text;
    std::int64_t frameCount;
    Entries entries;
    Lines clamped = {};
    Lines movedApart = {};
    Lines endMoved = {};
  };
  const std::vector<Case> cases = {
      {"two labels on one start", "0.1\t0.2\ta\n0.2\t0.2\tsp\n0.2\t0.4\tb\n", 48000,
       {{1600, "a"}, {3200, "sp"}, {3201, "b"}}, {}, {3}},
      {"and an overlap", "0.5\t0.6\tx\n0.5\t0.7\ty\n", 48000, {{8000, "x"}, {8001, "y"}}, {}, {2}, {1}},
      {"several past the end", "99\t100\tp\n100\t101\tq\n3\t4\tr\n", 48000,
       {{47998, "p"}, {47999, "q"}, {48000, "r"}}, {1, 2}, {1, 2}},
      {"a start before the recording", "-3\t0.1\ta\n0.1\t0.2\tb\n", 48000, {{0, "a"}, {1600, "b"}}, {1}},
      {"a gap", "0.1\t0.2\ta\n1.0\t1.5\tb\n", 48000, {{1600, "a"}, {16000, "b"}}, {}, {}, {1}},
      {"a gap between lines out of order", "1.0\t1.5\tb\n0.1\t0.2\ta\n", 48000, {{16000, "b"}, {1600, "a"}},
       {}, {}, {2}},
      {"an overlap", "0.1\t0.5\ta\n0.3\t0.6\tb\n", 48000, {{1600, "a"}, {4800, "b"}}, {}, {}, {1}},
      // As the export writes them: the last label ends past the recording.
      {"nothing to tell", "0.000000\t1.002500\ta\r\n1.002500\t3.002500\tb\r\n", 48000,
       {{0, "a"}, {16040, "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLabelFileReport report;
    EXPECT_EQ(ParseLabelFileText(c.text, 16000, c.frameCount, &report), c.entries);
    EXPECT_EQ(report.clamped.numbers, c.clamped);
    EXPECT_EQ(report.movedApart.numbers, c.movedApart);
    EXPECT_EQ(report.endMoved.numbers, c.endMoved);
    EXPECT_FALSE(report.LeftOut());
    // Any is true when some line was clamped, moved apart or had its end moved.
    EXPECT_EQ(report.Any(), !(c.clamped.empty() && c.movedApart.empty() && c.endMoved.empty()));
  }
  // One message names every line of every kind.
  CLabelFileReport report;
  ParseLabelFileText("-1\t0.1\ta\n0.1\t0.2\tb\n0.1\t0.3\tc\n1\t2\td\n", 16000, 48000, &report);
  // Each kind of trouble gets one message line, in this order.
  EXPECT_EQ(report.Describe(),
            "ラベルファイルの 1 行目 は開始時刻が録音の範囲外のため、録音の先頭か末尾に置きました。\n"
            "ラベルファイルの 3 行目 は開始位置が他の行と同じになるため、すぐ隣の空いている位置に置きました。\n"
            "ラベルファイルの 2, 3 行目 は終了時刻が次のラベルの開始時刻と異なるため、"
            "次のラベルの開始位置までをそのラベルとしました。");

  // More lines than frames: none is read rather than two on one frame.
  const Entries none = ParseLabelFileText("0\t0\ta\n0\t0\tb\n0\t0\tc\n", 16000, 1, &report);
  // A recording of one frame offers frames 0 and 1, so two labels fit and three do not; crowded
  // counts the 3 lines.
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(report.crowded, 3u);
  EXPECT_TRUE(report.LeftOut());
  // Without a report the parse still spreads the two labels over the two frames.
  EXPECT_EQ(ParseLabelFileText("0\t0\ta\n0\t0\tb\n", 16000, 1), (Entries{{0, "a"}, {1, "b"}}));
}

TEST(LabelFile, TellsTheLinesItLeavesOut) {
  std::string text;
  // The labels that read follow each other, leaving nothing else to tell.
  for (int line = 1; line <= 14; ++line)
    text += line % 2 ? std::to_string(line * 0.1) + "\t" + std::to_string((line + 2) * 0.1) + "\ta\n" : "bad\n";
  // Odd lines run from line * 0.1 s to (line + 2) * 0.1 s, so each readable line ends where the
  // next one starts; even lines are "bad".
  CLabelFileReport skips;
  EXPECT_EQ(ParseLabelFileText(text, 16000, 32000, &skips).size(), 7u);
  EXPECT_EQ(skips.bad.numbers.size(), 7u);
  // All seven bad line numbers fit in the message.
  EXPECT_EQ(skips.Describe(),
            "ラベルファイルの 2, 4, 6, 8, 10, 12, 14 行目 は「開始時刻 タブ 終了時刻 タブ ラベル」の形になっていないため、"
            "読み込みませんでした。");
  text.clear();
  for (int line = 1; line <= 12; ++line) text += "x\n";
  ParseLabelFileText(text, 16000, 32000, &skips);
  // 12 and not 19: the report reused here holds only this parse's lines.
  EXPECT_EQ(skips.bad.numbers.size(), 12u);
  // Only the first ten numbers are listed, and the rest are counted.
  EXPECT_NE(skips.Describe().find("の 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 行目 (ほか 2 行) は「"), std::string::npos)
      << skips.Describe();
  // A report that no parse has filled tells nothing.
  EXPECT_FALSE(CLabelFileReport().Any());
}

TEST(LabelFile, ReadsNoMoreLinesThanARecordingHoldsMarksAndSaysSo) {
  std::string text;
  text.reserve((kMaxMarks + 5) * 8);
  for (std::size_t line = 0; line < kMaxMarks + 5; ++line) text += "0\t0\ta\n";
  CLabelFileReport skips;
  // Long enough for every line to have a frame of its own.
  const Entries entries = ParseLabelFileText(text, 16000, 2 * kMaxMarks, &skips);
  EXPECT_EQ(entries.size(), kMaxMarks);
  // firstLineOverLimit is the 1-based number of the first line not read, here kMaxMarks + 1.
  EXPECT_EQ(skips.firstLineOverLimit, kMaxMarks + 1);
  EXPECT_TRUE(skips.Any());
  EXPECT_NE(skips.Describe().find(std::to_string(kMaxMarks + 1) + " 行目から後は読み込みませんでした"),
            std::string::npos);
}

// The recording holds one cue (id 7 at frame 3) with a label and a note in an adtl list; reading
// the label file replaces all of them.
TEST(LabelFile, ReadingReplacesEveryMarkAndAssociatedRecord) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  const std::string notes = VadTest::List(
      "adtl", VadTest::Chunk("labl", VadTest::LabelBody(1, "old")) + VadTest::Chunk("note", VadTest::LabelBody(1, "n")));
  VadTest::WriteFile(wav, VadTest::Riff(VadTest::Chunk("fmt ", VadTest::FormatBody(1, 16000, 16)) +
                                        VadTest::Chunk("data", std::string(2000, '\0')) +
                                        VadTest::Chunk("cue ", VadTest::CueBody({{.id = 7, .sampleOffset = 3}})) +
                                        notes));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(wav);
  const std::string lab = (folder / "a.lab").string();
  VadTest::WriteFile(lab, "0.01\t0.02\tp\n0.02\t0.03\tq\n");
  ASSERT_TRUE(ReadLabelFileInto(model, lab));
  ASSERT_EQ(model.cue.GetCount(), 2);
  EXPECT_TRUE(model.cue.present);
  // Ids restart at 1 in line order, and 0.01 s at 16 kHz gives frame 160.
  EXPECT_EQ(model.cue.points[0].id, 1u);
  EXPECT_EQ(model.cue.points[0].dwSampleOffset, 160u);
  EXPECT_EQ(model.cue.points[1].id, 2u);
  EXPECT_EQ(model.cue.points[1].dwSampleOffset, 320u);
  EXPECT_TRUE(model.cue.points[1].present);
  ASSERT_EQ(model.adtl.labels.size(), 2u);
  EXPECT_EQ(model.adtl.labels[1].cueId, 2u);
  EXPECT_EQ(model.adtl.labels[1].text, "q");
  EXPECT_TRUE(model.adtl.hasLabels);
  // The notes of the old marks go with them.
  EXPECT_TRUE(model.adtl.notes.empty());
}

TEST(LabelFile, AnEmptyUnreadableOrMissingFileIsAFailedReadThatChangesNothing) {
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  // One mark at frame 5 labelled "keep", which every failed read must leave in place.
  VadTest::WriteFile(wav, DocTest::Recording(1, 16000, 16, 1000, {{5, "keep"}}));
  RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(wav);
  // Taken before any read, to compare with once all the failed reads are done.
  const RiffWave::CRiffWaveModel before = model;
  const std::string empty = (folder / "empty.lab").string();
  VadTest::WriteFile(empty, "");
  EXPECT_FALSE(ReadLabelFileInto(model, empty));
  // A file with no line that reads, a recording or a picture chosen by mistake.
  const std::string garbage = (folder / "garbage.lab").string();
  // The first line holds NUL bytes and the second is empty, so both are bad and nothing reads.
  VadTest::WriteFile(garbage, std::string("RIFF\0\0\0\0WAVE\n\n", 14));
  CLabelFileReport skips;
  EXPECT_FALSE(ReadLabelFileInto(model, garbage, &skips));
  EXPECT_EQ(skips.bad.numbers, (std::vector<std::size_t>{1, 2}));
  EXPECT_FALSE(ReadLabelFileInto(model, (folder / "missing.lab").string()));
  // A folder's path does not read as a label file.
  EXPECT_FALSE(ReadLabelFileInto(model, folder.Path().string()));
  EXPECT_EQ(model, before);
}

// A 16 kHz model of 3 s with `marks` (no label record for an empty label).
RiffWave::CRiffWaveModel ModelWithMarks(const std::vector<DocTest::Mark>& marks) {
  // Mono 16-bit PCM at 16 kHz: 48000 frames of two-byte blocks make the 3 s.
  RiffWave::CRiffWaveModel model;
  model.format.wFormatTag = 1;
  model.format.nSamplesPerSec = 16000;
  model.format.nBlockAlign = 2;
  model.data.size = 48000 * 2;
  std::uint32_t id = 0;
  for (const DocTest::Mark& mark : marks) {
    RiffWave::CCuePoint point;
    // Ids run from 1 in the order of `marks`.
    point.id = ++id;
    point.dwSampleOffset = mark.offset;
    model.cue.points.push_back(point);
    if (!mark.label.empty()) model.adtl.labels.emplace_back(id, mark.label);
  }
  return model;
}

// "frame:label" of every mark, in frame order.
std::vector<std::string> MarkTexts(const RiffWave::CRiffWaveModel& model) {
  std::vector<std::string> marks;
  for (const RiffWave::CCuePoint& point : model.cue.points) {
    // FindLabel gives a negative index for a mark with no label record, shown as an empty text.
    const int label = model.adtl.FindLabel(point.id);
    marks.push_back(std::to_string(point.dwSampleOffset) + ":" +
                    (label < 0 ? "" : model.adtl.labels[static_cast<std::size_t>(label)].text));
  }
  std::sort(marks.begin(), marks.end(), [](const std::string& a, const std::string& b) {
    // stoul stops at the colon, so frames compare as numbers; compared as strings, 12000 would
    // come before 3200.
    return std::stoul(a) < std::stoul(b);
  });
  return marks;
}

// Each case builds the recording's own marks and reads a label file into a copy. KeepOwnMarks then
// moves read marks back to own frames within half a 10 ms step (80 frames at 16 kHz) and brings
// back the unlabelled own marks.
TEST(LabelFile, TheSideLabelFileKeepsTheRecordingsOwnFramesAndUnlabelledMarks) {
  struct Case {
    const char* name;
    std::vector<DocTest::Mark> own;
    std::string file;  // empty: the export of `own`
    std::vector<std::string> marks;
  };
  // Worked: 0.505 s is frame 8080, 80 frames from own 8000, and snaps back; 0.5051 s is 8081.6,
  // cut to 8081, 81 frames away, and stays. When two own marks are near, the one with the same
  // label wins, and a labelled own mark that the file lacks is dropped.
  const std::vector<Case> cases = {
      // The export writes these at 0.2025, 0.2025 and 0.5025 s.
      {"the export's grid moves no mark", {{3200, "sp"}, {3201, "b"}, {8040, "a"}, {12000, ""}}, "",
       {"3200:sp", "3201:b", "8040:a", "12000:"}},
      {"half a step away", {{8000, "a"}}, "0.505\t1\ta\n", {"8000:a"}},
      {"more than half a step away", {{8000, "a"}}, "0.5051\t1\ta\n", {"8081:a"}},
      {"the mark with the same label first", {{8000, "a"}, {8050, "b"}}, "0.5\t1\tb\n", {"8050:b"}},
      {"no mark passes another", {{150, "x"}}, "0.00625\t0.009375\ty\n0.009375\t1\tx\n", {"100:y", "150:x"}},
      {"an unlabelled mark on a label's frame", {{8000, ""}, {9000, ""}}, "0.5\t1\tz\n", {"8000:z", "9000:"}},
      {"a new label", {{100, "a"}}, "1\t2\tn\n", {"16000:n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RiffWave::CRiffWaveModel own = ModelWithMarks(c.own);
    const std::string file = c.file.empty() ? CLabelExportContext(own, "x.wav").FormatLabelFile(16000) : c.file;
    RiffWave::CRiffWaveModel model = own;
    // The read replaces every mark, so KeepOwnMarks has only `own` to restore from.
    ReplaceMarksAndLabels(model, ParseLabelFileText(file, 16000, 48000));
    KeepOwnMarks(model, own);
    EXPECT_EQ(MarkTexts(model), c.marks);
  }
}

// Only the last extension counts, in any letter case; without a match FindLabelFileFormat gives
// null and GetLabelFileFormatOrFirst falls back to the first format.
TEST(LabelFile, AFormatIsFoundByItsExtensionInAnyCase) {
  const struct {
    const char* path;
    const char* extension;  // null: no format
  } cases[] = {
      {"/r/take.lab", ".lab"},  {"/r/take.LAB", ".lab"},   {"/r/take.Txt", ".txt"},
      {"/r.lab/take.wav", nullptr}, {"/r/take", nullptr}, {"/r/takelab", nullptr},
      {"/r/take.lab.wav", nullptr}, {"/r/take.labx", nullptr},
  };
  for (const auto& c : cases) {
    const LabelFileFormat* format = FindLabelFileFormat(c.path);
    if (c.extension == nullptr) {
      EXPECT_EQ(format, nullptr) << c.path;
      EXPECT_EQ(&GetLabelFileFormatOrFirst(c.path), &GetLabelFileFormats().front()) << c.path;
      continue;
    }
    ASSERT_NE(format, nullptr) << c.path;
    EXPECT_STREQ(format->extension, c.extension) << c.path;
    EXPECT_EQ(&GetLabelFileFormatOrFirst(c.path), format) << c.path;
  }
}

// The side path swaps the recording's last extension, in any case, for the first format's.
TEST(LabelFile, TheSideLabelFileTakesTheFirstFormatsExtension) {
  EXPECT_STREQ(GetLabelFileFormats().front().extension, ".lab");
  EXPECT_EQ(GetSideLabelFilePath("/r/take.wav"), "/r/take.lab");
  EXPECT_EQ(GetSideLabelFilePath("/r.d/take.WAV"), "/r.d/take.lab");
  EXPECT_EQ(GetSideLabelFilePath("/r/take.x.wav"), "/r/take.x.lab");
}

// What each format writes, its own reader reads back as the same marks.
TEST(LabelFile, EachFormatReadsWhatItWrites) {
  // A one-second recording with marks at 1100 and 9000; each format writes it, and the file is
  // read back into a fresh model whose marks are first emptied.
  VadTest::ScratchFolder folder;
  const std::string wav = (folder / "a.wav").string();
  VadTest::WriteFile(wav, DocTest::Recording(1, 16000, 16, 16000, {{1100, "a"}, {9000, "b"}}));
  const RiffWave::CRiffWaveModel written = RiffWave::ReadRiffWave(wav);
  for (const LabelFileFormat& format : GetLabelFileFormats()) {
    const std::string path = (folder / (std::string("marks") + format.extension)).string();
    const CLabelExportContext context(written, wav);
    // write is a pointer to a member function of CLabelExportContext, so it is called through the
    // context.
    ASSERT_TRUE((context.*format.write)(path, 16000, nullptr, std::nullopt, nullptr)) << format.extension;
    RiffWave::CRiffWaveModel read = RiffWave::ReadRiffWave(wav);
    // With the marks emptied first, only the read can bring them back.
    ReplaceMarksAndLabels(read, {});
    ASSERT_TRUE(format.read(read, path, nullptr)) << format.extension;
    ASSERT_EQ(read.cue.GetCount(), 2) << format.extension;
    // The file's times lie on its 10 ms grid.
    EXPECT_EQ(read.cue.points[0].dwSampleOffset, 1160u) << format.extension;
    EXPECT_EQ(read.adtl.labels[1].text, "b") << format.extension;
  }
}

}  // namespace
