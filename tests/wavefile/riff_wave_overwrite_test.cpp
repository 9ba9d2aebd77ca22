#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/riff_wave_chunk.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_overwrite.h"
#include "wavefile/riff_wave_reader.h"

namespace {

using namespace std::string_literals;
using RiffWave::CRiffWaveModel;
using RiffWave::RiffWaveError;
using VadTest::Chunk;
using VadTest::CuePointSpec;
using VadTest::Le32;
using VadTest::List;
using VadTest::Riff;
using WaveTest::At32;
using WaveTest::ErrorOf;

using Edit = std::function<void(CRiffWaveModel&)>;

std::string Zeros(std::size_t count) { return std::string(count, '\0'); }
std::string Filler(std::size_t bodyLength) { return Chunk("dumy", Zeros(bodyLength)); }

std::string Samples(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(0x41 + i % 26));
  return bytes;
}

std::vector<CuePointSpec> Points(int count) {
  std::vector<CuePointSpec> points;
  for (int i = 1; i <= count; ++i) points.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i * 3)});
  return points;
}

RiffWave::CCuePoint Point(std::uint32_t id) {
  RiffWave::CCuePoint point;
  point.present = true;
  point.id = id;
  point.dwSampleOffset = id * 3;
  return point;
}

// The pieces of the files below, as this system writes them.
const std::string kFormat = Chunk("fmt ", VadTest::FormatBody(1, 16000, 16));
const std::string kData = Chunk("data", Samples(11));  // odd: padded
const std::string kInfo = List("INFO", Chunk("INAM", "title"));
std::string Cue(int count) { return Chunk("cue ", VadTest::CueBody(Points(count))); }
std::string Voza(const std::string& comment) {
  return Chunk("voza", VadTest::VozaBody("2024/01/02", "03:04:05", comment));
}
std::string Labels(const std::string& first) {
  return List("adtl", Chunk("labl", VadTest::LabelBody(1, first)) + Chunk("labl", VadTest::LabelBody(2, "two")));
}
std::string Concat(const std::vector<std::string>& chunks) {
  std::string bytes;
  for (const std::string& chunk : chunks) bytes += chunk;
  return bytes;
}

// Reads the file, edits the model, and saves it in place.
struct InPlaceRun {
  CRiffWaveModel model;
  std::uint64_t predicted = 0;
  std::string after;
};

InPlaceRun SaveInPlace(const std::string& path, const Edit& edit) {
  InPlaceRun run;
  run.model = RiffWave::ReadRiffWave(path);
  edit(run.model);
  run.predicted = run.model.GetOverwriteSaveSize();
  WideUse::CFileStream stream;
  EXPECT_TRUE(stream.Open(path, "r+"));
  run.model.SaveOverwrite(stream);
  EXPECT_TRUE(stream.Close());
  run.after = VadTest::ReadFile(path);
  return run;
}

class InPlaceSave : public ::testing::Test {
 protected:
  WaveTest::ScopedTempDir temp_;
  VadTest::ScratchFolder folder_;
  std::string path_ = (folder_ / "take.wav").string();
};

// A file this system wrote, saved again unchanged: every chunk goes back
// into its own slot, with no filler, so the bytes stay as they were; and
// the heads the save leaves describe the file, so a second save too.
TEST_F(InPlaceSave, AnUnchangedModelLeavesTheFileByteIdentical) {
  const std::string rich = Riff(Concat({
      Chunk("fmt ", VadTest::FormatBody(2, 44100, 16, std::string("\0\0", 2))),
      kData,
      Cue(3),
      Chunk("plst", VadTest::PlaylistBody({{1, 100, 1}, {2, 50, 2}})),
      Voza("comment"),
      kInfo,
      Chunk("abcd", "odd b"),
      Filler(10),
      List("adtl", Concat({Chunk("labl", VadTest::LabelBody(1, "one")), Chunk("note", VadTest::LabelBody(2, "a note")),
                           Chunk("ltxt", VadTest::LtxtBody(1, 40, "rgn ", "text")),
                           Chunk("file", VadTest::FileBody(2, 0, "sub/name.bin\r\n", "embedded")),
                           Chunk("wxyz", "raw sub-chunk")})),
  }));
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"every kind of chunk", rich},
      {"format and data only", Riff(kFormat + Chunk("data", Samples(8)))},
  };
  for (const auto& file : files) {
    VadTest::WriteFile(path_, file.bytes);
    for (int round = 1; round <= 2; ++round) {
      CRiffWaveModel model = RiffWave::ReadRiffWave(path_);
      const std::uint64_t predicted = model.GetOverwriteSaveSize();
      WideUse::CFileStream stream;
      ASSERT_TRUE(stream.Open(path_, "r+"));
      EXPECT_EQ(ErrorOf([&] { model.SaveOverwrite(stream); }), std::nullopt) << file.name;
      ASSERT_TRUE(stream.Close());
      EXPECT_EQ(VadTest::ReadFile(path_), file.bytes) << file.name << ", round " << round;
      EXPECT_EQ(predicted, file.bytes.size() + file.bytes.size() % 2) << file.name;
    }
  }
}

// Each row: the file, the edit, and the file the in-place save must leave.
TEST_F(InPlaceSave, ChunksStayInTheirSlotsOrMoveBehindFillers) {
  const struct {
    const char* name;
    std::vector<std::string> before;
    Edit edit;
    std::vector<std::string> after;
  } cases[] = {
      {"a cue chunk that grows moves to the end; its slot becomes a filler",
       {kFormat, kData, Cue(2), Voza("c"), kInfo, Labels("one")},
       [](CRiffWaveModel& m) { m.cue.AddCuePoint(Point(3)); },
       {kFormat, kData, Filler(52), Voza("c"), kInfo, Labels("one"), Cue(3)}},
      {"a cue chunk that shrinks stays, followed by a filler",
       {kFormat, kData, Cue(5), Voza("c"), kInfo, Labels("one")},
       [](CRiffWaveModel& m) { m.cue.points.resize(2); },
       {kFormat, kData, Cue(2), Filler(64), Voza("c"), kInfo, Labels("one")}},
      {"24 bytes spare are enough for a filler",
       {kFormat, kData, Cue(2), Voza("c")},
       [](CRiffWaveModel& m) { m.cue.points.resize(1); },
       {kFormat, kData, Cue(1), Filler(16), Voza("c")}},
      {"4 bytes spare are not: the list moves and its whole slot is filled",
       {kFormat, kData, Cue(2), Labels("first-label")},
       [](CRiffWaveModel& m) { m.adtl.labels[0].text = "first-l"; },
       {kFormat, kData, Cue(2), Filler(44), Labels("first-l")}},
      {"the own chunk is rewritten in its slot",
       {kFormat, kData, Cue(2), Voza("old comment"), kInfo},
       [](CRiffWaveModel& m) { m.voza.comment = "new comment"; },
       {kFormat, kData, Cue(2), Voza("new comment"), kInfo}},
      {"an own chunk the file lacks is appended",
       {kFormat, kData, Cue(2), kInfo},
       [](CRiffWaveModel& m) {
         m.voza.present = true;
         m.voza.date = "2024/01/02";
         m.voza.time = "03:04:05";
         m.voza.comment = "added";
       },
       {kFormat, kData, Cue(2), kInfo, Voza("added")}},
      {"an own chunk no longer present leaves a filler of 54",
       {kFormat, kData, Cue(2), Voza("c"), kInfo},
       [](CRiffWaveModel& m) { m.voza.present = false; },
       {kFormat, kData, Cue(2), Filler(54), kInfo}},
      {"a list with no kind flag left becomes a filler of its length",
       {kFormat, kData, Labels("one"), kInfo},
       [](CRiffWaveModel& m) { m.adtl.hasLabels = false; },
       {kFormat, kData, Filler(36), kInfo}},
      {"removed marks and a removed foreign chunk leave fillers",
       {kFormat, kData, Cue(1), Chunk("abcd", "12345"), Voza("c")},
       [](CRiffWaveModel& m) {
         m.cue.present = false;
         m.others[0].present = false;
       },
       {kFormat, kData, Filler(28), Filler(5), Voza("c")}},
      {"labels added to a file without a list are appended",
       {kFormat, kData, Cue(2)},
       [](CRiffWaveModel& m) {
         m.adtl.listType = RiffWave::kFourCCAdtl;
         m.adtl.hasLabels = true;
         for (auto [id, text] : {std::pair{1u, "one"}, std::pair{2u, "two"}}) {
           RiffWave::CLabelRecord label(id, text);
           label.present = true;
           m.adtl.labels.push_back(label);
         }
       },
       {kFormat, kData, Cue(2), Labels("one")}},
  };
  for (const auto& c : cases) {
    const std::string before = Riff(Concat(c.before));
    const std::string expected = Riff(Concat(c.after));
    VadTest::WriteFile(path_, before);
    const InPlaceRun run = SaveInPlace(path_, c.edit);
    EXPECT_EQ(run.after, expected) << c.name;
    EXPECT_EQ(run.predicted, expected.size()) << c.name;
    // The heads the save leaves describe the file.
    const CRiffWaveModel reread = RiffWave::ReadRiffWave(path_);
    if (run.model.cue.present) {
      EXPECT_EQ(reread.cue, run.model.cue) << c.name;
    }
    auto sameHead = [&c](const RiffWave::CChunkBase& read, const RiffWave::CChunkBase& saved) {
      EXPECT_EQ(read.position, saved.position) << c.name;
      EXPECT_EQ(read.size, saved.size) << c.name;
    };
    if (run.model.voza.present) sameHead(reread.voza, run.model.voza);
    if (run.model.adtl.HasAnyKind()) sameHead(reread.adtl, run.model.adtl);
  }
  // The growing cue of the first row lengthens the RIFF chunk by 8 + 76.
  VadTest::WriteFile(path_, Riff(Concat(cases[0].before)));
  const std::uint32_t riffBefore = At32(VadTest::ReadFile(path_), 4);
  EXPECT_EQ(At32(SaveInPlace(path_, cases[0].edit).after, 4), riffBefore + 84);
}

// The saver's copy of a model is planned without the marks' and labels'
// positions: the file gets the same bytes, and the copy's marks and labels
// stay those of the model it was copied from, shared, not copied.
TEST_F(InPlaceSave, APlanWithoutEntryPositionsWritesTheSameBytesAndLeavesTheMarksShared) {
  // As an aligner writes it: the marks ahead of the samples, moved behind
  // them by a save that adds one.
  VadTest::WriteFile(path_, Riff(Concat({kFormat, Cue(2), Labels("one"), kData})));
  const CRiffWaveModel read = RiffWave::ReadRiffWave(path_);
  const auto addMark = [](CRiffWaveModel& m) {
    RiffWave::CCuePoint point;
    point.id = 3;
    point.dwSampleOffset = 2;
    m.cue.points.push_back(point);
    RiffWave::CLabelRecord label(3, "three");
    label.present = true;
    m.adtl.labels.push_back(label);
  };
  CRiffWaveModel stored = read;
  addMark(stored);
  CRiffWaveModel original = read;
  addMark(original);
  CRiffWaveModel skipped = original;
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(path_, "r"));
  const std::vector<WideUse::CByteRun> expected = stored.PlanOverwrite(stream);
  const std::vector<WideUse::CByteRun> runs = skipped.PlanOverwrite(stream, RiffWave::EntryPositions::kSkip);
  EXPECT_EQ(runs, expected);
  EXPECT_EQ(skipped.cue.points.GetVersion(), original.cue.points.GetVersion()) << "the marks were copied";
  EXPECT_EQ(skipped.adtl.labels.GetVersion(), original.adtl.labels.GetVersion()) << "the labels were copied";
  // The chunks' own heads follow the file all the same.
  EXPECT_EQ(skipped.cue.position, stored.cue.position);
  EXPECT_EQ(skipped.adtl.position, stored.adtl.position);
  EXPECT_NE(stored.cue.position, read.cue.position) << "the marks did not move";
  // Stored, the positions are those of the file.
  EXPECT_EQ(stored.cue.points[2].position, stored.cue.position + 12 + 2 * 24);
}

// What cannot be done in place is refused before a byte is written, so
// that the caller writes the whole file instead.
TEST_F(InPlaceSave, RefusalsLeaveTheFileUntouched) {
  const std::string withExtension = Chunk("fmt ", VadTest::FormatBody(1, 16000, 16, std::string(4, '\x01')));
  const struct {
    const char* name;
    std::string bytes;
    Edit edit;
    bool sizeRefused;  // GetOverwriteSaveSize refuses it without the file
  } cases[] = {
      {"the format grew by 2 bytes", Riff(kFormat + kData + Cue(2)),
       [](CRiffWaveModel& m) { m.format.extension = {0, 0}; }, true},
      {"the format shrank by less than a filler", Riff(withExtension + kData + Cue(2)),
       [](CRiffWaveModel& m) { m.format.extension.clear(); }, true},
      {"bytes beyond the RIFF chunk", Riff(kFormat + kData + Cue(2)) + "TAG trailing bytes",
       [](CRiffWaveModel& m) { m.cue.AddCuePoint(Point(3)); }, false},
      {"a data chunk longer than the file", Riff(kFormat + Cue(2) + Chunk("data", Samples(9), 4000)),
       [](CRiffWaveModel& m) { m.cue.points.clear(); }, false},
      // Inside the RIFF chunk, too few for a chunk header: what is appended
      // after them would be read as part of them, or not at all.
      {"one stray byte at the RIFF end", Riff(kFormat + kData + Cue(2) + "L"),
       [](CRiffWaveModel& m) { m.cue.AddCuePoint(Point(3)); }, false},
      {"a chunk header cut short at the RIFF end", Riff(kFormat + kData + Cue(2) + "LIS"),
       [](CRiffWaveModel& m) { m.cue.AddCuePoint(Point(3)); }, false},
      {"seven stray bytes at the RIFF end", Riff(kFormat + kData + Cue(2) + Zeros(7)),
       [](CRiffWaveModel& m) { m.cue.AddCuePoint(Point(3)); }, false},
      {"a chunk that runs past the RIFF end", Riff(kFormat + kData + Cue(2) + Chunk("junk", Zeros(8), 40)),
       [](CRiffWaveModel& m) { m.cue.AddCuePoint(Point(3)); }, false},
  };
  for (const auto& c : cases) {
    VadTest::WriteFile(path_, c.bytes);
    CRiffWaveModel model = RiffWave::ReadRiffWave(path_);
    c.edit(model);
    EXPECT_EQ(ErrorOf([&] { model.GetOverwriteSaveSize(); }),
              c.sizeRefused ? std::optional(RiffWaveError::kCannotOverwriteSave) : std::nullopt)
        << c.name;
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(path_, "r+"));
    EXPECT_EQ(ErrorOf([&] { model.SaveOverwrite(stream); }), RiffWaveError::kCannotOverwriteSave) << c.name;
    stream.Close();
    EXPECT_EQ(VadTest::ReadFile(path_), c.bytes) << c.name;
  }

  // An embedded file whose body cannot be taken out of the file (no
  // temporary folder can be made) stops the save as well.
  const std::string withFile =
      Riff(kFormat + kData + Cue(2) + List("adtl", Chunk("file", VadTest::FileBody(1, 0, "a.bin\r\n", "body"))));
  VadTest::WriteFile(path_, withFile);
  CRiffWaveModel model = RiffWave::ReadRiffWave(path_);
  model.cue.AddCuePoint(Point(3));
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(path_, "r+"));
  {
    VadTest::ScopedEnv unusable("TMPDIR", "/proc");
    EXPECT_EQ(ErrorOf([&] { model.SaveOverwrite(stream); }), RiffWaveError::kCannotOverwriteSave);
  }
  stream.Close();
  EXPECT_EQ(VadTest::ReadFile(path_), withFile);
  EXPECT_EQ(WaveTest::RegionBytes(model.adtl.files[0].body), "body");
}

TEST_F(InPlaceSave, OddSamplesKeepTheirBytesAndGetAZeroPadByte) {
  const std::string samples = Samples(11);
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"a pad byte that is not zero", Riff(kFormat + Chunk("data", samples, {}, false) + "\x7F" + Cue(2)),
       Riff(kFormat + Chunk("data", samples) + Cue(2))},
      {"a file that ends without its pad byte", Riff(kFormat + Chunk("data", samples, {}, false)),
       Riff(kFormat + Chunk("data", samples))},
  };
  for (const auto& c : cases) {
    VadTest::WriteFile(path_, c.before);
    EXPECT_EQ(SaveInPlace(path_, [](CRiffWaveModel&) {}).after, c.after) << c.name;
  }
}

TEST_F(InPlaceSave, AModelNotReadFromOffsetZeroWritesNothing) {
  const std::string bytes = Riff(kFormat + kData + Cue(2));
  VadTest::WriteFile(path_, bytes);
  const InPlaceRun run = SaveInPlace(path_, [](CRiffWaveModel& m) {
    m.riff.position = 4;
    m.cue.AddCuePoint(Point(3));
  });
  EXPECT_EQ(run.after, bytes);
}

// Rewritten in its slot, the list writes its labels first, over the bytes
// where its raw sub-chunk and the embedded file's body used to lie: both
// must have been taken out of the file before.
TEST_F(InPlaceSave, ABodyInsideTheRewrittenListSurvives) {
  const std::string raw = Chunk("wxyz", "raw sub-chunk bytes");
  const std::string file = Chunk("file", VadTest::FileBody(1, 0, "../../escape.bin\r\n", "EMBEDDED BODY"));
  const std::string longLabel = Chunk("labl", VadTest::LabelBody(1, "a label long enough to shrink"));
  VadTest::WriteFile(path_, Riff(kFormat + kData + List("adtl", raw + file + longLabel)));
  const InPlaceRun run = SaveInPlace(path_, [](CRiffWaveModel& m) { m.adtl.labels[0].text = "short"; });

  const std::string list = List("adtl", Chunk("labl", VadTest::LabelBody(1, "short")) + file + raw);
  const std::size_t freed = Riff(List("adtl", raw + file + longLabel)).size() - Riff(list).size();
  EXPECT_EQ(run.after, Riff(kFormat + kData + list + Filler(freed - 8)));
  // The body now lies in a file of the private temporary folder, named after
  // the header line's last element only.
  const std::vector<std::string> detached = WideUse::ListFiles(temp_.PrivateFolder(), "escape_*.BIN");
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(VadTest::ReadFile(detached[0]), "EMBEDDED BODY");
  EXPECT_EQ(run.model.adtl.files[0].body.GetPath(), detached[0]);
}

// A write that fails after a chunk was appended (here: a chunk whose source
// has gone) leaves the appended chunk inside the RIFF chunk, so the marks
// moved there are not lost; the half-written chunk stays outside it.
TEST_F(InPlaceSave, AFailurePartWayNeverShrinksTheRiffChunk) {
  const std::string before = Riff(kFormat + kData + Cue(2) + Voza("c"));
  VadTest::WriteFile(path_, before);
  CRiffWaveModel model = RiffWave::ReadRiffWave(path_);
  model.cue.AddCuePoint(Point(3));
  RiffWave::CRawChunk lost;
  lost.present = true;
  lost.code = RiffWave::MakeFourCC("gone");
  lost.size = 4;
  lost.source = {4, true, (folder_ / "missing").string(), 0, {}, {}, {}};
  model.others.push_back(lost);
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(path_, "r+"));
  EXPECT_EQ(ErrorOf([&] { model.SaveOverwrite(stream); }), RiffWaveError::kCannotOverwriteSave);
  ASSERT_TRUE(stream.Close());

  const std::string after = VadTest::ReadFile(path_);
  const std::string whole = Riff(kFormat + kData + Filler(52) + Voza("c") + Cue(3));
  EXPECT_EQ(after, whole + "gone" + Le32(0));
  CRiffWaveModel reread = RiffWave::ReadRiffWave(path_);
  EXPECT_EQ(reread.cue.points.size(), 3u);
  for (const RiffWave::CRawChunk& other : reread.others) EXPECT_EQ(RiffWave::FourCCToString(other.code), "dumy");
  // The next in-place save refuses the foreign bytes behind the RIFF chunk.
  ASSERT_TRUE(stream.Open(path_, "r+"));
  EXPECT_EQ(ErrorOf([&] { reread.SaveOverwrite(stream); }), RiffWaveError::kCannotOverwriteSave);
}

// Each record's in-place writer alone, on a stream standing anywhere: it
// finds its own slot, writes its record there or at the end, fills what it
// leaves, and reports the end of what it appended. The RIFF header is the
// whole save's business, so only the chunks after it are compared.
TEST_F(InPlaceSave, EachRecordsWriterPlacesItsOwnChunk) {
  using Writer = std::function<void(CRiffWaveModel&, WideUse::CFileStream&, std::int64_t&)>;
  const std::string plst = Chunk("plst", VadTest::PlaylistBody({{1, 100, 1}}));
  const struct {
    const char* name;
    std::vector<std::string> before;
    Writer write;
    std::vector<std::string> after;
    bool appends;
  } cases[] = {
      {"the format in its slot", {kFormat, kData, Cue(2)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t&) {
         m.format.nSamplesPerSec = 8000;
         m.format.nAvgBytesPerSec = 16000;
         m.format.WriteInPlace(s);
       },
       {Chunk("fmt ", VadTest::FormatBody(1, 8000, 16)), kData, Cue(2)}, false},
      {"a cue that grows moves to the end", {kFormat, kData, Cue(2), Voza("c")},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.cue.AddCuePoint(Point(3));
         m.cue.WriteInPlace(s, end);
       },
       {kFormat, kData, Filler(52), Voza("c"), Cue(3)}, true},
      {"a playlist no longer present leaves a filler", {kFormat, kData, plst, Cue(1)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.playlist.present = false;
         m.playlist.WriteInPlace(s, end);
       },
       {kFormat, kData, Filler(16), Cue(1)}, false},
      {"the own chunk in its slot", {kFormat, kData, Voza("old"), Cue(1)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.voza.comment = "new";
         m.voza.WriteInPlace(s, end);
       },
       {kFormat, kData, Voza("new"), Cue(1)}, false},
      {"an own chunk the file lacks is appended", {kFormat, kData, Cue(1)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.voza.present = true;
         m.voza.date = "2024/01/02";
         m.voza.time = "03:04:05";
         m.voza.comment = "added";
         m.voza.WriteInPlace(s, end);
       },
       {kFormat, kData, Cue(1), Voza("added")}, true},
      {"a list that shrinks keeps its place before a filler", {kFormat, kData, Labels("nineteen-bytes-long"), Cue(1)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.adtl.labels[0].text = "a";
         m.adtl.WriteInPlace(s, end);
       },
       {kFormat, kData, Labels("a"), Filler(10), Cue(1)}, false},
      {"a LIST record in its slot", {kFormat, kData, kInfo, Cue(1)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.lists[0].WriteInPlace(s, RiffWave::kFourCCList, end);
       },
       {kFormat, kData, kInfo, Cue(1)}, false},
      {"another record no longer present leaves a filler", {kFormat, kData, Chunk("abcd", "odd b"), Cue(1)},
       [](CRiffWaveModel& m, WideUse::CFileStream& s, std::int64_t& end) {
         m.others[0].present = false;
         m.others[0].WriteInPlace(s, m.others[0].code, end);
       },
       {kFormat, kData, Filler(5), Cue(1)}, false},
  };
  for (const auto& c : cases) {
    const std::string before = Riff(Concat(c.before));
    VadTest::WriteFile(path_, before);
    CRiffWaveModel model = RiffWave::ReadRiffWave(path_);
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(path_, "r+"));
    stream.SetPosition(0);
    std::int64_t appendedEnd = -1;
    EXPECT_EQ(ErrorOf([&] { c.write(model, stream, appendedEnd); }), std::nullopt) << c.name;
    ASSERT_TRUE(stream.Close());
    const std::string after = VadTest::ReadFile(path_);
    const std::string expected = Riff(Concat(c.after));
    EXPECT_EQ(after.substr(12), expected.substr(12)) << c.name;
    EXPECT_EQ(appendedEnd, c.appends ? static_cast<std::int64_t>(expected.size()) : -1) << c.name;
  }
}

TEST(WriteFiller, CoversItsBytesAndStartsEven) {
  const struct {
    std::int64_t position;
    std::uint32_t bodyLength;
    std::string expected;  // the bytes from offset 4 on
  } cases[] = {
      {4, 4, "dumy" + Le32(4) + Zeros(4)},
      {4, 3, "dumy" + Le32(3) + Zeros(4)},  // its own pad byte
      {5, 4, "xxdumy"s + Le32(3) + Zeros(4)},  // ends with the pad byte
      {5, 3, "xxdumy"s + Le32(2) + Zeros(2)},
      {5, 0, std::string(12, 'x')},  // nothing fits
      {4, 0, "dumy" + Le32(0) + "xxxx"},
  };
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "filler").string();
  for (const auto& c : cases) {
    VadTest::WriteFile(path, std::string(16, 'x'));
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(path, "r+"));
    RiffWave::WriteFiller(c.position, stream, c.bodyLength);
    ASSERT_TRUE(stream.Close());
    const std::string bytes = VadTest::ReadFile(path);
    EXPECT_EQ(bytes.substr(0, 4), "xxxx") << c.position << "/" << c.bodyLength;
    EXPECT_EQ(bytes.substr(4), c.expected) << c.position << "/" << c.bodyLength;
  }
  // Long bodies are written in blocks; every byte is zero.
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w+"));
  RiffWave::WriteFiller(0, stream, 10001);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(VadTest::ReadFile(path), "dumy" + Le32(10001) + Zeros(10002));
}

// Names come from inside the file: whatever the header line says, the body
// lands directly in the private temporary folder.
TEST(DetachBody, CopiesTheBodyIntoTheTemporaryFolderUnderASafeName) {
  WaveTest::ScopedTempDir temp;
  VadTest::ScratchFolder folder;
  const struct {
    const char* line;
    const char* pattern;
  } cases[] = {
      {"../../up.bin", "up_*.BIN"},
      {"C:\\dir\\name.wav", "name_*.WAV"},
      {"/etc/passwd", "passwd_*"},
      {"no extension", "no extension_*"},
      {"..", "._*"},
  };
  const std::string source = (folder / "source").string();
  VadTest::WriteFile(source, "0123456789");
  for (const auto& c : cases) {
    RiffWave::CFileRecord record;
    record.present = true;
    record.size = 4;
    record.headerLine = c.line;
    record.body.size = 4;
    record.body.Open(source, 3);
    ASSERT_TRUE(record.DetachBody()) << c.line;
    const std::string path = record.body.GetPath();
    EXPECT_TRUE(WideUse::IsInTempFolder(path)) << c.line << ": " << path;
    EXPECT_EQ(WideUse::ListFiles(temp.PrivateFolder(), c.pattern), std::vector<std::string>{path}) << c.line;
    EXPECT_EQ(WaveTest::RegionBytes(record.body), "3456") << c.line;
    EXPECT_EQ(record.body.size, 4u);
    ::unlink(path.c_str());
  }

  RiffWave::CFileRecord record;
  record.headerLine = "kept.bin";
  record.body.size = 4;
  record.body.Open(source, 3);
  VadTest::ScopedEnv unusable("TMPDIR", "/proc");
  EXPECT_FALSE(record.DetachBody());
  EXPECT_EQ(record.body.GetPath(), source);
  EXPECT_EQ(WaveTest::RegionBytes(record.body), "3456");
}

}  // namespace
