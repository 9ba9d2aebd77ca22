/*
 * Unit tests of the in-memory RIFF WAVE model: cue chunks, associated-data lists, frame counting,
 * voza chunk texts, and how whole models compare, copy, move and reset. Small helpers build cue
 * points and cue chunks from chosen ids. FullModel fills a record of every kind and opens its
 * data, file-body and raw-chunk regions on one scratch file, so later tests can change a single
 * field or copy the model and check what follows. Several tests check that getters given an index
 * out of range hand back a default record that a caller's writes do not alter. Other tests check
 * that copies open regions of their own, leaving the original's read offset where it was.
 */
#include "wavefile/riff_wave_chunk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_error.h"

namespace {

using RiffWave::CCueChunk;
using RiffWave::CCuePoint;
using RiffWave::CLabelRecord;
using RiffWave::CPositionedLabel;
using RiffWave::CRawChunk;
using RiffWave::CRiffWaveModel;
using RiffWave::RiffWaveError;

// The point is marked present. Every other field keeps the CCuePoint default, which the
// out-of-range tests show to be id 1, chunk code data and size 24.
CCuePoint Cue(std::uint32_t id, std::uint32_t offset = 0) {
  CCuePoint point;
  point.id = id;
  point.dwSampleOffset = offset;
  point.present = true;
  return point;
}

// One point per id in the order given, duplicates included, because AddCuePoint appends without
// sorting.
CCueChunk Cues(std::initializer_list<std::uint32_t> ids) {
  CCueChunk cue;
  for (std::uint32_t id : ids) cue.AddCuePoint(Cue(id));
  return cue;
}

// Cue ids of the list's labels in list order, so a test can compare which labels survived and in
// what order.
std::vector<std::uint32_t> LabelIds(const RiffWave::CAssociatedDataList& list) {
  std::vector<std::uint32_t> ids;
  for (const auto& label : list.labels) ids.push_back(label.cueId);
  return ids;
}

// A model with a record of every kind, its regions on files in `folder`.
CRiffWaveModel FullModel(const VadTest::ScratchFolder& folder) {
  // All regions read this 400-byte file: the data body from 44 for 200 bytes, the file body from
  // 300 for 10 bytes, the raw chunks from 350. Each region ends inside the file.
  VadTest::WriteFile(folder / "source.wav", std::string(400, 'S'));
  CRiffWaveModel model;
  model.riff.present = true;
  // 392 is the 400-byte file less the 8 bytes of the RIFF id and size.
  model.riff.size = 392;
  model.riff.formType = RiffWave::kFourCCWave;
  model.format.present = true;
  model.format.wFormatTag = 1;
  model.format.nChannels = 1;
  model.format.nSamplesPerSec = 16000;
  // 32000 is 16000 samples a second times the 2-byte block, and 2 is 1 channel times 16 bits over
  // 8.
  model.format.nAvgBytesPerSec = 32000;
  model.format.nBlockAlign = 2;
  model.format.wBitsPerSample = 16;
  model.format.extension = {0, 0};
  model.data.present = true;
  model.data.size = 200;
  // The chunk's position is 36, and its body, opened from 44, starts after the 8-byte header.
  model.data.position = 36;
  model.data.Open((folder / "source.wav").string(), 44);
  model.cue.present = true;
  model.cue.AddCuePoint(Cue(1, 10));
  model.cue.AddCuePoint(Cue(2, 50));
  RiffWave::CPlaylistSegment segment;
  segment.length = 5;
  model.playlist.present = true;
  model.playlist.segments.push_back(segment);
  model.voza.present = true;
  model.voza.date = "2024/01/02";
  model.voza.time = "03:04:05";
  // Thirty-two stored bytes with NUL padding. The "voza comment length" equality case cuts them to
  // 3 and expects a difference, so equality compares every stored byte.
  model.voza.comment = std::string("abc") + std::string(29, '\0');
  model.adtl.present = true;
  model.adtl.listType = RiffWave::kFourCCAdtl;
  model.adtl.labels = {CLabelRecord(1, "a"), CLabelRecord(2, "b")};
  model.adtl.notes = {CLabelRecord(1, "note")};
  RiffWave::CLtxtRecord text;
  text.text = "labelled";
  model.adtl.texts.push_back(std::move(text));
  RiffWave::CFileRecord file;
  file.headerLine = "name.txt";
  file.body.size = 10;
  file.body.Open((folder / "source.wav").string(), 300);
  model.adtl.files.push_back(std::move(file));
  CRawChunk other;
  other.code = RiffWave::MakeFourCC("abcd");
  other.source = {5, true, (folder / "source.wav").string(), 350, {}, {}, {}};
  model.adtl.others.push_back(other);
  model.adtl.hasLabels = model.adtl.hasNotes = model.adtl.hasTexts = model.adtl.hasFiles = true;
  // The INFO list is a copy of the raw chunk under another code, so model.lists and model.others
  // read the same file bytes.
  CRawChunk info = other;
  info.code = RiffWave::MakeFourCC("INFO");
  model.lists.push_back(info);
  model.others.push_back(other);
  return model;
}

// Defaults: the RIFF id is preset but the form type is 0, the next free cue id is 1, the data
// region is closed and not present, and voza has version 1 but is absent.
TEST(RiffWaveModel, EmptyModel) {
  const CRiffWaveModel model;
  EXPECT_EQ(model.riff.id, RiffWave::kFourCCRiff);
  EXPECT_EQ(model.riff.formType, 0u);
  EXPECT_EQ(model.cue.GetCount(), 0);
  EXPECT_TRUE(model.adtl.labels.empty());
  EXPECT_EQ(model.GetFrameCount(), 0);
  EXPECT_EQ(model.cue.GetFreeId(), 1u);
  EXPECT_FALSE(model.data.IsOpen());
  EXPECT_FALSE(model.data.present);
  EXPECT_EQ(model.voza.version, 1u);
  EXPECT_FALSE(model.voza.present);
  EXPECT_TRUE(model == CRiffWaveModel());
}

// As the cases show, the search starts at the point count plus one and steps past each taken id,
// without reusing lower gaps. For example, {5, 4, 3} gives count 3, so it starts at 4; 4 and 5 are
// taken, so the answer is 6. For {4}, count 1 gives 2 even though 1 is free.
TEST(CueChunk, FreeIdCountsUpFromTheNumberOfPoints) {
  struct Case {
    std::vector<std::uint32_t> ids;
    std::uint32_t expected;
  } cases[] = {
      {{}, 1},
      {{1, 2, 5}, 4},
      {{4}, 2},  // 1 is free but below the count plus 1
      {{2, 3}, 4},
      {{3, 5}, 4},
      {{5, 4, 3}, 6},
      {{2, 2}, 3},
      {{0xFFFFFFFFu}, 2},
      {{7, 1, 8, 9, 2, 10}, 11},
  };
  for (const auto& c : cases) {
    CCueChunk cue;
    for (std::uint32_t id : c.ids) cue.AddCuePoint(Cue(id));
    EXPECT_EQ(cue.GetFreeId(), c.expected) << ::testing::PrintToString(c.ids);
  }
}

// Indexes below zero, equal to the count, or far past it all give a default point. A write through
// that reference is not seen on the next call, and the const overloads return the same default.
TEST(CueChunk, OutOfRangeIndexesGiveADefaultPoint) {
  CCueChunk cue = Cues({5, 6});
  cue.points[0].dwSampleOffset = 99;
  for (int index : {-1, 2, 100}) {
    using Getter = CCuePoint& (CCueChunk::*)(int);
    // Each non-const getter is reached through a member pointer, so the same checks run on both.
    // The cast picks the non-const overload.
    for (Getter get : {static_cast<Getter>(&CCueChunk::GetCuePoint), static_cast<Getter>(&CCueChunk::GetCuePointAt)}) {
      CCuePoint& point = (cue.*get)(index);
      EXPECT_EQ(point, CCuePoint()) << index;
      EXPECT_EQ(point.id, 1u);
      EXPECT_EQ(point.fccChunk, RiffWave::kFourCCData);
      EXPECT_EQ(point.size, 24u);
      point.id = 42;  // a careless caller
      EXPECT_EQ((cue.*get)(index).id, 1u);
    }
    const CCueChunk& constant = cue;
    EXPECT_EQ(constant.GetCuePoint(index), CCuePoint());
    EXPECT_EQ(constant.GetCuePointAt(index), CCuePoint());
  }
  // In range, the getter returns the stored point itself, so the write persists.
  cue.GetCuePoint(1).dwSampleOffset = 7;  // in range: changes the point
  EXPECT_EQ(cue.points[1].dwSampleOffset, 7u);
  EXPECT_EQ(cue.GetCuePointAt(0).dwSampleOffset, 99u);
}

// With duplicate ids, FindCuePoint returns the first index, and -1 when the id is absent.
// AddCuePoint returns the new point's index. RemoveAll drops the points but not the present flag.
TEST(CueChunk, FindAddAndRemove) {
  CCueChunk cue = Cues({3, 8, 3});
  EXPECT_EQ(cue.FindCuePoint(3), 0);
  EXPECT_EQ(cue.FindCuePoint(8), 1);
  EXPECT_EQ(cue.FindCuePoint(4), -1);
  EXPECT_EQ(cue.AddCuePoint(Cue(1)), 3);  // appended, not sorted
  EXPECT_EQ(cue.points.back().id, 1u);
  cue.present = true;
  cue.RemoveAll();
  EXPECT_EQ(cue.GetCount(), 0);
  EXPECT_TRUE(cue.present);
}

// Only labels whose cue id matches some cue point are kept, with duplicates and order intact. For
// example, cues {9, 1} with labels {1, 9, 5, 1} keep {1, 9, 1}. Notes and the hasLabels flag are
// left alone.
TEST(AssociatedDataList, RemoveOrphanLabels) {
  struct Case {
    std::vector<std::uint32_t> cueIds;
    std::vector<std::uint32_t> labelIds;
    std::vector<std::uint32_t> kept;
  } cases[] = {
      {{}, {1, 2, 3}, {}},
      {{3}, {1, 3, 3, 7}, {3, 3}},
      {{1, 2, 3}, {3, 2, 1}, {3, 2, 1}},
      {{9, 1}, {1, 9, 5, 1}, {1, 9, 1}},
  };
  for (const auto& c : cases) {
    CCueChunk cue;
    for (std::uint32_t id : c.cueIds) cue.AddCuePoint(Cue(id));
    RiffWave::CAssociatedDataList list;
    // Each text is "t" plus the label's index, so labels with equal ids still differ.
    for (std::uint32_t id : c.labelIds) list.labels.emplace_back(id, "t" + std::to_string(list.labels.size()));
    list.notes = {CLabelRecord(77, "n")};
    list.hasLabels = true;
    list.RemoveOrphanLabels(cue);
    EXPECT_EQ(LabelIds(list), c.kept);
    EXPECT_EQ(list.notes.size(), 1u);
    EXPECT_TRUE(list.hasLabels);
  }
  // Order and texts of the kept labels stay as they were.
  RiffWave::CAssociatedDataList list;
  list.labels = {CLabelRecord(1, "x"), CLabelRecord(3, "first"), CLabelRecord(3, "second")};
  list.RemoveOrphanLabels(Cues({3}));
  ASSERT_EQ(list.labels.size(), 2u);
  EXPECT_EQ(list.labels[0].text, "first");
  EXPECT_EQ(list.labels[1].text, "second");
}

// FindLabel returns the first matching index, or -1. GetLabel out of range gives a default label
// (cue id 1, empty text) that discards writes. GetNote instead raises kIndexInvalid for -1 and for
// one past the end.
TEST(AssociatedDataList, LabelAndNoteAccess) {
  RiffWave::CAssociatedDataList list;
  list.labels = {CLabelRecord(4, "four"), CLabelRecord(9, "nine"), CLabelRecord(4, "again")};
  list.notes = {CLabelRecord(4, "note")};
  EXPECT_EQ(list.FindLabel(4), 0);
  EXPECT_EQ(list.FindLabel(9), 1);
  EXPECT_EQ(list.FindLabel(5), -1);
  EXPECT_EQ(list.GetLabel(1).GetText(), "nine");
  for (int index : {-1, 3}) {
    EXPECT_EQ(list.GetLabel(index), CLabelRecord()) << index;
    EXPECT_EQ(list.GetLabelAt(index).cueId, 1u);
    list.GetLabel(index).text = "careless";
    EXPECT_EQ(list.GetLabel(index).text, "");
  }
  EXPECT_EQ(list.GetNote(0).text, "note");
  for (int index : {-1, 1}) {
    try {
      list.GetNote(index);
      FAIL() << "no error for " << index;
    } catch (RiffWaveError error) {
      EXPECT_EQ(error, RiffWaveError::kIndexInvalid);
    }
  }
}

// Entries are appended after what `out` already holds, one per label in label order. The position
// is the sample offset of the first cue point with the label's id (200, not 999, for id 2), or -1
// when no point matches. An offset above the signed 32-bit range stays positive.
TEST(RiffWaveModel, PositionedLabels) {
  CRiffWaveModel model;
  model.cue.AddCuePoint(Cue(2, 200));
  model.cue.AddCuePoint(Cue(1, 100));
  model.cue.AddCuePoint(Cue(2, 999));       // a second point with the same id
  model.cue.AddCuePoint(Cue(3, 3000000000u));  // beyond the signed 32-bit range
  model.adtl.labels = {CLabelRecord(2, "b"), CLabelRecord(7, "none"), CLabelRecord(1, "a"), CLabelRecord(3, "far")};
  std::vector<CPositionedLabel> out = {CPositionedLabel{CLabelRecord(5, "kept"), 5}};
  model.GetPositionedLabels(out);
  const std::vector<CPositionedLabel> expected = {
      {CLabelRecord(5, "kept"), 5},       {CLabelRecord(2, "b"), 200},
      {CLabelRecord(7, "none"), -1},      {CLabelRecord(1, "a"), 100},
      {CLabelRecord(3, "far"), 3000000000},
  };
  EXPECT_EQ(out, expected);
}

// In the PCM cases (tag 1), frames are the data size over the block align, for example 10 / 4 = 2.
// When the block align is 0, the frame size is channels times bits rounded up to whole bytes, for
// example 2 × 3 = 6 and 13 / 6 = 2, or 1 × 2 for 12 bits. A zero channel or bit count gives 0. In
// the other cases, frames come from the rates as size × rate / byte rate in 64 bits, for example
// 1000 × 8000 / 1000 = 8000. A byte rate or rate that is zero or negative as a signed value gives
// 0.
TEST(RiffWaveModel, FrameCount) {
  struct Case {
    std::uint16_t tag;
    std::uint16_t blockAlign;
    std::uint32_t rate, byteRate, dataSize;
    std::int64_t frames;
    // The short initializers leave channels and bits at 0.
    std::uint16_t channels = 0, bits = 0;
  } cases[] = {
      {1, 4, 44100, 176400, 10, 2},
      {1, 0, 44100, 176400, 10, 0},
      {1, 2, 0, 0, 0xFFFFFFFFu, 0x7FFFFFFF},
      // A block align of 0: the frame's size from channels and whole bytes
      // of a sample, where they give one; a block align given wins.
      {1, 0, 16000, 32000, 10, 5, 1, 16},
      {1, 0, 44100, 0, 13, 2, 2, 24},
      {1, 0, 8000, 0, 10, 5, 1, 12},
      {1, 0, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0xFFFFFFFFll / (65535ll * 8192), 65535, 65535},
      {1, 0, 16000, 32000, 10, 0, 1, 0},
      {1, 0, 16000, 32000, 10, 0, 0, 16},
      {1, 2, 44100, 176400, 10, 5, 2, 24},
      {3, 4, 8000, 1000, 1000, 8000},  // not PCM: from the rates
      {3, 4, 8000, 0, 1000, 0},
      {3, 4, 8000, 0x80000000u, 1000, 0},  // negative as a signed value
      {3, 4, 0x80000000u, 1000, 1000, 0},
      {2, 0, 0x7FFFFFFF, 1, 0xFFFFFFFFu, 0xFFFFFFFFll * 0x7FFFFFFF},
  };
  for (const auto& c : cases) {
    CRiffWaveModel model;
    model.format.wFormatTag = c.tag;
    model.format.nBlockAlign = c.blockAlign;
    model.format.nSamplesPerSec = c.rate;
    model.format.nAvgBytesPerSec = c.byteRate;
    model.format.nChannels = c.channels;
    model.format.wBitsPerSample = c.bits;
    model.data.size = c.dataSize;
    EXPECT_EQ(model.GetFrameCount(), c.frames)
        << c.tag << " " << c.rate << " " << c.byteRate << " " << c.channels << "x" << c.bits;
  }
}

// Only the date and time texts change, shaped yyyy/mm/dd and hh:mm:ss. The present flag, version
// and comment stay as they were.
TEST(VozaChunk, StampDateTimeSetsTextsOnly) {
  RiffWave::CVozaChunk voza;
  voza.version = 1;
  voza.comment = "c";
  voza.StampDateTime();
  EXPECT_TRUE(std::regex_match(voza.GetDate(), std::regex(R"(\d{4}/\d{2}/\d{2})"))) << voza.date;
  EXPECT_TRUE(std::regex_match(voza.GetTime(), std::regex(R"(\d{2}:\d{2}:\d{2})"))) << voza.time;
  EXPECT_FALSE(voza.present);
  EXPECT_EQ(voza.version, 1u);
  EXPECT_EQ(voza.GetComment(), "c");
}

// The stored text stays in the raw CP932 bytes. GetTextUtf8 decodes a copy and puts U+FFFD for
// bytes it cannot map. SetTextUtf8 encodes, and for a character with no CP932 form it clears
// `exact` and stores "?". GetCommentUtf8 drops the NUL padding that GetComment keeps.
TEST(RecordTexts, StoredBytesStayAndDecodeForDisplay) {
  const std::string hiragana = "\x82\xA0";  // "あ" in CP932
  CLabelRecord label(1, hiragana + "\xFF");
  EXPECT_EQ(label.GetText(), hiragana + "\xFF");
  EXPECT_EQ(label.GetTextUtf8(), "\xE3\x81\x82\xEF\xBF\xBD");  // "あ" and U+FFFD
  EXPECT_EQ(label.GetText(), hiragana + "\xFF");  // decoding changes nothing

  bool exact = false;
  label.SetTextUtf8("\xE3\x81\x82" "b", &exact);
  EXPECT_TRUE(exact);
  EXPECT_EQ(label.text, hiragana + "b");
  label.SetTextUtf8("\xF0\x9F\x98\x80", &exact);  // not in CP932
  EXPECT_FALSE(exact);
  EXPECT_EQ(label.text, "?");

  RiffWave::CVozaChunk voza;
  voza.comment = hiragana + std::string(30, '\0');
  EXPECT_EQ(voza.GetCommentUtf8(), "\xE3\x81\x82");
  EXPECT_EQ(voza.GetComment().size(), 32u);
}

// Each case changes one field of a copy of FullModel and states whether the copy still equals it.
// Each field counts except a raw chunk's source path and body offset, while the data region's path
// and start do count.
TEST(RiffWaveModel, EveryFieldTakesPartInEquality) {
  VadTest::ScratchFolder folder;
  const CRiffWaveModel base = FullModel(folder);
  ASSERT_TRUE(FullModel(folder) == base);
  VadTest::WriteFile(folder / "elsewhere.wav", std::string(400, 'E'));
  const std::string elsewhere = (folder / "elsewhere.wav").string();

  using Change = std::function<void(CRiffWaveModel&)>;
  struct Case {
    const char* name;
    Change change;
    bool equal;
  } cases[] = {
      {"riff size", [](auto& m) { m.riff.size++; }, false},
      {"riff position", [](auto& m) { m.riff.position = 1; }, false},
      {"form type", [](auto& m) { m.riff.formType = 0; }, false},
      {"format present", [](auto& m) { m.format.present = false; }, false},
      {"format tag", [](auto& m) { m.format.wFormatTag = 3; }, false},
      {"channels", [](auto& m) { m.format.nChannels = 2; }, false},
      {"rate", [](auto& m) { m.format.nSamplesPerSec = 8000; }, false},
      {"byte rate", [](auto& m) { m.format.nAvgBytesPerSec = 1; }, false},
      {"block align", [](auto& m) { m.format.nBlockAlign = 4; }, false},
      {"bits", [](auto& m) { m.format.wBitsPerSample = 8; }, false},
      {"extension", [](auto& m) { m.format.extension.push_back(0); }, false},
      {"data size", [](auto& m) { m.data.size = 1; }, false},
      {"data position", [](auto& m) { m.data.position = 1; }, false},
      {"data start", [&](auto& m) { m.data.Open((folder / "source.wav").string(), 45); }, false},
      {"data path", [&](auto& m) { m.data.Open(elsewhere, 44); }, false},
      {"cue present", [](auto& m) { m.cue.present = false; }, false},
      {"cue id", [](auto& m) { m.cue.points[1].id = 7; }, false},
      {"cue position field", [](auto& m) { m.cue.points[1].dwPosition = 7; }, false},
      {"cue chunk", [](auto& m) { m.cue.points[1].fccChunk = 0; }, false},
      {"cue chunk start", [](auto& m) { m.cue.points[1].dwChunkStart = 7; }, false},
      {"cue block start", [](auto& m) { m.cue.points[1].dwBlockStart = 7; }, false},
      {"cue offset", [](auto& m) { m.cue.points[1].dwSampleOffset = 7; }, false},
      {"cue head", [](auto& m) { m.cue.points[1].position = 7; }, false},
      {"cue count", [](auto& m) { m.cue.AddCuePoint(Cue(3)); }, false},
      {"segment loops", [](auto& m) { m.playlist.segments[0].loops = 2; }, false},
      {"segment length", [](auto& m) { m.playlist.segments[0].length = 2; }, false},
      {"voza version", [](auto& m) { m.voza.version = 2; }, false},
      {"voza date", [](auto& m) { m.voza.date = "2024/01/03"; }, false},
      {"voza comment length", [](auto& m) { m.voza.comment.resize(3); }, false},
      {"voza present", [](auto& m) { m.voza.present = false; }, false},
      {"list type", [](auto& m) { m.adtl.listType = 0; }, false},
      {"has labels", [](auto& m) { m.adtl.hasLabels = false; }, false},
      {"has notes", [](auto& m) { m.adtl.hasNotes = false; }, false},
      {"has texts", [](auto& m) { m.adtl.hasTexts = false; }, false},
      {"has files", [](auto& m) { m.adtl.hasFiles = false; }, false},
      {"label text", [](auto& m) { m.adtl.labels[1].text = "B"; }, false},
      {"label cue id", [](auto& m) { m.adtl.labels[1].cueId = 5; }, false},
      {"note text", [](auto& m) { m.adtl.notes[0].text += '\0'; }, false},
      {"ltxt purpose", [](auto& m) { m.adtl.texts[0].purpose = 1; }, false},
      {"ltxt code page", [](auto& m) { m.adtl.texts[0].codePage = 932; }, false},
      {"ltxt text", [](auto& m) { m.adtl.texts[0].text.pop_back(); }, false},
      {"file header line", [](auto& m) { m.adtl.files[0].headerLine = "x"; }, false},
      {"file media type", [](auto& m) { m.adtl.files[0].mediaType = 1; }, false},
      {"file body", [](auto& m) { m.adtl.files[0].body.Close(); }, false},
      {"adtl other code", [](auto& m) { m.adtl.others[0].code = 0; }, false},
      {"list body length", [](auto& m) { m.lists[0].source.bodyLength = 6; }, false},
      {"other has source", [](auto& m) { m.others[0].source.hasSource = false; }, false},
      {"other present", [](auto& m) { m.others[0].present = true; }, false},
      {"others count", [](auto& m) { m.others.push_back(m.others[0]); }, false},
      {"raw source path", [&](auto& m) { m.others[0].source.sourcePath = elsewhere; }, true},
      {"raw body offset", [](auto& m) { m.lists[0].source.bodyOffset = 1; }, true},
      {"nothing", [](auto&) {}, true},
  };
  // A fresh copy for each case keeps changes from piling up.
  for (const auto& c : cases) {
    CRiffWaveModel changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, c.equal) << c.name;
  }
}

// Stamping the time and marking voza present is enough to make a copy unequal to its source.
TEST(RiffWaveModel, StampedCopyDiffersFromTheOriginal) {
  VadTest::ScratchFolder folder;
  const CRiffWaveModel original = FullModel(folder);
  CRiffWaveModel copy = original;
  EXPECT_TRUE(copy == original);
  copy.voza.StampDateTime();
  copy.voza.present = true;
  EXPECT_FALSE(copy == original);
}

// The original is moved to offset 5 before copying. The final check shows that neither reads
// through the copies nor assignment moved it.
TEST(RiffWaveModel, CopiesReadEveryRegion) {
  VadTest::ScratchFolder folder;
  CRiffWaveModel original = FullModel(folder);
  original.data.Seek(5);
  const CRiffWaveModel copy = original;
  EXPECT_TRUE(copy == original);
  // The region is taken by value, so seeking and reading here move only this copy. Asking for 100
  // bytes of the 10-byte file body yields 10.
  auto readAll = [](RiffWave::CDataChunk region) {
    std::vector<std::uint8_t> bytes;
    region.Seek(0);
    region.Read(bytes, 100);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(copy.adtl.texts[0].text, "labelled");
  EXPECT_EQ(readAll(copy.adtl.files[0].body), std::string(10, 'S'));
  CRiffWaveModel assigned;
  assigned = copy;
  EXPECT_TRUE(assigned == original);
  EXPECT_TRUE(assigned.data.IsOpen());
  EXPECT_EQ(original.data.GetOffset(), 5);  // the copies did not move the original
}

// Another program may delete the recording, or save over it by renaming a
// new file onto its path, while it is open: copies go on reading the bytes
// that were opened, and a whole save of a copy writes them all.
TEST(RiffWaveModel, CopiesReadTheOpenedFileWhateverBecomesOfItsPath) {
  // For each case, the file is first removed, then replaced by renaming a file of 'N' bytes onto
  // its path. Copies made afterwards must still read the 'S' bytes opened earlier.
  for (const bool replace : {false, true}) {
    VadTest::ScratchFolder folder;
    CRiffWaveModel original = FullModel(folder);
    // As a read leaves them: every raw body read through one shared descriptor.
    auto shared = std::make_shared<WideUse::CFileStream>();
    ASSERT_TRUE(shared->Open((folder / "source.wav").string(), "r"));
    for (auto* raws : {&original.adtl.others, &original.lists, &original.others}) {
      for (CRawChunk& raw : *raws) raw.source.sourceFile = shared;
    }
    // Taken while the path still names the opened file, so the later equality checks compare
    // against that state.
    const CRiffWaveModel before = original;
    if (replace) {
      VadTest::WriteFile(folder / "new", std::string(400, 'N'));
      std::filesystem::rename(folder / "new", folder / "source.wav");
    } else {
      std::filesystem::remove(folder / "source.wav");
    }
    CRiffWaveModel copy = original;
    VadTest::ScratchFolder otherFolder;
    // The target starts as a full model on another folder's file, so the assignment must replace
    // regions that are already open.
    CRiffWaveModel assigned = FullModel(otherFolder);
    assigned = copy;
    CRiffWaveModel moved;
    moved = std::move(assigned);
    EXPECT_TRUE(moved == before) << replace;
    std::vector<std::uint8_t> bytes;
    moved.data.Seek(0);
    moved.data.Read(bytes, 1000);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(200, 'S')) << replace;

    const std::string out = (folder / "out.wav").string();
    WideUse::CFileStream stream;
    ASSERT_TRUE(stream.Open(out, "w+"));
    moved.SaveFull(stream);
    ASSERT_TRUE(stream.Close());
    const std::string written = VadTest::ReadFile(out);
    EXPECT_EQ(written.size(), moved.GetFullSaveSize()) << replace;
    // No 'N' anywhere in the output means none of the replacement file's bytes were written.
    EXPECT_EQ(written.find('N'), std::string::npos) << replace;
  }
}

// Copies cost a descriptor each; when none is left the copy raises and an
// assignment leaves its target as it was.
TEST(RiffWaveModel, CopyRaisesWhenNoDescriptorIsLeft) {
  // The test runs in a child process because it takes every descriptor. The expected "raised
  // 1;kept" means copy construction raises kCannotOpenFile and a failed assignment leaves its
  // target equal to before.
  VadTest::ScratchFolder folder;
  VadTest::ScratchFolder otherFolder;
  int status = 0;
  const std::string answer = VadTest::RunInChild(
      [&] {
        const CRiffWaveModel original = FullModel(folder);
        CRiffWaveModel target = FullModel(otherFolder);
        const CRiffWaveModel before = target;
        // Every descriptor from here on is taken, so a copy cannot have one.
        std::vector<int> taken;
        // Opens /dev/null until open fails, that is, until the process has no descriptor left.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        std::string result;
        try {
          CRiffWaveModel copy = original;
          result += "copied;";
        } catch (RiffWaveError error) {
          result += error == RiffWaveError::kCannotOpenFile ? "raised 1;" : "raised other;";
        }
        try {
          target = original;
          result += "assigned;";
        } catch (RiffWaveError) {
          result += target == before ? "kept" : "changed";
        }
        // Releasing the descriptors before returning lets the rest of the child run with
        // descriptors again.
        for (int fd : taken) ::close(fd);
        return result;
      },
      status);
  EXPECT_EQ(answer, "raised 1;kept");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Move assignment leaves the source's data region open on the same path, so the region is copied.
// Move construction takes the region and leaves the moved-from model closed.
TEST(RiffWaveModel, MoveAssignmentCopiesTheDataRegion) {
  VadTest::ScratchFolder folder;
  CRiffWaveModel source = FullModel(folder);
  const CRiffWaveModel expected = source;
  CRiffWaveModel target;
  target = std::move(source);
  EXPECT_TRUE(target == expected);
  EXPECT_TRUE(source.data.IsOpen());  // the source keeps its own region
  EXPECT_EQ(source.data.GetPath(), target.data.GetPath());
  // Move construction takes the open regions along.
  CRiffWaveModel constructed(std::move(target));
  EXPECT_TRUE(constructed == expected);
  EXPECT_FALSE(target.data.IsOpen());
}

// After Reset returns true, the model equals a default one, and its closed data region reads 0
// bytes.
TEST(RiffWaveModel, ResetEmptiesTheModelAndClosesTheRegion) {
  VadTest::ScratchFolder folder;
  CRiffWaveModel model = FullModel(folder);
  EXPECT_TRUE(model.Reset());
  EXPECT_TRUE(model == CRiffWaveModel());
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(model.data.Read(bytes, 10), 0u);
  EXPECT_FALSE(model.data.IsOpen());
}

// Two models that opened the same file separately compare equal, so equality does not depend on
// which handle is open.
TEST(RiffWaveModel, ModelsOnTheSameFileCompareEqual) {
  VadTest::ScratchFolder folder;
  EXPECT_TRUE(FullModel(folder) == FullModel(folder));
}

}  // namespace
