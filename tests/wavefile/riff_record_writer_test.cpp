/*
 * Checks the Write methods of RIFF records byte for byte: fmt, cue, plst, voza, labl and note,
 * ltxt, file and raw chunks, and the LIST adtl list that groups labels, notes, texts and other
 * sub-chunks. Each writer runs through Written, which first puts a 4-byte prefix into a fresh
 * file, so the offset a record stores can be checked and padding, which follows absolute file
 * offsets, shows. Further tests cover stored texts and header lines, file names made from header
 * lines, raw bodies that refuse a changed source file, and CFileStream's failed writes, byte
 * triples and copies.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/little_endian.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"
#include "tests/wavefile/wave_test_support.h"
#include "wavefile/riff_records.h"
#include "wavefile/save_failure.h"

namespace {

using namespace std::string_literals;
using RiffWave::CAssociatedDataList;
using RiffWave::CChunkBase;
using RiffWave::CLabelRecord;
using RiffWave::CRawChunk;
using RiffWave::CSaveFailure;
using RiffWave::MakeFourCC;
using VadTest::Chunk;
using VadTest::Le16;
using VadTest::Le32;
using WideUse::CFileStream;

// Four bytes go before each record, so its start offset is 4, not 0, and a stored position left at
// 0 fails the check.
const std::string kPrefix = "pre!";

// The bytes a writer puts after a 4-byte prefix; the head it wrote must
// point just after the prefix.
std::string Written(const std::function<void(CFileStream&)>& write, const CChunkBase* head) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "out").string();
  CFileStream stream;
  // Close is checked too, so an error that surfaces only when buffered bytes are flushed still
  // fails the test.
  EXPECT_TRUE(stream.Open(path, "w"));
  stream.Write(kPrefix);
  write(stream);
  EXPECT_TRUE(stream.Close());
  const std::string bytes = VadTest::ReadFile(path);
  // The position is checked only when a head is given and something was written, so writers that
  // emit nothing are not held to it.
  if (head != nullptr && bytes.size() > kPrefix.size()) {
    EXPECT_EQ(head->position, 4);
  }
  return bytes.substr(kPrefix.size());
}

CLabelRecord Label(std::uint32_t cueId, const std::string& text) {
  // A constructed label is not marked present, and writers skip records that are not present, so
  // the helper sets the flag.
  CLabelRecord label(cueId, text);
  label.present = true;
  return label;
}

// A raw record whose body is `body`, kept in a file of `folder`.
CRawChunk Raw(const VadTest::ScratchFolder& folder, const std::string& name, const char (&code)[5],
              const std::string& body) {
  const std::filesystem::path path = folder / name;
  // The body sits between "head" and "tail", and the source reads body.size() bytes from offset 4,
  // so a wrong offset or length pulls in bytes from either side.
  VadTest::WriteFile(path, "head" + body + "tail");
  CRawChunk raw;
  raw.present = true;
  raw.code = MakeFourCC(code);
  raw.size = static_cast<std::uint32_t>(body.size());
  raw.source = {static_cast<std::uint32_t>(body.size()), true, path.string(), 4, {}, {}, {}};
  return raw;
}

// The cue holds 4 + 2 × 24 = 52 bytes, with points in insertion order and the default fccChunk
// "data"; the playlist holds 4 + 2 × 12 = 28, its default segment written as 1, 0, 1; voza is
// always 4 + 10 + 8 + 32 = 54, with the 40-byte comment cut to 32 and absent texts zero-filled.
TEST(RecordWriters, GoldenBytes) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "body", "----file body----");

  RiffWave::CFormatChunk format;
  format.present = true;
  format.wFormatTag = 0xFFFE;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  format.nAvgBytesPerSec = 288000;
  format.nBlockAlign = 6;
  format.wBitsPerSample = 24;
  // The three extension bytes follow the 16 standard bytes as they are, making a 19-byte body.
  format.extension = {1, 0, 7};

  RiffWave::CCueChunk cue;
  cue.present = true;
  RiffWave::CCuePoint point;
  point.id = 5;
  point.dwPosition = 6;
  point.dwChunkStart = 7;
  point.dwBlockStart = 8;
  point.dwSampleOffset = 9;
  cue.AddCuePoint(point);
  point.id = 1;
  point.fccChunk = MakeFourCC("slnt");
  cue.AddCuePoint(point);  // written in list order

  RiffWave::CCueChunk emptyCue;
  emptyCue.present = true;

  RiffWave::CPlaylistChunk playlist;
  playlist.present = true;
  playlist.segments.resize(2);
  playlist.segments[1].cueId = 3;
  playlist.segments[1].length = 4;
  playlist.segments[1].loops = 5;

  RiffWave::CVozaChunk voza;
  voza.present = true;
  voza.date = "2024/12/31";
  voza.time = "23:59:59";
  voza.comment = std::string(40, 'c');
  RiffWave::CVozaChunk emptyVoza;
  emptyVoza.present = true;

  // The ltxt text carries no terminator: 20 fixed bytes + 9 = 29, and the zero ending its expected
  // bytes is the pad.
  RiffWave::CLtxtRecord ltxt;
  ltxt.present = true;
  ltxt.cueId = 2;
  ltxt.sampleLength = 3;
  ltxt.purpose = MakeFourCC("rgn ");
  ltxt.country = 4;
  ltxt.language = 5;
  ltxt.dialect = 6;
  ltxt.codePage = 932;
  ltxt.text = "ltxt text";

  // The file record holds 4 + 4 + 2 + 9 = 19 bytes: an empty header line still writes "\r\n", and
  // the body is 9 bytes from offset 4 of the body file.
  RiffWave::CFileRecord file;
  file.present = true;
  file.cueId = 3;
  file.mediaType = MakeFourCC("TEXT");
  file.headerLine = "";
  file.body.size = 9;
  file.body.Open((folder / "body").string(), 4);

  CRawChunk odd = Raw(folder, "odd", "abcd", "12345");

  // A label gains a terminating zero unless its text already ends in one: "abc" gives 4 + 4 = 8,
  // "ab\0" gives 4 + 3 = 7, and odd sizes take a pad byte.
  CLabelRecord empty = Label(1, "");
  CLabelRecord three = Label(2, "abc");
  CLabelRecord four = Label(3, "abcd");
  CLabelRecord terminated = Label(4, std::string("ab\0", 3));

  struct Case {
    const char* name;
    std::function<void(CFileStream&)> write;
    const CChunkBase* head;
    std::string expected;
  } cases[] = {
      {"format", [&](auto& s) { format.Write(s); }, &format,
       Chunk("fmt ", Le16(0xFFFE) + Le16(2) + Le32(48000) + Le32(288000) + Le16(6) + Le16(24) + "\x01\x00\x07"s)},
      {"cue", [&](auto& s) { cue.Write(s); }, &cue,
       "cue " + Le32(52) + Le32(2) + Le32(5) + Le32(6) + "data" + Le32(7) + Le32(8) + Le32(9) + Le32(1) + Le32(6) +
           "slnt" + Le32(7) + Le32(8) + Le32(9)},
      {"cue without points", [&](auto& s) { emptyCue.Write(s); }, &emptyCue, "cue " + Le32(4) + Le32(0)},
      {"playlist", [&](auto& s) { playlist.Write(s); }, &playlist,
       "plst" + Le32(28) + Le32(2) + Le32(1) + Le32(0) + Le32(1) + Le32(3) + Le32(4) + Le32(5)},
      {"voza with a long comment", [&](auto& s) { voza.Write(s); }, &voza,
       "voza" + Le32(54) + Le32(1) + "2024/12/31" + "23:59:59" + std::string(32, 'c')},
      {"voza without texts", [&](auto& s) { emptyVoza.Write(s); }, &emptyVoza,
       "voza" + Le32(54) + Le32(1) + std::string(50, '\0')},
      // Its terminating zero byte, then the pad byte.
      {"labl empty", [&](auto& s) { empty.Write(s, RiffWave::kFourCCLabel); }, &empty,
       "labl" + Le32(5) + Le32(1) + "\0\0"s},
      {"labl of 3 bytes", [&](auto& s) { three.Write(s, RiffWave::kFourCCLabel); }, &three,
       "labl" + Le32(8) + Le32(2) + "abc\0"s},
      {"note of 4 bytes", [&](auto& s) { four.Write(s, RiffWave::kFourCCNote); }, &four,
       "note" + Le32(9) + Le32(3) + "abcd\0\0"s},
      {"labl already terminated", [&](auto& s) { terminated.Write(s, RiffWave::kFourCCLabel); }, &terminated,
       "labl" + Le32(7) + Le32(4) + "ab\0\0"s},
      {"ltxt", [&](auto& s) { ltxt.Write(s); }, &ltxt,
       "ltxt" + Le32(29) + Le32(2) + Le32(3) + "rgn " + Le16(4) + Le16(5) + Le16(6) + Le16(932) + "ltxt text\0"s},
      {"file with an empty header line", [&](auto& s) { file.Write(s); }, &file,
       "file" + Le32(19) + Le32(3) + "TEXT" + "\r\n" + "file body\0"s},
      {"raw of 5 bytes", [&](auto& s) { odd.Write(s, odd.code); }, &odd, "abcd" + Le32(5) + "12345\0"s},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Written(c.write, c.head), c.expected) << c.name;
  }
}

// Default records are not present and write nothing, even a cue holding a point or a label with
// text.
TEST(RecordWriters, RecordsNotPresentWriteNothing) {
  RiffWave::CFormatChunk format;
  RiffWave::CCueChunk cue;
  cue.AddCuePoint(RiffWave::CCuePoint());
  RiffWave::CPlaylistChunk playlist;
  RiffWave::CVozaChunk voza;
  CLabelRecord label(1, "x");
  RiffWave::CLtxtRecord ltxt;
  RiffWave::CFileRecord file;
  CRawChunk raw;
  const std::function<void(CFileStream&)> writes[] = {
      [&](auto& s) { format.Write(s); },   [&](auto& s) { cue.Write(s); },
      [&](auto& s) { playlist.Write(s); }, [&](auto& s) { voza.Write(s); },
      [&](auto& s) { label.Write(s, RiffWave::kFourCCLabel); },
      [&](auto& s) { ltxt.Write(s); },     [&](auto& s) { file.Write(s); },
      [&](auto& s) { raw.Write(s, 0); },
  };
  for (const auto& write : writes) EXPECT_EQ(Written(write, nullptr), "");
}

TEST(RecordWriters, AssociatedDataList) {
  VadTest::ScratchFolder folder;
  CAssociatedDataList onlyOthers;
  onlyOthers.present = true;
  onlyOthers.others.push_back(Raw(folder, "a", "zzzz", "body"));
  // With no kind flag set, nothing is written, though the list is present and holds another
  // sub-chunk.
  EXPECT_EQ(Written([&](auto& s) { onlyOthers.Write(s); }, nullptr), "");

  CAssociatedDataList flaggedEmpty;
  flaggedEmpty.hasLabels = true;
  // With hasLabels set but no labels, an empty list of body size 4, only "adtl", is still written.
  EXPECT_EQ(Written([&](auto& s) { flaggedEmpty.Write(s); }, &flaggedEmpty), "LIST" + Le32(4) + "adtl");
  EXPECT_EQ(flaggedEmpty.GetBodySize(), 4u);

  // Kinds in a fixed order, each only when flagged; records not present are
  // skipped; other sub-chunks always follow.
  CAssociatedDataList list;
  list.hasLabels = list.hasNotes = true;
  list.labels = {Label(1, "one"), Label(2, "two!")};
  list.labels.push_back(CLabelRecord(3, "absent"));
  list.notes = {Label(1, "n")};
  list.texts.resize(1);
  list.texts[0].present = true;  // flag not set: not written
  list.others.push_back(Raw(folder, "b", "zzzz", "odd"));
  list.others.push_back(Raw(folder, "c", "yyyy", "even"));
  list.others[1].present = false;
  // Worked sizes: "adtl" 4; labl "one\0" 8 + 8 = 16; labl "two!\0" 9 + 8 + pad = 18; note "n\0"
  // 14; zzzz "odd" 11 + pad = 12. The absent label, the unflagged text and the other not present
  // are left out.
  const std::string expected = "LIST" + Le32(4 + 16 + 18 + 14 + 12) + "adtl" + Chunk("labl", Le32(1) + "one\0"s) +
                               Chunk("labl", Le32(2) + "two!\0"s) + Chunk("note", Le32(1) + "n\0"s) +
                               Chunk("zzzz", "odd");
  EXPECT_EQ(Written([&](auto& s) { list.Write(s); }, &list), expected);
  EXPECT_EQ(list.GetBodySize() + 8, expected.size());
  // Positions count the 4-byte prefix and the 12-byte LIST header: the second label starts at 4 +
  // 12 + 16 = 32, and the kept other after both labels and the note, at 64.
  EXPECT_EQ(list.labels[1].position, 4 + 12 + 16);
  EXPECT_EQ(list.others[0].position, 4 + 12 + 16 + 18 + 14);
}

// The labels, made whole in memory, are the bytes each label's own writer
// gives at the same offsets: at an odd offset too, where each pad byte falls
// elsewhere, and whether or not the labels learn their positions.
TEST(RecordWriters, TheLabelsOfAListAreTheBytesOfEachLabel) {
  // For a lead of 0 or 1 byte and both entry modes, the list is compared with a header whose size
  // is 0 followed by each label written alone; each keeps the positions single writes assign, and
  // before keeps them as they were, since writing changes them.
  for (const std::string& lead : {""s, "x"s}) {
    for (const auto entries : {RiffWave::EntryPositions::kStore, RiffWave::EntryPositions::kSkip}) {
      CAssociatedDataList list;
      list.hasLabels = true;
      list.labels = {Label(1, "one"), Label(2, "four"), Label(3, "ends in zero\0"s), Label(4, "")};
      list.labels.push_back(CLabelRecord(5, "absent"));
      list.labels.push_back(Label(6, "last"));
      CAssociatedDataList each = list;
      const CAssociatedDataList before = list;
      const std::string written = Written([&](auto& s) {
        s.Write(lead);
        list.Write(s, entries);
      }, nullptr);
      const std::string expected = Written([&](auto& s) {
        s.Write(lead);
        s.Write("LIST"s + Le32(0) + "adtl");
        for (CLabelRecord& label : each.labels) label.Write(s, RiffWave::kFourCCLabel);
      }, nullptr);
      const std::string what = "lead " + std::to_string(lead.size()) + (entries == RiffWave::EntryPositions::kStore ? ", stored" : ", skipped");
      ASSERT_EQ(written.size(), expected.size() + expected.size() % 2) << what;  // the list's own pad byte
      EXPECT_EQ(written.substr(0, lead.size() + 4), expected.substr(0, lead.size() + 4)) << what;
      EXPECT_EQ(written.substr(lead.size() + 8, expected.size() - lead.size() - 8),
                expected.substr(lead.size() + 8)) << what;
      // The size field is compared on its own, as the expected header holds 0: it must equal
      // everything after the 8-byte header, pad excluded.
      EXPECT_EQ(WideUse::GetLe(written, lead.size() + 4, 4), expected.size() - lead.size() - 8) << what;
      for (std::size_t i = 0; i < list.labels.size(); ++i) {
        // With kStore each label gets the offset it would get written alone; with kSkip its
        // position stays as before the write.
        const std::int64_t position = entries == RiffWave::EntryPositions::kStore ? each.labels[i].position
                                                                                   : before.labels[i].position;
        EXPECT_EQ(list.labels[i].position, position) << what << ", label " << i;
      }
    }
  }
}

// At an odd offset a label's pad byte falls where its end is odd: after an
// even body, and none after an odd one. Held to the bytes, for a label
// written alone and for the labels of a list, which start at an odd offset
// there.
TEST(RecordWriters, ALabelAtAnOddOffsetPadsWhereItEndsOdd) {
  // Worked offsets: after "x" the label starts at 5 and spans 8 + 8 = 16 bytes to 21, which is
  // odd, so a pad follows an even body; the empty note ends at 5 + 8 + 5 = 18 and takes none.
  CLabelRecord three = Label(2, "abc");
  CLabelRecord empty = Label(1, "");
  EXPECT_EQ(Written([&](auto& s) {
    s.Write("x");
    three.Write(s, RiffWave::kFourCCLabel);
  }, nullptr), "x"s + "labl" + Le32(8) + Le32(2) + "abc\0\0"s);
  EXPECT_EQ(three.position, 5);
  EXPECT_EQ(Written([&](auto& s) {
    s.Write("x");
    empty.Write(s, RiffWave::kFourCCNote);
  }, nullptr), "x"s + "note" + Le32(5) + Le32(1) + "\0"s);

  CAssociatedDataList list;
  list.hasLabels = true;
  list.labels = {Label(2, "abc"), Label(1, ""), Label(3, "abcd")};
  // In the list the labels start at 4 + 1 + 12 = 17, then at 17 + 16 + 1 = 34 and 34 + 13 + 1 =
  // 48; the last ends at 65, is padded to 66, and the size 53 is 66 less the body start at 13.
  EXPECT_EQ(Written([&](auto& s) {
    s.Write("x");
    list.Write(s);
  }, nullptr), "x"s + "LIST" + Le32(53) + "adtl" + "labl" + Le32(8) + Le32(2) + "abc\0\0"s + "labl" + Le32(5) +
                   Le32(1) + "\0\0"s + "labl" + Le32(9) + Le32(3) + "abcd\0\0"s);
  EXPECT_EQ(list.labels[0].position, 17);
  EXPECT_EQ(list.labels[1].position, 34);
  EXPECT_EQ(list.labels[2].position, 48);
}

TEST(RecordWriters, TextsAsStoredOnDisk) {
  struct Case {
    std::string text;
    std::string withTerminator;
  } cases[] = {{"", "\0"s}, {"a", "a\0"s}, {"ab\0"s, "ab\0"s}, {"\0"s, "\0"s}, {"a\0b"s, "a\0b\0"s}};
  // A terminator is added unless the text already ends in a zero byte, so "\0" stays one byte and
  // "a\0b" gains one.
  for (const auto& c : cases) EXPECT_EQ(CLabelRecord(1, c.text).GetTextWithTerminator(), c.withTerminator);

  struct LineCase {
    std::string stored;
    std::string written;
  } lines[] = {
      {"", "\r\n"}, {"name.txt", "name.txt\r\n"}, {"a\r\nb\r\n", "a\r\n"}, {"a\rb", "a\rb\r\n"}, {"\n\r", "\n\r\r\n"},
  };
  // A header line keeps its text up to the first CRLF and ends with one CRLF; a lone CR or LF is
  // no line end and is kept.
  for (const auto& c : lines) {
    RiffWave::CFileRecord file;
    file.headerLine = c.stored;
    EXPECT_EQ(file.GetHeaderLine(), c.written) << c.stored;
  }
}

// Only the part after the last slash or backslash survives; the extension follows the last dot and
// is upper-cased; zero and control bytes such as 0x01 become underscores. A CP932 lead byte takes
// the next byte with it, so a backslash trail byte splits nothing and a trail letter keeps its
// case.
TEST(RecordWriters, FileNamesFromHeaderLinesStayInTheirFolder) {
  struct Case {
    std::string line;
    std::string title;
    std::string extension;
  } cases[] = {
      {"name.txt", "name", "TXT"},
      {"../../etc/passwd", "passwd", ""},
      {"C:\\Users\\me\\doc.wav", "doc", "WAV"},
      {"/abs/path/.hidden", "", "HIDDEN"},
      {"..", ".", ""},
      {"dir/", "", ""},
      {"a\0/b.x"s, "b", "X"},
      {"a\0b.t\x01t"s, "a_b", "T_T"},
      // The second byte of CP932 "表" (0x95 0x5C) is a backslash, which is no separator.
      {"\x95\x5C.txt", "\x95\x5C", "TXT"},
      {"x.\x82\x61z", "x", "\x82\x61Z"},  // a CP932 pair keeps its trail byte 'a'
  };
  for (const auto& c : cases) {
    RiffWave::CFileRecord file;
    file.headerLine = c.line;
    std::string title, extension;
    file.GetSafeFileNameParts(title, extension);
    EXPECT_EQ(title, c.title) << c.line;
    EXPECT_EQ(extension, c.extension) << c.line;
    // Whatever the input, neither part may contain a slash, and the title no zero byte.
    EXPECT_EQ(title.find('/'), std::string::npos);
    EXPECT_EQ(extension.find('/'), std::string::npos);
    EXPECT_EQ(title.find('\0'), std::string::npos);
  }
}

// The source's identity is taken once the record is built; CopyTo must then raise CSaveFailure
// with ESTALE when another file is renamed over the path, ENOENT when it is gone, and ENODATA when
// it is cut to 8 bytes, short of the 4 + 10 the body needs; with no source it copies nothing and
// raises nothing.
TEST(RecordWriters, RawBodiesComeOnlyFromTheFileTheyWereReadFrom) {
  enum class Change { kNone, kReplaced, kDeleted, kShortened, kNoSource };
  struct Case {
    const char* name;
    Change change;
    int error;  // 0: copied
  } cases[] = {
      {"unchanged", Change::kNone, 0},
      {"renamed over", Change::kReplaced, ESTALE},
      {"deleted", Change::kDeleted, ENOENT},
      {"shortened", Change::kShortened, ENODATA},
      {"no source", Change::kNoSource, 0},
  };
  for (const auto& c : cases) {
    VadTest::ScratchFolder folder;
    CRawChunk raw = Raw(folder, "src", "abcd", "body bytes");
    WideUse::CFileStream source;
    ASSERT_TRUE(source.Open(raw.source.sourcePath, "r"));
    raw.source.sourceIdentity = source.GetIdentity();
    source.Close();
    switch (c.change) {
      case Change::kReplaced:
        VadTest::WriteFile(folder / "new", "head" + std::string(10, 'X') + "tail");
        std::filesystem::rename(folder / "new", folder / "src");
        break;
      case Change::kDeleted:
        std::filesystem::remove(folder / "src");
        break;
      case Change::kShortened:
        std::filesystem::resize_file(folder / "src", 8);
        break;
      case Change::kNoSource:
        raw.source.hasSource = false;
        break;
      case Change::kNone:
        break;
    }
    std::string written;
    int error = 0;
    try {
      written = Written([&](auto& s) { raw.source.CopyTo(s); }, nullptr);
    } catch (const CSaveFailure& failure) {
      error = failure.code().value();
    }
    EXPECT_EQ(error, c.error) << c.name;
    if (c.change == Change::kNone) {
      EXPECT_EQ(written, "body bytes");
    }
    if (c.change == Change::kNoSource) {
      EXPECT_EQ(written, "");
    }
  }
}

// Both records are large, and the test requires the no-space error to be raised inside Write
// itself, not at a later close.
TEST(RecordWriters, FailedWritesRaise) {
  VadTest::ScratchFolder folder;
  RiffWave::CCueChunk cue;
  cue.present = true;
  cue.points.resize(1000);
  RiffWave::CLtxtRecord ltxt;
  ltxt.present = true;
  ltxt.text = std::string(10000, 't');
  const std::function<void(CFileStream&)> writes[] = {
      [&](auto& s) { cue.Write(s); },
      [&](auto& s) { ltxt.Write(s); },
  };
  for (const auto& write : writes) {
    CFileStream full;
    ASSERT_TRUE(full.Open("/dev/full", "w"));
    try {
      write(full);
      ADD_FAILURE() << "no failure on a full device";
    } catch (const CSaveFailure& failure) {
      EXPECT_EQ(failure.code().value(), ENOSPC);
    }
    // A closed stream takes nothing, which is no success either.
    CFileStream closed;
    EXPECT_THROW(write(closed), CSaveFailure);
  }
}

// WriteTriples returns false on a closed stream and on an empty vector, which leaves the position
// at 0; each triple adds three bytes in order, so five give 15.
TEST(FileStream, WriteTriples) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "t").string();
  CFileStream stream;
  std::vector<WideUse::CByteTriple> triples;
  EXPECT_FALSE(stream.WriteTriples(triples));  // closed
  ASSERT_TRUE(stream.Open(path, "w"));
  EXPECT_FALSE(stream.WriteTriples(triples));  // empty
  EXPECT_EQ(stream.GetPosition(), 0);
  for (std::uint8_t i = 0; i < 5; ++i) triples.push_back({{i, static_cast<std::uint8_t>(i + 10), 255}});
  EXPECT_TRUE(stream.WriteTriples(triples));
  EXPECT_EQ(stream.GetPosition(), 15);
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(VadTest::ReadFile(path),
            "\x00\x0A\xFF\x01\x0B\xFF\x02\x0C\xFF\x03\x0D\xFF\x04\x0E\xFF"s);
  CFileStream full;
  ASSERT_TRUE(full.Open("/dev/full", "w"));
  // With buffering off, the write reaches the full device at once, and the failure comes back as
  // false rather than an exception.
  full.SetBuffered(false);
  EXPECT_FALSE(full.WriteTriples(triples));
}

}  // namespace

namespace {

// CopyFrom works from the current positions of both streams and leaves each just past the copied
// bytes: 5 bytes from offset 3 give "34567", and the source ends at 8 and the output at 4 + 5 = 9,
// after the buffered "head". Asking for 100 bytes at offset 10 of the 16-byte source copies the 6
// that exist without failing the source.
TEST(FileStream, CopyFromKeepsBothPositions) {
  VadTest::ScratchFolder folder;
  std::vector<std::filesystem::path> targets = {folder / "out"};
  // Another file system, where the kernel may refuse to copy and the bytes
  // go through memory instead.
  if (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) {
    char pattern[] = "/dev/shm/vadtest-XXXXXX";
    // mkdtemp replaces the X's with a unique name; if it fails, only the scratch target is used.
    if (::mkdtemp(pattern)) targets.push_back(std::filesystem::path(pattern) / "out");
  }
  const std::string sourcePath = (folder / "in").string();
  VadTest::WriteFile(sourcePath, "0123456789abcdef");
  for (const auto& target : targets) {
    for (std::size_t block : {1u, 4096u}) {
      CFileStream source, out;
      ASSERT_TRUE(source.Open(sourcePath, "r"));
      ASSERT_TRUE(out.Open(target.string(), "w"));
      out.Write(std::string_view("head"));  // still buffered
      source.SetPosition(3);
      EXPECT_EQ(out.CopyFrom(source, 5, block), 5u);
      EXPECT_EQ(source.GetPosition(), 8);
      EXPECT_EQ(out.GetPosition(), 9);
      out.Write(std::string_view("tail"));
      // Beyond the source's end: what there is.
      source.SetPosition(10);
      EXPECT_EQ(out.CopyFrom(source, 100, block), 6u);
      EXPECT_FALSE(source.HasFailed());
      ASSERT_TRUE(out.Close());
      EXPECT_EQ(VadTest::ReadFile(target), "head34567tailabcdef") << target << " " << block;
      CFileStream closed;
      EXPECT_EQ(closed.CopyFrom(source, 1, block), 0u);
    }
  }
  // The /dev/shm folder lies outside the scratch folder, so it is removed here.
  if (targets.size() > 1) std::filesystem::remove_all(targets[1].parent_path());
}

}  // namespace
