/*
 * Checks how ReadRiffWave and related calls turn a RIFF WAVE file into a CRiffWaveModel. Each test
 * builds bytes with the VadTest builders, has ReadFixture write them to a scratch file and read
 * them back, then compares positions, sizes, fields and byte regions with the offsets the builders
 * produced. Damaged or lying inputs are covered case by case: sizes declared past the file or past
 * the enclosing chunk, counts larger than a body, short records, repeated chunks and stray bytes.
 * Errors are caught through ErrorOf as RiffWaveError codes, and Load turns them into false. Other
 * tests cover the kWithoutMarks read, FindSampleDamage, FindFormatDamage, descriptor and
 * temporary-file use, and ReadRiffWaveLike's block sharing.
 */
#include "wavefile/riff_wave_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/riff_wave_error.h"

namespace {

using RiffWave::CRiffWaveModel;
using RiffWave::MakeFourCC;
using RiffWave::RiffWaveError;
using VadTest::Chunk;
using VadTest::Le32;
using VadTest::List;
using VadTest::Riff;
using WaveTest::ErrorOf;
using WaveTest::RegionBytes;

// A mono, 16 kHz, 16-bit PCM format chunk with a 16-byte body and no extension, 24 bytes in all.
// Most cases put it first because a data chunk read before any fmt chunk raises kNoFormatChunk.
const std::string kFmt = Chunk("fmt ", VadTest::FormatBody(1, 16000, 16));

// Writes `bytes` to a scratch file and reads it.
struct ReadFixture {
  // The temporary folder whose TextFiles() the tests inspect to show that reading, even a failed
  // read, leaves no text files there.
  WaveTest::ScopedTempDir temp;
  VadTest::ScratchFolder folder;
  // Every Read of one fixture rewrites this same path, and the models it returns keep byte regions
  // that point into it. A test that still needs an earlier model's regions must write other bytes
  // to a different path.
  std::string path = (folder / "in.wav").string();

  // Any RiffWaveError that ReadRiffWave raises passes straight through, so callers wrap Read in
  // ErrorOf when they expect a refusal.
  CRiffWaveModel Read(const std::string& bytes) {
    VadTest::WriteFile(path, bytes);
    return RiffWave::ReadRiffWave(path);
  }
};

// One file holding every chunk kind the reader knows, including an unknown top-level chunk, an
// INFO list and an adtl list with every sub-chunk kind. Each field is checked against the offset
// at which the chunk was appended.
TEST(ReadRiffWave, ReadsEveryKindOfChunk) {
  ReadFixture fx;
  std::string chunks;
  // Returns the file offset at which the chunk will start: 12 bytes of RIFF header ("RIFF", size,
  // form type) plus everything appended so far. For example, fmt starts at 12, and its 8-byte
  // header plus 18-byte body put data at 38.
  auto add = [&chunks](const std::string& chunk) {
    const auto at = static_cast<std::int64_t>(12 + chunks.size());
    chunks += chunk;
    return at;
  };
  // An 18-byte fmt body, 16 plus a 2-byte extension. The expected 176400 average bytes per second
  // and block align of 4 follow from 2 channels of 2 bytes at 44100 Hz.
  const std::int64_t fmtAt = add(Chunk("fmt ", VadTest::FormatBody(2, 44100, 16, std::string("\x00\x00", 2))));
  const std::int64_t dataAt = add(Chunk("data", "abcdefgh"));
  // Two cue points. The second point's sample offset sits near the top of the 32-bit range and
  // must come back unchanged. Body size 52 is a 4-byte count plus 2 × 24 bytes, so the points
  // start at cueAt + 12 and cueAt + 36.
  const std::int64_t cueAt =
      add(Chunk("cue ", VadTest::CueBody({{.id = 7, .sampleOffset = 1, .position = 9, .chunkStart = 3, .blockStart = 4},
                                          {.id = 2, .sampleOffset = 0xFFFFFFF0u}})));
  // One segment with cue id 7, length 100 and loop count 2. It lies at plstAt + 12, after the
  // 8-byte header and the 4-byte count.
  const std::int64_t plstAt = add(Chunk("plst", VadTest::PlaylistBody({{7, 100, 2}})));
  // The voza body is 54 bytes with fixed-width fields, so the comment "hello" comes back followed
  // by 27 zero bytes that fill its 32-byte field.
  const std::int64_t vozaAt = add(Chunk("voza", VadTest::VozaBody("2024/05/06", "07:08:09", "hello")));
  const std::int64_t infoAt = add(List("INFO", Chunk("INAM", "name")));
  // Its 5-byte body gets a pad byte, so the next chunk starts 14 bytes later.
  const std::int64_t abcdAt = add(Chunk("abcd", "12345"));  // odd: padded
  // The adtl list holds two labl records (one with empty text), a note, an ltxt, a file record and
  // an unknown zzzz sub-chunk. The zzzz sub-chunk ends up in adtl.others, not in the top-level
  // others.
  const std::string sub = Chunk("labl", VadTest::LabelBody(7, "seven")) +
                          Chunk("labl", VadTest::LabelBody(2, "")) +
                          Chunk("note", VadTest::LabelBody(2, "a note")) +
                          Chunk("ltxt", VadTest::LtxtBody(7, 50, "rgn ", "text!!", 1, 2, 3, 932)) +
                          Chunk("file", VadTest::FileBody(2, 5, "name.txt\r\n", "BODY")) +
                          Chunk("zzzz", "odd");
  const std::int64_t adtlAt = add(List("adtl", sub));
  const std::int64_t lastAt = add(Chunk("abcd", "again!"));
  // riff.size must equal the whole length minus the 8 bytes of "RIFF" and the size field.
  const std::string bytes = Riff(chunks);
  const CRiffWaveModel model = fx.Read(bytes);

  EXPECT_TRUE(model.riff.present);
  EXPECT_EQ(model.riff.size, bytes.size() - 8);
  EXPECT_EQ(model.riff.formType, RiffWave::kFourCCWave);

  EXPECT_EQ(model.format.position, fmtAt);
  EXPECT_EQ(model.format.size, 18u);
  EXPECT_EQ(model.format.wFormatTag, 1);
  EXPECT_EQ(model.format.nChannels, 2);
  EXPECT_EQ(model.format.nSamplesPerSec, 44100u);
  EXPECT_EQ(model.format.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(model.format.nBlockAlign, 4);
  EXPECT_EQ(model.format.wBitsPerSample, 16);
  EXPECT_EQ(model.format.extension, (std::vector<std::uint8_t>{0, 0}));

  // The copy must still describe the data region: same path, region start at dataAt + 8 (past the
  // chunk header) and the same bytes. Frame count 2 is 8 bytes divided by the block align of 4.
  CRiffWaveModel copy = model;
  EXPECT_TRUE(copy.data.present);
  EXPECT_EQ(copy.data.position, dataAt);
  EXPECT_EQ(copy.data.size, 8u);
  EXPECT_EQ(copy.data.GetRegionStart(), dataAt + 8);
  EXPECT_EQ(copy.data.GetPath(), fx.path);
  EXPECT_EQ(RegionBytes(copy.data), "abcdefgh");
  EXPECT_EQ(model.GetFrameCount(), 2);

  ASSERT_EQ(model.cue.GetCount(), 2);
  EXPECT_EQ(model.cue.position, cueAt);
  EXPECT_EQ(model.cue.size, 52u);
  const RiffWave::CCuePoint& first = model.cue.points[0];
  EXPECT_EQ(first.position, cueAt + 12);
  EXPECT_TRUE(first.present);
  EXPECT_EQ(first.size, 24u);
  EXPECT_EQ(first.id, 7u);
  EXPECT_EQ(first.dwPosition, 9u);
  EXPECT_EQ(first.fccChunk, RiffWave::kFourCCData);
  EXPECT_EQ(first.dwChunkStart, 3u);
  EXPECT_EQ(first.dwBlockStart, 4u);
  EXPECT_EQ(first.dwSampleOffset, 1u);
  EXPECT_EQ(model.cue.points[1].position, cueAt + 36);
  EXPECT_EQ(model.cue.points[1].dwSampleOffset, 0xFFFFFFF0u);

  ASSERT_EQ(model.playlist.segments.size(), 1u);
  EXPECT_EQ(model.playlist.position, plstAt);
  EXPECT_EQ(model.playlist.segments[0].position, plstAt + 12);
  EXPECT_EQ(model.playlist.segments[0].cueId, 7u);
  EXPECT_EQ(model.playlist.segments[0].length, 100u);
  EXPECT_EQ(model.playlist.segments[0].loops, 2u);

  EXPECT_TRUE(model.voza.present);
  EXPECT_EQ(model.voza.position, vozaAt);
  EXPECT_EQ(model.voza.size, 54u);
  EXPECT_EQ(model.voza.date, "2024/05/06");
  EXPECT_EQ(model.voza.time, "07:08:09");
  // Trailing zeros of a fixed-width field are kept, not trimmed.
  EXPECT_EQ(model.voza.comment, "hello" + std::string(27, '\0'));

  ASSERT_EQ(model.lists.size(), 1u);
  EXPECT_EQ(model.lists[0].code, MakeFourCC("INFO"));
  EXPECT_EQ(model.lists[0].position, infoAt);
  // The size is 16: the 4-byte list type plus the INAM chunk (8-byte header and "name"). The body
  // is recorded as a source region starting at infoAt + 8 rather than parsed.
  EXPECT_EQ(model.lists[0].size, 16u);  // the list type and the INAM sub-chunk
  EXPECT_EQ(model.lists[0].source.bodyLength, 16u);
  EXPECT_EQ(model.lists[0].source.bodyOffset, infoAt + 8);
  EXPECT_EQ(model.lists[0].source.sourcePath, fx.path);
  EXPECT_TRUE(model.lists[0].source.sourceIdentity.valid);

  ASSERT_EQ(model.others.size(), 2u);
  EXPECT_EQ(model.others[0].code, MakeFourCC("abcd"));
  EXPECT_EQ(model.others[0].position, abcdAt);
  EXPECT_EQ(model.others[0].source.bodyLength, 5u);
  // The second abcd chunk keeps its own position: its source region is 6 bytes long.
  EXPECT_EQ(model.others[1].position, lastAt);  // after the pad byte and the list
  EXPECT_EQ(model.others[1].source.bodyLength, 6u);

  const RiffWave::CAssociatedDataList& adtl = model.adtl;
  EXPECT_EQ(adtl.position, adtlAt);
  EXPECT_EQ(adtl.listType, RiffWave::kFourCCAdtl);
  EXPECT_TRUE(adtl.hasLabels && adtl.hasNotes && adtl.hasTexts && adtl.hasFiles);
  ASSERT_EQ(adtl.labels.size(), 2u);
  // The label for cue 7 has record size 10 and sits at adtlAt + 12, past the 8-byte list header
  // and the 4-byte list type. The empty label below has size 4, just its cue id.
  EXPECT_EQ(adtl.labels[0], ([&] {
              RiffWave::CLabelRecord expected(7, "seven");
              expected.present = true;
              expected.position = adtlAt + 12;
              expected.size = 10;
              return expected;
            })());
  EXPECT_EQ(adtl.labels[1].text, "");
  EXPECT_EQ(adtl.labels[1].size, 4u);
  ASSERT_EQ(adtl.notes.size(), 1u);
  EXPECT_EQ(adtl.notes[0].text, "a note");
  ASSERT_EQ(adtl.texts.size(), 1u);
  RiffWave::CLtxtRecord text = adtl.texts[0];
  EXPECT_EQ(text.cueId, 7u);
  EXPECT_EQ(text.sampleLength, 50u);
  EXPECT_EQ(text.purpose, MakeFourCC("rgn "));
  EXPECT_EQ(text.country, 1);
  EXPECT_EQ(text.language, 2);
  EXPECT_EQ(text.dialect, 3);
  EXPECT_EQ(text.codePage, 932);
  EXPECT_EQ(text.text, "text!!");
  ASSERT_EQ(adtl.files.size(), 1u);
  RiffWave::CFileRecord file = adtl.files[0];
  EXPECT_EQ(file.cueId, 2u);
  EXPECT_EQ(file.mediaType, 5u);
  // The CR LF that ends the header line is not part of headerLine. The body stays a region of the
  // read file rather than a copy.
  EXPECT_EQ(file.headerLine, "name.txt");
  EXPECT_EQ(file.body.size, 4u);
  EXPECT_EQ(file.body.GetPath(), fx.path);
  EXPECT_EQ(RegionBytes(file.body), "BODY");
  ASSERT_EQ(adtl.others.size(), 1u);
  EXPECT_EQ(adtl.others[0].code, MakeFourCC("zzzz"));
  EXPECT_EQ(adtl.others[0].source.bodyLength, 3u);
}

// Counts the entries of /proc/self/fd, Linux's listing of this process's open descriptors. Only
// differences between two counts are used, so a descriptor the listing itself holds shows up on
// both sides.
std::size_t OpenDescriptorCount() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Texts cost memory bounded by the file, never a file or a descriptor of
// their own, however many records there are and however often the model is
// copied.
// A reader of the samples passes over the marks and their records: the rest
// of the model is what a whole read gives.
TEST(ReadRiffWave, WithoutMarksLeavesOutCuePlaylistAndAssociatedData) {
  // The data chunk comes after the marks and lists here, so the partial read has to pass over them
  // to find the samples.
  ReadFixture fx;
  const std::string labels = Chunk("labl", VadTest::LabelBody(7, "seven")) + Chunk("note", VadTest::LabelBody(7, "n"));
  const std::string file = Riff(kFmt + Chunk("cue ", VadTest::CueBody({{.id = 7, .sampleOffset = 1}})) +
                                Chunk("plst", VadTest::PlaylistBody({{7, 100, 2}})) + List("adtl", labels) +
                                List("INFO", Chunk("INAM", "name")) + Chunk("data", "abcdefgh") +
                                Chunk("voza", VadTest::VozaBody("2024/05/06", "07:08:09", "hello")));
  const CRiffWaveModel whole = fx.Read(file);
  // Skips the cue, plst and adtl chunks but still reads fmt, data, voza and INFO.
  CRiffWaveModel samples = RiffWave::ReadRiffWave(fx.path, RiffWave::ReadParts::kWithoutMarks);
  ASSERT_EQ(whole.cue.points.size(), 1u);
  ASSERT_EQ(whole.adtl.labels.size(), 1u);
  EXPECT_FALSE(samples.cue.present);
  EXPECT_TRUE(samples.cue.points.empty());
  EXPECT_FALSE(samples.playlist.present);
  EXPECT_FALSE(samples.adtl.present);
  EXPECT_TRUE(samples.adtl.labels.empty() && samples.adtl.notes.empty());
  // Resetting just the three skipped members of the whole read must give a model equal to the
  // partial read. So kWithoutMarks differs in nothing else.
  CRiffWaveModel rest = whole;
  rest.cue = {};
  rest.playlist = {};
  rest.adtl = {};
  EXPECT_TRUE(samples == rest);
  EXPECT_EQ(RegionBytes(samples.data), "abcdefgh");
}

// 500 ltxt records with text, one with empty text, and a label after them. Finding the label shows
// that the reader keeps walking the list after many text records.
TEST(ReadRiffWave, LtxtTextsStayInMemory) {
  ReadFixture fx;
  std::string records;
  for (std::uint32_t id = 1; id <= 500; ++id) records += Chunk("ltxt", VadTest::LtxtBody(id, 0, "rgn ", "sixsix"));
  records += Chunk("ltxt", VadTest::LtxtBody(501, 0, "rgn ", ""));
  records += Chunk("labl", VadTest::LabelBody(1, "after"));
  const std::size_t before = OpenDescriptorCount();
  CRiffWaveModel model = fx.Read(VadTest::PcmWave(1, 16000, "ab", List("adtl", records)));
  // Five copies plus the model make six models; the descriptor bound allows one extra descriptor
  // for each.
  std::vector<CRiffWaveModel> copies(5, model);
  // One duplicate of the data descriptor per model.
  EXPECT_LE(OpenDescriptorCount(), before + 6);
  // Ltxt texts are held in memory, so nothing is written to the temporary folder.
  EXPECT_TRUE(fx.temp.TextFiles().empty());
  ASSERT_EQ(model.adtl.texts.size(), 501u);
  EXPECT_EQ(copies[4].adtl.texts[499].text, "sixsix");
  EXPECT_EQ(model.adtl.texts[500].text, "");
  ASSERT_EQ(model.adtl.labels.size(), 1u);
  EXPECT_EQ(model.adtl.labels[0].text, "after");
  // Two reads of one file give equal models.
  EXPECT_TRUE(RiffWave::ReadRiffWave(fx.path) == model);
}

TEST(ReadRiffWave, EveryErrorComesFromACraftedFile) {
  // A voza body whose version field is 2, a value the reader rejects.
  const std::string voza2 = Chunk("voza", VadTest::VozaBody("", "", "", 2));
  const std::string text = List("adtl", Chunk("ltxt", VadTest::LtxtBody(1, 0, "rgn ", "words")));
  struct Case {
    const char* name;
    std::string bytes;
    // Each case is a crafted file and the only error its read may raise. A big-endian RIFX header
    // counts as having no RIFF chunk; a missing form type is an invalid type; data before fmt
    // counts as no format. An fmt below 16 bytes, even if only the declared size is 15, is an
    // invalid size; labl and note need at least their 4-byte cue id. The last case shows that an
    // ltxt read first does not skip the voza version check.
    RiffWaveError code;
  } cases[] = {
      {"empty file", "", RiffWaveError::kNoRiffChunk},
      {"three bytes", "RIF", RiffWaveError::kNoRiffChunk},
      {"big-endian RIFX", "RIFX" + Le32(4) + "WAVE", RiffWaveError::kNoRiffChunk},
      {"not WAVE", Riff(kFmt, {}, "AVI "), RiffWaveError::kRiffTypeInvalid},
      {"no form type", "RIFF" + Le32(0), RiffWaveError::kRiffTypeInvalid},
      {"data before fmt", Riff(Chunk("data", "ab") + kFmt), RiffWaveError::kNoFormatChunk},
      {"no fmt", Riff(Chunk("abcd", "x")), RiffWaveError::kNoFormatChunk},
      {"no chunks", Riff(""), RiffWaveError::kNoFormatChunk},
      {"fmt of 14 bytes", Riff(Chunk("fmt ", VadTest::FormatBody(1, 8000, 8).substr(0, 14))),
       RiffWaveError::kChunkSizeInvalid},
      {"fmt declared 15", Riff(Chunk("fmt ", VadTest::FormatBody(1, 8000, 8), 15)), RiffWaveError::kChunkSizeInvalid},
      {"labl of 3 bytes", Riff(kFmt + List("adtl", Chunk("labl", "\x01\x00\x00"))), RiffWaveError::kChunkSizeInvalid},
      {"note of 0 bytes", Riff(kFmt + List("adtl", Chunk("note", ""))), RiffWaveError::kChunkSizeInvalid},
      {"voza version 2", Riff(kFmt + voza2), RiffWaveError::kVozaVersionInvalid},
      {"voza version 0 after the data", Riff(kFmt + Chunk("data", "") + Chunk("voza", VadTest::VozaBody("", "", "", 0))),
       RiffWaveError::kVozaVersionInvalid},
      {"voza after an ltxt", Riff(kFmt + text + voza2), RiffWaveError::kVozaVersionInvalid},
  };
  {
    // Load takes over what a read gives.
    ReadFixture fx;
    const CRiffWaveModel read = fx.Read(VadTest::PcmWave(1, 8000, "xy", Chunk("abcd", "x")));
    CRiffWaveModel loaded;
    ASSERT_TRUE(loaded.Load(fx.path));
    EXPECT_TRUE(loaded == read);
    // After a successful Load the data region is open and ready to be read.
    EXPECT_TRUE(loaded.data.IsOpen());
  }
  for (const auto& c : cases) {
    ReadFixture fx;
    // The raw read must raise exactly the listed code, not merely some error.
    VadTest::WriteFile(fx.path, c.bytes);
    EXPECT_EQ(ErrorOf([&] { RiffWave::ReadRiffWave(fx.path); }), c.code) << c.name;
    // Load turns the error into false and keeps the model as it was.
    CRiffWaveModel model = fx.Read(VadTest::PcmWave(1, 8000, "xy"));
    // A model from a good file, compared after a failed Load.
    const CRiffWaveModel before = model;
    // The bad bytes go to a second path so that the file the model's regions point into stays the
    // good one.
    VadTest::WriteFile(fx.path + "2", c.bytes);
    EXPECT_FALSE(model.Load(fx.path + "2")) << c.name;
    EXPECT_TRUE(model == before) << c.name;
    // A failed read leaves no text files behind.
    EXPECT_TRUE(fx.temp.TextFiles().empty()) << c.name;
  }
}

// A missing file, a folder, and an empty path all raise kCannotOpenFile.
TEST(ReadRiffWave, FilesAndRegionsThatCannotBeOpenedRaiseOne) {
  ReadFixture fx;
  EXPECT_EQ(ErrorOf([&] { RiffWave::ReadRiffWave((fx.folder / "missing.wav").string()); }),
            RiffWaveError::kCannotOpenFile);
  EXPECT_EQ(ErrorOf([&] { RiffWave::ReadRiffWave(fx.folder.Path().string()); }), RiffWaveError::kCannotOpenFile);
  EXPECT_EQ(ErrorOf([&] { RiffWave::ReadRiffWave(""); }), RiffWaveError::kCannotOpenFile);

  // The temporary folder plays no part in a read.
  const std::string withText =
      VadTest::PcmWave(1, 8000, "", List("adtl", Chunk("ltxt", VadTest::LtxtBody(1, 0, "rgn ", "words"))));
  VadTest::WriteFile(fx.path, withText);
  // TMPDIR then names a plain file, so no temporary folder could be created under it. The read of
  // an ltxt text must still succeed and return the text.
  VadTest::WriteFile(fx.folder / "not-a-folder", "");
  ::setenv("TMPDIR", (fx.folder / "not-a-folder").c_str(), 1);
  EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(RiffWave::ReadRiffWave(fx.path).adtl.texts.at(0).text, "words"); }),
            std::nullopt);
}

// Called alone, ReadAssociatedDataList raises kListTypeInvalid for a list whose type is not adtl.
TEST(ReadRiffWave, OnlyTheListReaderRaisesTwelve) {
  ReadFixture fx;
  const std::string info = List("INFO", Chunk("INAM", "name"));
  VadTest::WriteFile(fx.path, info);
  WideUse::CFileStream stream;
  ASSERT_TRUE(stream.Open(fx.path, "r"));
  // Offset 4 skips the "LIST" id, so the list reader starts at the size field and then meets the
  // INFO type.
  stream.SetPosition(4);
  EXPECT_EQ(ErrorOf([&] { RiffWave::ReadAssociatedDataList(stream, stream.GetSize()); }),
            RiffWaveError::kListTypeInvalid);
  // ReadRiffWave carries such a list instead.
  const CRiffWaveModel model = fx.Read(VadTest::PcmWave(1, 8000, "", info));
  // Through ReadRiffWave, the INFO list is kept as a raw list record instead of raising.
  ASSERT_EQ(model.lists.size(), 1u);
  EXPECT_EQ(model.lists[0].code, MakeFourCC("INFO"));
}

// A declared RIFF size that is larger than the file or zero becomes the file's length minus 8. A
// smaller one is kept, and chunks past it are not read. Three stray bytes inside the RIFF chunk
// count in its size but form no chunk.
TEST(ReadRiffWave, RiffSizeIsHeldToTheFile) {
  const std::string body = kFmt + Chunk("data", "abcd");
  const std::string late = Chunk("abcd", "late");
  struct Case {
    const char* name;
    std::string bytes;
    std::uint32_t riffSize;
    // How many unknown chunks the read finds: 0 when the abcd chunk lies outside the RIFF size.
    std::size_t others;
  } cases[] = {
      {"true size", Riff(body + late), static_cast<std::uint32_t>(4 + body.size() + late.size()), 1},
      {"larger than the file", Riff(body + late, 100000), static_cast<std::uint32_t>(4 + body.size() + late.size()),
       1},
      {"zero", Riff(body + late, 0), static_cast<std::uint32_t>(4 + body.size() + late.size()), 1},
      {"ends before the last chunk", Riff(body + late, static_cast<std::uint32_t>(4 + body.size())),
       static_cast<std::uint32_t>(4 + body.size()), 0},
      {"a few bytes after the last chunk", Riff(body + "xyz"), static_cast<std::uint32_t>(4 + body.size() + 3), 0},
  };
  for (const auto& c : cases) {
    ReadFixture fx;
    const CRiffWaveModel model = fx.Read(c.bytes);
    EXPECT_EQ(model.riff.size, c.riffSize) << c.name;
    EXPECT_EQ(model.others.size(), c.others) << c.name;
    // The data chunk is found in every case, with its 4 bytes.
    EXPECT_EQ(model.data.size, 4u) << c.name;
  }
}

// Extensions of 0, 2, 24 and 3 bytes are kept byte for byte, and format.size becomes 16 plus the
// extension length. A data size of 2 shows that the reader skipped the odd extension's pad byte.
TEST(ReadRiffWave, FormatExtension) {
  struct Case {
    std::string extension;
    std::size_t kept;
  } cases[] = {{"", 0}, {std::string(2, '\0'), 2}, {std::string(24, 'e'), 24}, {"odd", 3}};
  for (const auto& c : cases) {
    ReadFixture fx;
    const CRiffWaveModel model =
        fx.Read(Riff(Chunk("fmt ", VadTest::FormatBody(1, 8000, 16, c.extension)) + Chunk("data", "ab")));
    EXPECT_EQ(model.format.extension, std::vector<std::uint8_t>(c.extension.begin(), c.extension.end()));
    EXPECT_EQ(model.format.size, 16 + c.kept);
    EXPECT_EQ(model.data.size, 2u);  // found after the extension and its pad byte
  }
  // An extension declared beyond the file keeps what the file holds.
  ReadFixture fx;
  // The fmt chunk declares 0xFFFFFFF0 bytes and has no pad byte. The extension keeps only the 3
  // bytes the file holds after the 16-byte body.
  const CRiffWaveModel model = fx.Read(Riff(Chunk("fmt ", VadTest::FormatBody(1, 8000, 16, "abc"), 0xFFFFFFF0u, false)));
  EXPECT_EQ(model.format.extension, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

// The extensible format is PCM when its sub-format says so: its frames are
// counted by the block, and its extension is kept byte for byte.
TEST(ReadRiffWave, ExtensibleFormatsWithThePcmSubFormatArePcm) {
  const std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  // Builds a 24-byte extension: a 16-bit length, the valid bits, a 32-bit channel mask, then a
  // 16-byte sub-format whose first byte is subFormat. Cutting it to 20 bytes leaves only part of
  // the sub-format.
  const auto extension = [&guidTail](std::uint16_t bits, std::uint32_t mask, char subFormat) {
    return VadTest::Le16(22) + VadTest::Le16(bits) + Le32(mask) + std::string(1, subFormat) + std::string(1, '\0') +
           guidTail;
  };
  struct Case {
    const char* name;
    std::uint16_t tag, channels, bits;
    std::uint32_t rate;
    std::string extension;
    bool pcm;
  } cases[] = {
      {"PCM", 1, 1, 16, 16000, "", true},
      {"extensible PCM, 16-bit mono", 0xFFFE, 1, 16, 16000, extension(16, 4, 1), true},
      {"extensible PCM, 24-bit stereo", 0xFFFE, 2, 24, 48000, extension(24, 3, 1), true},
      {"extensible float", 0xFFFE, 2, 32, 48000, extension(32, 3, 3), false},
      {"extensible, extension cut before the sub-format", 0xFFFE, 1, 16, 16000, extension(16, 4, 1).substr(0, 20),
       false},
      {"float", 3, 1, 32, 16000, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string format = VadTest::FormatBody(c.channels, c.rate, c.bits, c.extension, c.tag);
    // Bytes per frame: channels times bytes per sample, rounded up. For 24-bit stereo that is 2 ×
    // 3 = 6, so the data chunk holds 42 bytes for 7 frames.
    const std::uint32_t frameBytes = c.channels * ((c.bits + 7) / 8);
    ReadFixture fx;
    const CRiffWaveModel model = fx.Read(Riff(Chunk("fmt ", format) + Chunk("data", std::string(frameBytes * 7, 'x'))));
    EXPECT_EQ(model.format.IsPcm(), c.pcm);
    EXPECT_EQ(model.format.extension, std::vector<std::uint8_t>(c.extension.begin(), c.extension.end()));
    // Frames are checked only for the formats counted as PCM.
    if (c.pcm) {
      EXPECT_EQ(model.GetFrameCount(), 7);
    }
  }
}

// What keeps a file from holding the samples it declares, each told apart
// from the forms a whole file may take.
TEST(ReadRiffWave, SampleDamageIsFound) {
  using RiffWave::SampleDamage;
  const std::string data = Chunk("data", std::string(400, 'x'));
  const std::string whole = kFmt + data;
  struct Case {
    const char* name;
    std::string bytes;
    // Trailing bytes after the RIFF chunk and a RIFF size of 0 are forms a whole file may take, so
    // they count as undamaged. A data size with its top bit set counts as data past the end, like
    // a real cut. RIFF past the end is reported when the samples are whole but a later chunk is
    // cut.
    SampleDamage damage;
  } cases[] = {
      {"whole", Riff(whole), SampleDamage::kNone},
      {"bytes after the RIFF chunk", Riff(whole) + "TAG trailing", SampleDamage::kNone},
      {"RIFF size 0", Riff(whole, 0), SampleDamage::kNone},
      {"no data chunk", Riff(kFmt + Chunk("junk", std::string(400, 'x'))), SampleDamage::kNoDataChunk},
      {"data cut short", Riff(whole).substr(0, 200), SampleDamage::kDataPastEnd},
      {"data size with its top bit set", Riff(kFmt + Chunk("data", std::string(400, 'x'), 0x80000000u + 400)),
       SampleDamage::kDataPastEnd},
      {"RIFF longer than the file", Riff(whole + Chunk("cue ", VadTest::CueBody({{1, 5}}))).substr(0, 12 + whole.size()),
       SampleDamage::kRiffPastEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadFixture fx;
    const CRiffWaveModel model = fx.Read(c.bytes);
    // FindSampleDamage gets the path as well as the model, so it can compare the declared sizes
    // with the file on disk.
    EXPECT_EQ(RiffWave::FindSampleDamage(model, fx.path), c.damage);
  }
}

// A PCM "fmt " chunk with a field at 0 that every recording fills in is
// found out field by field; the frames of one without a block align are
// counted in frames of its channels and sample size.
TEST(ReadRiffWave, ZeroFormatFieldsAreFound) {
  using RiffWave::CFormatDamage;
  // Builds a 16-byte fmt body whose average bytes per second is rate × align, so a zero align also
  // zeroes that field.
  const auto fmt = [](std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t align,
                      std::uint16_t bits) {
    return Chunk("fmt ", VadTest::Le16(tag) + VadTest::Le16(channels) + Le32(rate) + Le32(rate * align) +
                             VadTest::Le16(align) + VadTest::Le16(bits));
  };
  struct Case {
    const char* name;
    std::string fmt;
    CFormatDamage damage;
    // Expected frames in 600 bytes of data. An align of 2 gives 300. With align 0, 24-bit stereo
    // is counted as 2 × 3 = 6 bytes per frame, giving 100. With both align and bits at 0, and for
    // the float format, the count is 0.
    std::int64_t frames;  // of 600 bytes
  } cases[] = {
      {"sound", fmt(1, 1, 16000, 2, 16), {}, 300},
      {"rate 0", fmt(1, 1, 0, 2, 16), {.zeroRate = true}, 300},
      {"bits 0", fmt(1, 1, 16000, 2, 0), {.zeroBits = true}, 300},
      {"block align 0", fmt(1, 1, 16000, 0, 16), {.zeroBlockAlign = true}, 300},
      {"block align 0, 24-bit stereo", fmt(1, 2, 44100, 0, 24), {.zeroBlockAlign = true}, 100},
      {"block align and bits 0", fmt(1, 1, 16000, 0, 0), {.zeroBits = true, .zeroBlockAlign = true}, 0},
      {"all three 0", fmt(1, 2, 0, 0, 0), {true, true, true}, 0},
      // Not PCM: what the fields mean is the format's own business.
      {"IEEE float, all three 0", fmt(3, 1, 0, 0, 0), {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadFixture fx;
    const CRiffWaveModel model = fx.Read(Riff(c.fmt + Chunk("data", std::string(600, 'x'))));
    // CFormatDamage's flags are compared as a whole, so a flag set for a field that is not zero
    // fails the case. In field order the flags are zeroRate, zeroBits, zeroBlockAlign.
    EXPECT_EQ(RiffWave::FindFormatDamage(model.format), c.damage);
    EXPECT_EQ(model.GetFrameCount(), c.frames);
  }
}

TEST(ReadRiffWave, CueAndPlaylistCountsAreHeldToTheirBodies) {
  const std::vector<VadTest::CuePointSpec> two = {{.id = 1, .sampleOffset = 10}, {.id = 2, .sampleOffset = 20}};
  const std::vector<VadTest::SegmentSpec> segments = {{1, 5, 1}, {2, 6, 1}};
  const std::string after = Chunk("abcd", "next");
  struct Case {
    const char* name;
    std::string chunk;
    std::size_t cues, segments;
  } cases[] = {
      {"body larger than the points", Chunk("cue ", VadTest::CueBody(two) + std::string(10, 'x')), 2, 0},
      {"count beyond the body", Chunk("cue ", VadTest::CueBody(two, 3)), 2, 0},
      {"count beyond the file", Chunk("cue ", VadTest::CueBody(two, 0xFFFFFFFFu)), 2, 0},
      {"count and body beyond the file", Chunk("cue ", VadTest::CueBody(two, 0x7FFFFFFF), 0xFFFFFF00u), 2, 0},
      {"body too short for a point", Chunk("cue ", VadTest::CueBody({}, 5) + std::string(23, 'x')), 0, 0},
      {"body of 0 bytes", Chunk("cue ", ""), 0, 0},
      {"playlist", Chunk("plst", VadTest::PlaylistBody(segments)), 0, 2},
      {"playlist count beyond the file", Chunk("plst", VadTest::PlaylistBody(segments, 0xFFFFFFFFu)), 0, 2},
      {"two cue chunks", Chunk("cue ", VadTest::CueBody({{.id = 9}})) + Chunk("cue ", VadTest::CueBody(two)), 2, 0},
  };
  for (const auto& c : cases) {
    ReadFixture fx;
    // Only the "count and body beyond the file" case matches: its declared size runs past the
    // file, so no chunk may follow it.
    const bool runsToTheEnd = std::string(c.name).find("body beyond") != std::string::npos;
    const CRiffWaveModel model = fx.Read(Riff(kFmt + c.chunk + (runsToTheEnd ? "" : after)));
    // Points are limited by what the body holds, whatever the count says. A 23-byte body is too
    // short for one 24-byte point and gives none. Of two cue chunks, the later one wins.
    EXPECT_EQ(model.cue.points.size(), c.cues) << c.name;
    EXPECT_EQ(model.playlist.segments.size(), c.segments) << c.name;
    if (c.cues == 2) {
      EXPECT_EQ(model.cue.points[1].id, 2u) << c.name;
      EXPECT_EQ(model.cue.points[1].dwSampleOffset, 20u) << c.name;
    }
    // The chunk after it is found where the declared length ends.
    if (!runsToTheEnd) {
      // The abcd chunk is found right where the declared length of the cue or plst chunk ends,
      // even when the body is longer than its points.
      ASSERT_EQ(model.others.size(), 1u) << c.name;
      EXPECT_EQ(model.others[0].source.bodyLength, 4u) << c.name;
    }
  }
}

TEST(ReadRiffWave, RawChunksAccumulateInFileOrder) {
  ReadFixture fx;
  const CRiffWaveModel model = fx.Read(
      Riff(kFmt + Chunk("abcd", "1") + Chunk("abcd", "22") + List("INFO", "") + List("INFO", "x") +
           Chunk("wxyz", "333") + Chunk("data", "ab")));
  // Both abcd chunks and the wxyz chunk land in others in file order; the two INFO lists go to
  // lists instead.
  ASSERT_EQ(model.others.size(), 3u);
  EXPECT_EQ(model.others[0].source.bodyLength, 1u);
  EXPECT_EQ(model.others[1].source.bodyLength, 2u);
  // The first abcd chunk takes 10 bytes: an 8-byte header, 1 byte of body and a pad byte.
  EXPECT_EQ(model.others[1].position, model.others[0].position + 10);  // 8 + 1 + pad
  EXPECT_EQ(model.others[2].code, MakeFourCC("wxyz"));
  ASSERT_EQ(model.lists.size(), 2u);
  // A list's body length counts its 4-byte type: an empty INFO list gives 4, one with "x" gives 5.
  EXPECT_EQ(model.lists[0].source.bodyLength, 4u);
  EXPECT_EQ(model.lists[1].source.bodyLength, 5u);
  EXPECT_EQ(model.data.size, 2u);
}

// The text ends at the first zero byte and need not have one. Bytes above 0x7F are kept as they
// are. The record size stays the full body length, whatever the text holds.
TEST(ReadRiffWave, LabelTexts) {
  struct Case {
    std::string body;
    std::string text;
  } cases[] = {
      {Le32(1) + std::string("ab\0", 3), "ab"},
      {Le32(1), ""},
      {Le32(1) + "abc", "abc"},
      {Le32(1) + std::string("a\0b\0", 4), "a"},
      {Le32(1) + "\x82\xA0", "\x82\xA0"},
  };
  for (const auto& c : cases) {
    ReadFixture fx;
    const CRiffWaveModel model =
        fx.Read(Riff(kFmt + List("adtl", Chunk("labl", c.body) + Chunk("note", c.body) + Chunk("labl", Le32(2)))));
    ASSERT_EQ(model.adtl.labels.size(), 2u);
    EXPECT_EQ(model.adtl.labels[0].text, c.text);
    EXPECT_EQ(model.adtl.labels[0].cueId, 1u);
    EXPECT_EQ(model.adtl.labels[0].size, c.body.size());
    EXPECT_EQ(model.adtl.notes[0].text, c.text);
    EXPECT_EQ(model.adtl.labels[1].cueId, 2u);  // after the pad byte of an odd body
  }
}

TEST(ReadRiffWave, VozaTextsKeepEveryByte) {
  ReadFixture fx;
  // The date, time and comment fields are 10, 8 and 32 bytes, which with a 4-byte version gives
  // the 54-byte body.
  const CRiffWaveModel model = fx.Read(Riff(kFmt + Chunk("voza", VadTest::VozaBody("2024/1/2", "1:2:3", "abc"))));
  EXPECT_EQ(model.voza.date, std::string("2024/1/2\0\0", 10));
  EXPECT_EQ(model.voza.time, std::string("1:2:3\0\0\0", 8));
  EXPECT_EQ(model.voza.comment, "abc" + std::string(29, '\0'));
  // GetCommentUtf8 gives the comment without its trailing zero bytes.
  EXPECT_EQ(model.voza.GetCommentUtf8(), "abc");
}

// A voza body shorter than its record: the fields hold what the body holds
// and zeros after it, never the chunk that follows, and a save writes
// nothing of that chunk into the record.
TEST(ReadRiffWave, AShortVozaBodyLendsNothingOfTheNextChunk) {
  // Cuts the body after 1 byte (part of the version), 4 (version only), 9 (5 bytes of the date),
  // 22 and 53 bytes. The NEXT chunk right after it supplies bytes a reader that ran past the body
  // would pick up.
  const std::string full = VadTest::VozaBody("2024/1/2", "1:2:3", "abc");
  const std::string next = Chunk("NEXT", std::string(60, '#'));
  // Down to one byte of the version, whose missing bytes are zeros too.
  for (const std::size_t length : {std::size_t{1}, std::size_t{4}, std::size_t{9}, std::size_t{22}, std::size_t{53}}) {
    ReadFixture fx;
    const CRiffWaveModel model =
        fx.Read(Riff(kFmt + Chunk("data", "") + Chunk("voza", full.substr(0, length)) + next));
    // The expected fields are whatever body bytes follow the 4-byte version, padded with zeros to
    // the 50 bytes of date, time and comment. For length 9 that is "2024/" and 45 zeros.
    std::string fields = length > 4 ? full.substr(4, length - 4) : "";
    fields.resize(50, '\0');
    // The short declared size is kept as the chunk's size.
    EXPECT_EQ(model.voza.size, length);
    EXPECT_EQ(model.voza.date + model.voza.time + model.voza.comment, fields) << length;
    ASSERT_EQ(model.others.size(), 1u) << length;
    EXPECT_EQ(model.others[0].code, MakeFourCC("NEXT"));

    const std::string saved = (fx.folder / "saved.wav").string();
    WideUse::CFileStream out;
    ASSERT_TRUE(out.Open(saved, "w+"));
    CRiffWaveModel copy = model;
    copy.SaveFull(out);
    ASSERT_TRUE(out.Close());
    const std::string bytes = VadTest::ReadFile(saved);
    // "NEXT" must occur once in the saved file, as its own chunk. A second occurrence would mean
    // the voza record carried the next chunk's bytes.
    EXPECT_EQ(bytes.find("NEXT"), bytes.rfind("NEXT")) << length;
    EXPECT_EQ(RiffWave::ReadRiffWave(saved).voza.comment, model.voza.comment) << length;
  }
}

// Each case is a file-record body and the header line and body the reader must split it into. A CR
// alone also ends the line. A line without an end takes the whole body. A body of just the cue id
// and media type gives an empty line and an empty body.
TEST(ReadRiffWave, FileRecordHeaderLines) {
  const std::string data(100, 'D');
  const std::string longLine(200, 'L');
  struct Case {
    const char* name;
    std::string body;
    std::string line;
    std::string bodyBytes;
  } cases[] = {
      {"name, CR LF, data", VadTest::FileBody(1, 0, "abcde\r\n", data), "abcde", data},
      {"CR without LF", VadTest::FileBody(1, 0, "abcde\r", data), "abcde", data},
      {"empty line", VadTest::FileBody(1, 0, "\r\n", "xy"), "", "xy"},
      {"200-byte line", VadTest::FileBody(1, 0, longLine + "\r\n", data), longLine.substr(0, 126),
       longLine.substr(129) + "\r\n" + data},
      {"line without end", VadTest::FileBody(1, 0, "no end", ""), "no end", ""},
      {"CR at the body's end", VadTest::FileBody(1, 0, "x\r", ""), "x", ""},
      {"only the numbers", Le32(1) + Le32(0), "", ""},
  };
  for (const auto& c : cases) {
    ReadFixture fx;
    // The sub-chunk after the record must not be swallowed by its header line.
    CRiffWaveModel model =
        fx.Read(Riff(kFmt + List("adtl", Chunk("file", c.body) + Chunk("labl", VadTest::LabelBody(3, "next")))));
    ASSERT_EQ(model.adtl.files.size(), 1u) << c.name;
    RiffWave::CFileRecord& file = model.adtl.files[0];
    // Reading the labl after the file record shows that a header line never reads past its own
    // record.
    EXPECT_EQ(file.headerLine, c.line) << c.name;
    EXPECT_EQ(file.body.size, c.bodyBytes.size()) << c.name;
    EXPECT_EQ(RegionBytes(file.body), c.bodyBytes) << c.name;
    ASSERT_EQ(model.adtl.labels.size(), 1u) << c.name;
    EXPECT_EQ(model.adtl.labels[0].text, "next") << c.name;
  }
}

TEST(ReadRiffWave, CutAndOverlongChunksEndAtTheFile) {
  // A cut recording, or one whose size lies: the region is what the file
  // holds, whatever the size declares, and the declared size is kept to
  // tell the damage, also by a copy of the model.
  for (const std::uint32_t declared : {101u, 1000u, 0x80000000u + 100u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(declared);
    ReadFixture fx;
    // Declared sizes of 101, 1000, top bit plus 100, and the 32-bit maximum, all over 100 real
    // bytes.
    CRiffWaveModel model = fx.Read(Riff(kFmt + Chunk("data", std::string(100, 's'), declared)));
    EXPECT_EQ(model.data.size, 100u);
    EXPECT_EQ(model.data.GetDeclaredSize(), declared);
    // Frames follow the 100 bytes the file holds: 100 / 2 = 50.
    EXPECT_EQ(model.GetFrameCount(), 50);
    EXPECT_EQ(model.data.GetCopyLength(), 100u);
    std::vector<std::uint8_t> bytes;
    model.data.Seek(90);
    // A read from offset 90 asking for 50 bytes returns the last 10. A seek to 1000 stops at the
    // region's length, 100.
    EXPECT_EQ(model.data.Read(bytes, 50), 10u);
    EXPECT_EQ(model.data.Seek(1000), 100);
    const CRiffWaveModel copy = model;
    EXPECT_EQ(copy.data.size, 100u);
    // The copy keeps the declared size too, so the damage is still reported as data past the end.
    EXPECT_EQ(RiffWave::FindSampleDamage(copy, fx.path), RiffWave::SampleDamage::kDataPastEnd);
  }
  {
    // A size the file holds is its own declared size.
    ReadFixture fx;
    const CRiffWaveModel model = fx.Read(Riff(kFmt + Chunk("data", std::string(100, 's'))));
    EXPECT_EQ(model.data.size, 100u);
    EXPECT_EQ(model.data.GetDeclaredSize(), 100u);
  }
  {
    // An associated-data list that claims more than the file holds ends there.
    ReadFixture fx;
    const CRiffWaveModel model =
        fx.Read(Riff(kFmt + List("adtl", Chunk("labl", VadTest::LabelBody(1, "a")) + "lab", 0x7FFFFFF0)));
    ASSERT_EQ(model.adtl.labels.size(), 1u);
    EXPECT_TRUE(model.adtl.others.empty());  // three bytes are no sub-chunk
  }
  {
    // A sub-chunk that claims more than its list: the chunk after the list is still read.
    ReadFixture fx;
    // The zzzz sub-chunk claims 1000 bytes but the list holds only its 2. Its declared size is
    // kept and its region is cut to what the list holds.
    const std::string sub = Chunk("labl", VadTest::LabelBody(1, "a")) + Chunk("zzzz", "12", 1000);
    const CRiffWaveModel model = fx.Read(Riff(kFmt + List("adtl", sub) + Chunk("abcd", "after")));
    ASSERT_EQ(model.adtl.others.size(), 1u);
    EXPECT_EQ(model.adtl.others[0].size, 1000u);
    EXPECT_EQ(model.adtl.others[0].source.bodyLength, 2u);  // what the list holds of it
    ASSERT_EQ(model.others.size(), 1u);
    // Parsing of top-level chunks resumes at the list's own end, so the abcd chunk after it is
    // read.
    EXPECT_EQ(model.others[0].code, MakeFourCC("abcd"));
  }
  {
    // A labl text that claims more than the file holds.
    ReadFixture fx;
    // The labl claims nearly 4 GB but the file holds only the cue id and "abc", which is the text
    // returned.
    const CRiffWaveModel model = fx.Read(Riff(kFmt + List("adtl", Chunk("labl", Le32(1) + "abc", 0xFFFFFFF0u))));
    ASSERT_EQ(model.adtl.labels.size(), 1u);
    EXPECT_EQ(model.adtl.labels[0].text, "abc");
  }
  {
    // A file with fmt and no data is accepted.
    ReadFixture fx;
    // A file with only fmt reads without error and has 0 frames.
    const CRiffWaveModel model = fx.Read(Riff(kFmt));
    EXPECT_FALSE(model.data.present);
    EXPECT_EQ(model.GetFrameCount(), 0);
  }
}

// Each kind held once keeps the last chunk of that kind. The second adtl list holds only a note,
// so the first list's label is gone and hasLabels is false.
TEST(ReadRiffWave, LaterChunksOfAKindHeldOnceReplaceEarlierOnes) {
  ReadFixture fx;
  CRiffWaveModel model = fx.Read(Riff(kFmt + Chunk("data", "first!") + Chunk("fmt ", VadTest::FormatBody(2, 8000, 8)) +
                                      Chunk("data", "second") + Chunk("voza", VadTest::VozaBody("a", "", "")) +
                                      Chunk("voza", VadTest::VozaBody("b", "", "")) +
                                      List("adtl", Chunk("labl", VadTest::LabelBody(1, "x"))) +
                                      List("adtl", Chunk("note", VadTest::LabelBody(1, "y")))));
  EXPECT_EQ(model.format.nChannels, 2);
  EXPECT_EQ(RegionBytes(model.data), "second");
  EXPECT_EQ(model.voza.date[0], 'b');
  EXPECT_TRUE(model.adtl.labels.empty());
  EXPECT_FALSE(model.adtl.hasLabels);
  EXPECT_EQ(model.adtl.notes.size(), 1u);
}

}  // namespace

namespace {

// Counts pairs of storage blocks, one from each list, with the same identity, that is, blocks the
// two lists share rather than hold separately. Every pair is compared, so the cost is the product
// of the block counts.
template <typename List>
std::size_t SharedBlocks(const List& a, const List& b) {
  std::size_t shared = 0;
  for (std::size_t x = 0; x < a.GetBlockCount(); ++x)
    for (std::size_t y = 0; y < b.GetBlockCount(); ++y) shared += a.GetBlockIdentity(x) == b.GetBlockIdentity(y);
  return shared;
}

// True only when both lists have the same length and every pair of entries compares equal under
// CSameInFile.
template <typename List>
bool SameInFile(const List& a, const List& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), RiffWave::CSameInFile{});
}

}  // namespace

// A file read like the model it was written from shares the model's marks
// and labels where they read the same, and reads as the file is elsewhere.
TEST(ReadRiffWave, AFileReadLikeItsModelSharesWhatReadsTheSame) {
  // 1300 marks and 1300 labels are enough for three storage blocks in each list, as the assertions
  // below require.
  ReadFixture fx;
  std::vector<VadTest::CuePointSpec> points;
  std::string labels;
  for (std::uint32_t id = 1; id <= 1300; ++id) {
    points.push_back({id, id * 10});
    labels += Chunk("labl", VadTest::LabelBody(id, "label " + std::to_string(id)));
  }
  const CRiffWaveModel plain =
      fx.Read(Riff(kFmt + Chunk("data", "abcd") + Chunk("cue ", VadTest::CueBody(points)) + List("adtl", labels)));
  ASSERT_EQ(plain.cue.points.GetBlockCount(), 3u);
  ASSERT_EQ(plain.adtl.labels.GetBlockCount(), 3u);
  const auto readLike = [&fx](const CRiffWaveModel& like) {
    WideUse::CFileStream stream;
    EXPECT_TRUE(stream.Open(fx.path, "r"));
    return RiffWave::ReadRiffWaveLike(stream, like);
  };

  // One mark in the second block and one label in the third are changed in the model that is
  // passed in. The read shares the two untouched blocks and builds its own block for the changed
  // one.
  CRiffWaveModel like = plain;
  like.cue.points[700].dwSampleOffset += 1;  // in the second block
  like.adtl.labels[1299].text = "other";     // in the third
  const CRiffWaveModel read = readLike(like);
  EXPECT_TRUE(SameInFile(read.cue.points, plain.cue.points));
  EXPECT_TRUE(SameInFile(read.adtl.labels, plain.adtl.labels));
  EXPECT_EQ(SharedBlocks(read.cue.points, like.cue.points), 2u);
  EXPECT_NE(read.cue.points.GetBlockIdentity(1), like.cue.points.GetBlockIdentity(1));
  EXPECT_EQ(SharedBlocks(read.adtl.labels, like.adtl.labels), 2u);
  EXPECT_EQ(read.adtl.labels[1299].text, "label 1300");
  // The value comes from the file, not from the passed-in model: index 700 is the mark with id
  // 701, and 701 × 10 = 7010.
  EXPECT_EQ(read.cue.points[700].dwSampleOffset, 7010u);

  // A model with fewer marks and no labels, and one read as it is.
  CRiffWaveModel fewer = plain;
  // A model with only the first 1000 marks and no labels. Read like this model, or like the
  // unchanged one, the result must still match the file in full.
  fewer.cue.points.erase(fewer.cue.points.begin() + 1000, fewer.cue.points.end());
  fewer.adtl.labels.clear();
  for (const CRiffWaveModel& model : {fewer, plain}) {
    const CRiffWaveModel other = readLike(model);
    EXPECT_TRUE(SameInFile(other.cue.points, plain.cue.points));
    EXPECT_TRUE(SameInFile(other.adtl.labels, plain.adtl.labels));
  }
  // Read like an unchanged model, all three label blocks are shared.
  EXPECT_EQ(SharedBlocks(readLike(plain).adtl.labels, plain.adtl.labels), 3u);
}
