/*
 * Tests CSectorFile in plain mode, where open follows access, disposition and share flags and
 * reads, writes and seeks behave like a file handle. It also tests sector mode, opened by
 * OpenUnbuffered, which reads only whole aligned sectors through a buffer of kBufferSectors
 * sectors, keeps a byte-exact logical position and refuses writes. A subclass records every
 * low-level ReadAt, so the sector tests can check the exact offsets and lengths asked of the
 * system and make one of them fail. CSectorChunkWriter writes a code and a little-endian size and
 * lets the caller write the body. On Finish or destruction it patches the size and adds a pad byte
 * after an odd body.
 */
#include "foundation/sector_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using VadTest::ReadFile;
using VadTest::ScratchFolder;
using VadTest::WriteFile;
using WideUse::CSectorChunkWriter;
using WideUse::CSectorFile;
using Disposition = CSectorFile::Disposition;

constexpr std::uint8_t kShareNone = 0;
constexpr std::uint8_t kShareR = CSectorFile::kShareRead;
// kShareRW lets later openers read and write, kShareR denies them writing, and kShareNone lets no
// later opener in, not even a reader.
constexpr std::uint8_t kShareRW = CSectorFile::kShareRead | CSectorFile::kShareWrite;
constexpr std::uint32_t kR = CSectorFile::kAccessRead;
constexpr std::uint32_t kW = CSectorFile::kAccessWrite;

// Bytes whose value tells their position, so a misplaced copy shows.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes; the i / 251 term shifts it by 1 or 2, so a copy taken
  // from a multiple of 256 bytes away still differs.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Records every system read of a sector-mode pass and can make one fail.
class RecordingSectorFile : public CSectorFile {
 public:
  std::vector<std::pair<std::int64_t, std::size_t>> reads;  // offset, length
  // -1 never matches an index, so every read goes through.
  int failOnRead = -1;                                      // index into reads

 protected:
  std::int64_t ReadAt(void* buffer, std::size_t count, std::int64_t offset) override {
    reads.emplace_back(offset, count);
    // The check runs after recording, so the failing read still shows in reads, and -1 is returned
    // in place of a byte count.
    if (static_cast<int>(reads.size()) - 1 == failOnRead) return -1;
    return CSectorFile::ReadAt(buffer, count, offset);
  }
};

// ---- plain mode -----------------------------------------------------------

TEST(SectorFilePlain, OpenFollowsAccessAndDisposition) {
  struct Case {
    const char* name;
    bool exists;
    std::uint32_t access;
    Disposition disposition;
    bool opened;
    const char* contentAfter;  // nullptr = no file afterwards
  } cases[] = {
      {"read a missing file", false, kR, Disposition::kOpenExisting, false, nullptr},
      {"read an existing file", true, kR, Disposition::kOpenExisting, true, "old"},
      {"no access at all", true, 0, Disposition::kOpenExisting, false, "old"},
      {"create new over an existing file", true, kW, Disposition::kCreateNew, false, "old"},
      {"create new", false, kW, Disposition::kCreateNew, true, ""},
      {"create always empties", true, kW, Disposition::kCreateAlways, true, ""},
      {"open always keeps", true, kR | kW, Disposition::kOpenAlways, true, "old"},
      {"open always creates", false, kW, Disposition::kOpenAlways, true, ""},
      {"truncate existing", true, kW, Disposition::kTruncateExisting, true, ""},
      {"truncate a missing file", false, kW, Disposition::kTruncateExisting, false, nullptr},
      {"truncate without write access", true, kR, Disposition::kTruncateExisting, false, "old"},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    const fs::path path = scratch / "f.bin";
    if (c.exists) WriteFile(path, "old");
    CSectorFile file;
    // Every case opens with full sharing, so only access and disposition decide. No access at all
    // is refused even for an existing file, and a refused truncate without write access leaves
    // "old" in place.
    EXPECT_EQ(file.Open(path.string(), c.access, kShareRW, c.disposition, CSectorFile::kFlagNormal), c.opened)
        << c.name;
    EXPECT_EQ(file.IsOpen(), c.opened) << c.name;
    // GetPath is empty after a failed open.
    EXPECT_EQ(file.GetPath(), c.opened ? path.string() : "") << c.name;
    file.Close();
    if (c.contentAfter) {
      EXPECT_EQ(ReadFile(path), c.contentAfter) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(path)) << c.name;
    }
  }
}

TEST(SectorFilePlain, ShortOpenMapsReadToExistingAndWriteToNew) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.bin").string();
  CSectorFile file;
  // The file does not exist yet, so neither of these opens succeeds.
  EXPECT_FALSE(file.Open(path, true, false, kShareR, true, CSectorFile::kFlagNormal));
  EXPECT_FALSE(file.Open(path, false, false, kShareR, true, CSectorFile::kFlagNormal));
  // Opening for writing creates the missing file.
  ASSERT_TRUE(file.Open(path, false, true, kShareR, false, CSectorFile::kFlagSequentialScan));
  EXPECT_TRUE(file.WriteText("new text"));
  ASSERT_TRUE(file.Open(path, true, false, kShareR, true, CSectorFile::kFlagNormal));  // closes the writer first
  std::string text;
  // A block size of 3 splits "new text" into several reads, which must still join into the whole
  // text.
  EXPECT_TRUE(file.ReadAllText(text, 3));
  EXPECT_EQ(text, "new text");
  ASSERT_TRUE(file.Open(path, false, true, kShareR, false, CSectorFile::kFlagNormal));
  EXPECT_EQ(file.GetSize(), 0);  // created anew
  // A folder cannot be opened as a file.
  EXPECT_FALSE(file.Open(scratch.Path().string(), true, false, kShareRW, false, CSectorFile::kFlagNormal));
}

// The cases bear out a two-way rule: a second open succeeds only if the first opener's sharing
// allows its access and its own sharing allows the first opener's access.
TEST(SectorFilePlain, ShareModesHoldBetweenOpeners) {
  struct Opener {
    std::uint32_t access;
    std::uint8_t share;
    Disposition disposition;
  };
  const Opener reader{kR, kShareRW, Disposition::kOpenExisting};
  const Opener denyWriteReader{kR, kShareR, Disposition::kOpenExisting};
  const Opener exclusiveReader{kR, kShareNone, Disposition::kOpenExisting};
  const Opener rewriter{kW, kShareRW, Disposition::kCreateAlways};
  const Opener denyWriteWriter{kW, kShareR, Disposition::kCreateAlways};
  struct Case {
    const char* name;
    Opener first, second;
    bool secondOpens;
  } cases[] = {
      {"two readers that deny writing", denyWriteReader, denyWriteReader, true},
      {"a writer after a reader that denies writing", denyWriteReader, rewriter, false},
      {"a reader that denies writing after a writer", rewriter, denyWriteReader, false},
      {"a sharing reader after a writer", rewriter, reader, true},
      {"a writer after a sharing reader", reader, rewriter, true},
      {"anything after an exclusive reader", exclusiveReader, denyWriteReader, false},
      {"an exclusive reader after a reader that denies writing", denyWriteReader, exclusiveReader, false},
      {"a second writer that denies writing", denyWriteWriter, rewriter, false},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    const std::string path = (scratch / "f.bin").string();
    WriteFile(path, "content");
    CSectorFile first;
    CSectorFile second;
    ASSERT_TRUE(first.Open(path, c.first.access, c.first.share, c.first.disposition, 0)) << c.name;
    // kCreateAlways emptied the file, so the writer puts the text back; a refused second open is
    // then checked against "content".
    if (c.first.access & kW) first.WriteText("content");
    EXPECT_EQ(second.Open(path, c.second.access, c.second.share, c.second.disposition, 0), c.secondOpens)
        << c.name;
    if (!c.secondOpens) {
      EXPECT_EQ(ReadFile(path), "content") << c.name << ": a refused open must not touch the file";
      first.Close();
      EXPECT_TRUE(second.Open(path, c.second.access, c.second.share, c.second.disposition, 0))
          << c.name << ": the lock goes with Close";
    }
  }
}

TEST(SectorFilePlain, DenyWriteHoldsAgainstAnotherProcess) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.bin").string();
  WriteFile(path, "content");
  CSectorFile reader;
  ASSERT_TRUE(reader.Open(path, true, false, kShareR, false, 0));
  const auto childOpensForWriting = [&] {
    const pid_t child = ::fork();
    if (child == 0) {
      // The child exits 1 when its write open succeeds. That open creates the file anew, so
      // success empties it, as the last check shows.
      CSectorFile writer;
      ::_exit(writer.Open(path, false, true, kShareRW, true, 0) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that is killed or exits with any other status counts as not having opened the file.
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
  };
  // This process's deny-write reader must hold against another process, so the child is refused
  // and the content survives.
  EXPECT_FALSE(childOpensForWriting());
  EXPECT_EQ(ReadFile(path), "content");
  reader.Close();
  EXPECT_TRUE(childOpensForWriting());
  EXPECT_EQ(ReadFile(path), "");
}

TEST(SectorFilePlain, ReadWriteSeekAndPosition) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.bin").string();
  CSectorFile file;
  ASSERT_TRUE(file.Open(path, kR | kW, kShareR, Disposition::kCreateAlways, 0));
  EXPECT_EQ(file.Write("hello world", 11), 11u);
  EXPECT_EQ(file.GetPosition(), 11);
  EXPECT_EQ(file.GetSize(), 11);
  // Origins 0, 1 and 2 count from the start, from the current position and from the end; here 11 -
  // 5 gives 6.
  ASSERT_TRUE(file.Seek(-5, 2));
  EXPECT_EQ(file.GetPosition(), 6);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 16), 5u);  // short at the end
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(file.Read(buffer, 16), 0u);
  ASSERT_TRUE(file.Seek(-11, 1));
  EXPECT_EQ(file.GetPosition(), 0);
  // An unknown origin or a negative target fails and leaves the position where it was.
  EXPECT_FALSE(file.Seek(0, 3));
  EXPECT_FALSE(file.SeekTo(-1));
  EXPECT_FALSE(file.Seek(-1, 0));
  EXPECT_EQ(file.GetPosition(), 0);
  ASSERT_TRUE(file.SeekTo(2));
  std::string text = "unchanged";
  // Reading zero bytes fails and leaves text as it was, while a read at the end fails and clears
  // text.
  EXPECT_FALSE(file.ReadString(text, 0));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(file.ReadString(text, 3));
  EXPECT_EQ(text, "llo");
  ASSERT_TRUE(file.Seek(0, 2));
  EXPECT_FALSE(file.ReadString(text, 3));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(file.Sync());
  EXPECT_TRUE(file.Close());
}

// Every call on a file that was never opened fails or answers zero without touching text, and
// Close still succeeds.
TEST(SectorFilePlain, ClosedFileAnswersZeroAndFalse) {
  CSectorFile file;
  char buffer[4];
  std::string text = "unchanged";
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.Write("abcd", 4), 0u);
  EXPECT_FALSE(file.ReadString(text, 4));
  EXPECT_FALSE(file.ReadAllText(text, 4));
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(file.WriteText("x"));
  EXPECT_FALSE(file.SeekTo(0));
  EXPECT_FALSE(file.Seek(0, 0));
  EXPECT_EQ(file.GetPosition(), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_FALSE(file.Sync());
  EXPECT_TRUE(file.Close());
}

// ReadAllText reads from the current position to the end in blocks of blockSize bytes. Block sizes
// of 1 and 4 cut through the multi-byte character, and the bytes must still join unchanged.
TEST(SectorFilePlain, WholeTextReadsAndWrites) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.txt").string();
  const std::string content = "[Text]\r\nkey=値\r\n";
  WriteFile(path, content);
  struct Case {
    int blockSize;
    std::int64_t from;
    bool result;
    std::string text;
  } cases[] = {
      {2048, 0, true, content},
      {1, 0, true, content},
      {4, 0, true, content},
      {static_cast<int>(content.size()), 0, true, content},
      {4, 8, true, content.substr(8)},
      {4, static_cast<std::int64_t>(content.size()), false, ""},
      {0, 0, false, "untouched"},
      {-1, 0, false, "untouched"},
  };
  // Reading from the end fails and clears text, while a block size of zero or less fails before
  // text is touched.
  for (const auto& c : cases) {
    CSectorFile file;
    ASSERT_TRUE(file.Open(path, true, false, kShareR, true, 0));
    ASSERT_TRUE(file.SeekTo(c.from));
    std::string text = "untouched";
    EXPECT_EQ(file.ReadAllText(text, c.blockSize), c.result) << c.blockSize << " from " << c.from;
    EXPECT_EQ(text, c.text) << c.blockSize << " from " << c.from;
  }

  CSectorFile writeOnly;  // every read fails there
  ASSERT_TRUE(writeOnly.Open(path, kW, kShareR, Disposition::kOpenExisting, 0));
  std::string text;
  EXPECT_FALSE(writeOnly.ReadAllText(text, 16));
  // Writing an empty text counts as a failure.
  EXPECT_FALSE(writeOnly.WriteText(""));
  EXPECT_TRUE(writeOnly.WriteText("XY"));
  writeOnly.Close();
  // The write at position 0 overwrites the first two bytes without truncating the rest.
  EXPECT_EQ(ReadFile(path), "XY" + content.substr(2));

  CSectorFile full;
  // /dev/full accepts the open but fails every write for lack of space; where it cannot be opened,
  // the check is skipped.
  if (full.Open("/dev/full", kW, kShareRW, Disposition::kOpenExisting, 0)) {
    EXPECT_FALSE(full.WriteText("no room"));
  }
}

// ---- sector mode ----------------------------------------------------------

TEST(SectorFileSectors, ReadsWholeSectorsAndKeepsALogicalPosition) {
  constexpr std::int64_t kBuf16 = 16 * CSectorFile::kBufferSectors;  // 16384
  using Reads = std::vector<std::pair<std::int64_t, std::size_t>>;
  // Each case lists the aligned reads expected of the system. For 20000 bytes from 100 at sector
  // size 16, reading starts at 96, and the first full buffer covers up to 16480 and yields 16380
  // bytes. The remaining 3620 bytes from 16480 are then rounded up to 3632, a whole number of
  // sectors.
  struct Case {
    const char* name;
    std::uint32_t sector;
    size_t fileSize;
    std::int64_t position;
    std::uint32_t count;
    std::uint32_t got;
    Reads reads;
  } cases[] = {
      {"10 bytes at 5 read one sector once", 512, 2000, 5, 10, 10, {{0, 512}}},
      {"a whole buffer at a boundary is one pass", 16, 40000, 0, kBuf16, kBuf16, {{0, kBuf16}}},
      {"larger than the buffer, from inside a sector",
       16,
       40000,
       100,
       20000,
       20000,
       {{96, kBuf16}, {96 + kBuf16, 3632}}},
      {"three passes to the end", 16, 40000, 0, 40000, 40000, {{0, kBuf16}, {kBuf16, kBuf16}, {2 * kBuf16, 7232}}},
      {"reaching the end returns what is there", 16, 100, 90, 50, 10, {{80, 64}, {100, 48}}},
      {"at the end", 16, 100, 100, 10, 0, {{96, 16}}},
      {"past the end", 16, 100, 200, 10, 0, {{192, 32}}},
      {"nothing asked", 16, 100, 3, 0, 0, {}},
  };
  // A read at or past the end still asks for the sectors holding the position, [96, 112) at 100
  // and [192, 224) at 200, and returns 0. A count of 0 asks nothing of the system.
  for (const auto& c : cases) {
    ScratchFolder scratch;
    const std::string path = (scratch / "f.bin").string();
    const std::string content = Pattern(c.fileSize);
    WriteFile(path, content);
    RecordingSectorFile file;
    ASSERT_TRUE(file.OpenUnbuffered(path, CSectorFile::kFlagSequentialScan, c.sector)) << c.name;
    ASSERT_TRUE(file.SeekTo(c.position)) << c.name;
    std::string buffer(c.count, '\0');
    EXPECT_EQ(file.Read(buffer.data(), c.count), c.got) << c.name;
    // The expected bytes start at the position clamped to the file size, so the past-the-end case
    // compares two empty strings.
    EXPECT_EQ(buffer.substr(0, c.got), content.substr(std::min<size_t>(c.position, c.fileSize), c.got)) << c.name;
    EXPECT_EQ(file.GetPosition(), c.position + c.got) << c.name;
    // The recorded reads must match exactly in number, offsets and lengths.
    EXPECT_EQ(file.reads, c.reads) << c.name;
  }
}

TEST(SectorFileSectors, AFailingLaterPassKeepsWhatWasCopied) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.bin").string();
  const std::string content = Pattern(40000);
  WriteFile(path, content);
  RecordingSectorFile file;
  ASSERT_TRUE(file.OpenUnbuffered(path, 0, 16));
  ASSERT_TRUE(file.SeekTo(100));

  file.failOnRead = 0;  // the first pass fails: nothing copied, nothing moved
  std::string buffer(20000, '\0');
  EXPECT_EQ(file.Read(buffer.data(), 20000), 0u);
  EXPECT_EQ(file.GetPosition(), 100);

  file.reads.clear();
  file.failOnRead = 1;  // the second pass fails
  const std::uint32_t got = file.Read(buffer.data(), 20000);
  // 16380 is what the first pass gave past position 100: a buffer of 16384 bytes from the aligned
  // 96, minus the 4 bytes before 100.
  EXPECT_EQ(got, 16380u);
  EXPECT_EQ(buffer.substr(0, got), content.substr(100, got));
  EXPECT_EQ(file.GetPosition(), 100 + 16380);

  file.failOnRead = -1;  // the caller's next read carries on where the data stopped
  std::string rest(100, '\0');
  EXPECT_EQ(file.Read(rest.data(), 100), 100u);
  EXPECT_EQ(rest, content.substr(100 + 16380, 100));

  ASSERT_TRUE(file.SeekTo(0));
  // Set to the count already recorded, the very next read fails, so ReadAllText fails and leaves
  // text empty.
  file.failOnRead = static_cast<int>(file.reads.size());
  std::string text = "before";
  EXPECT_FALSE(file.ReadAllText(text, 64));
  EXPECT_EQ(text, "");
}

TEST(SectorFileSectors, SeeksMoveTheLogicalPositionOnly) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.bin").string();
  const std::string content = Pattern(1000);
  WriteFile(path, content);
  CSectorFile file;
  ASSERT_TRUE(file.OpenUnbuffered(path, 0, 512));
  EXPECT_TRUE(file.IsSectorMode());
  EXPECT_EQ(file.GetSectorSize(), 512u);
  struct Step {
    std::int64_t distance;
    int origin;
    bool ok;
    std::int64_t position;
  } steps[] = {
      {7, 0, true, 7},   {1, 1, true, 8},     {-3, 1, true, 5},  {0, 2, true, 1000},
      {1, 2, false, 1000}, {-1, 0, false, 1000}, {5, 3, false, 1000}, {-1001, 1, false, 1000},
      {2000, 0, true, 2000},
  };
  // A negative target, any positive distance from the end or an unknown origin fails and keeps the
  // position. A target past the end counted from the start is allowed.
  for (const auto& s : steps) {
    EXPECT_EQ(file.Seek(s.distance, s.origin), s.ok) << s.distance << "/" << s.origin;
    EXPECT_EQ(file.GetPosition(), s.position) << s.distance << "/" << s.origin;
  }
  ASSERT_TRUE(file.SeekTo(511));
  char two[2];
  EXPECT_EQ(file.Read(two, 2), 2u);  // across a sector boundary
  EXPECT_EQ(std::string(two, 2), content.substr(511, 2));
  EXPECT_EQ(file.Write("x", 1), 0u);  // sector mode is read-only
  EXPECT_EQ(file.GetSize(), 1000);
  // Neither the refused write nor the reads changed the file.
  EXPECT_EQ(ReadFile(path), content);
}

// Sector sizes 1 and 65536 are accepted while 0, 3 and 131072 are refused, as are a missing file
// and a folder.
TEST(SectorFileSectors, OpenUnbufferedChecksItsArguments) {
  ScratchFolder scratch;
  const std::string path = (scratch / "f.bin").string();
  WriteFile(path, Pattern(100));
  struct Case {
    std::string path;
    std::uint32_t sector;
    bool opened;
  } cases[] = {
      {path, CSectorFile::kDefaultSectorSize, true},
      {path, 1, true},
      {path, 65536, true},
      {path, 0, false},
      {path, 3, false},
      {path, 131072, false},
      {(scratch / "missing").string(), 512, false},
      {scratch.Path().string(), 512, false},
  };
  for (const auto& c : cases) {
    CSectorFile file;
    // The object is first opened in plain mode, so a failing OpenUnbuffered must be seen to leave
    // it closed and out of sector mode.
    ASSERT_TRUE(file.Open(path, true, false, kShareR, true, 0));
    EXPECT_EQ(file.OpenUnbuffered(c.path, 0, c.sector), c.opened) << c.path << " " << c.sector;
    EXPECT_EQ(file.IsOpen(), c.opened) << c.sector;
    EXPECT_EQ(file.IsSectorMode(), c.opened) << c.sector;
    EXPECT_EQ(file.GetPath(), c.opened ? c.path : "") << c.sector;
  }
}

TEST(SectorFileSectors, RealReadsMatchTheFileThroughMixedSeeks) {
  ScratchFolder scratch;
  const std::string path = (scratch / "big.bin").string();
  // The size is two full buffers of default-size sectors plus 12345 bytes, so long reads cross
  // buffer passes and the end falls inside a sector.
  const size_t size = 2 * CSectorFile::kDefaultSectorSize * CSectorFile::kBufferSectors + 12345;
  const std::string content = Pattern(size);
  WriteFile(path, content);
  CSectorFile file;
  ASSERT_TRUE(file.OpenUnbuffered(path, CSectorFile::kFlagSequentialScan));
  EXPECT_EQ(file.GetSize(), static_cast<std::int64_t>(size));
  struct Step {
    std::int64_t position;
    std::uint32_t count;
  } steps[] = {
      {0, 12},
      {4095, 2},
      {1, static_cast<std::uint32_t>(size)},
      {static_cast<std::int64_t>(size) - 3, 100},
      {4096 * 1024 - 1, 4096 * 1024 + 2},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(file.SeekTo(s.position));
    std::string buffer(s.count, '\0');
    // A read past the end is cut to the bytes left: from 1 with the whole size as count, size - 1
    // bytes come back.
    const std::uint32_t expected = static_cast<std::uint32_t>(std::min<std::int64_t>(s.count, size - s.position));
    ASSERT_EQ(file.Read(buffer.data(), s.count), expected) << s.position;
    EXPECT_TRUE(buffer.substr(0, expected) == content.substr(s.position, expected)) << s.position;
  }
  // Close and reopen reuse the object.
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsSectorMode());
  // Without a sector size given, the default is used.
  ASSERT_TRUE(file.OpenUnbuffered(path, 0));
  std::string all;
  EXPECT_TRUE(file.ReadAllText(all, 1 << 20));
  EXPECT_TRUE(all == content);
}

// ---- chunk writer ---------------------------------------------------------

std::string Le32(std::uint32_t v) {
  std::string s(4, '\0');
  // Bytes go out low first, so Le32(3) is 03 00 00 00.
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

TEST(SectorChunkWriter, WritesCodeSizeBodyAndPad) {
  // An odd body gets one zero pad byte after it, which the size field does not count; an empty or
  // even body gets none.
  struct Case {
    std::string body;
    std::string bytes;
  } cases[] = {
      {"", std::string("data") + Le32(0)},
      {"abc", std::string("data") + Le32(3) + "abc" + std::string(1, '\0')},
      {"abcd", std::string("data") + Le32(4) + "abcd"},
  };
  for (const auto& c : cases) {
    ScratchFolder scratch;
    const std::string path = (scratch / "c.bin").string();
    CSectorFile file;
    ASSERT_TRUE(file.Open(path, false, true, kShareR, false, 0));
    {
      CSectorChunkWriter chunk(file, "data");
      // The body starts after the 4-byte code and the 4-byte size.
      EXPECT_EQ(chunk.GetDataStart(), 8);
      if (!c.body.empty()) file.WriteText(c.body);
    }  // finished by the destructor
    // The destructor leaves the position after any pad byte.
    EXPECT_EQ(file.GetPosition(), static_cast<std::int64_t>(c.bytes.size())) << c.body;
    file.Close();
    EXPECT_EQ(ReadFile(path), c.bytes) << c.body;
  }
}

TEST(SectorChunkWriter, NestedChunksCountTheirInnerPads) {
  ScratchFolder scratch;
  const std::string path = (scratch / "c.bin").string();
  CSectorFile file;
  ASSERT_TRUE(file.Open(path, false, true, kShareR, false, 0));
  CSectorChunkWriter riff(file, 0x46464952u);  // "RIFF" as a little-endian number
  file.WriteText("WAVE");
  {
    CSectorChunkWriter fmt(file, "fmt ");
    file.WriteText("xyz");
    EXPECT_TRUE(fmt.Finish());
    EXPECT_TRUE(fmt.Finish());  // once only: no second pad
  }
  {
    CSectorChunkWriter list(file, "LIST");
    file.WriteText("adtl");
    // label is destroyed before list, so its pad is written first and counted inside list's size.
    CSectorChunkWriter label(file, "labl");
    file.WriteText("1");
  }
  EXPECT_TRUE(riff.Finish());
  file.Close();
  // riff's size counts WAVE at 4, fmt with header and pad at 12, LIST's header at 8, adtl at 4 and
  // labl with header and pad at 10, 38 in all. LIST's own size counts 4 + 10.
  const std::string expected = std::string("RIFF") + Le32(4 + 12 + 8 + 4 + 10) + "WAVE" + "fmt " + Le32(3) + "xyz" +
                               std::string(1, '\0') + "LIST" + Le32(4 + 10) + "adtl" + "labl" + Le32(1) + "1" +
                               std::string(1, '\0');
  EXPECT_EQ(ReadFile(path), expected);
}

// A size field holds the body size up to 0xFFFFFFFE; any body of 4 GiB minus 1 or more is written
// as all ones.
TEST(SectorChunkWriter, SizesFrom4GiBOnAreAllOnes) {
  ScratchFolder scratch;
  const std::string path = (scratch / "sparse.bin").string();
  constexpr std::int64_t k4G = std::int64_t{1} << 32;
  struct Case {
    std::int64_t body;
    std::uint32_t field;
  } cases[] = {
      {k4G - 2, 0xFFFFFFFEu},
      {k4G - 1, 0xFFFFFFFFu},
      {k4G, 0xFFFFFFFFu},
      {k4G + 1, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    CSectorFile file;
    // Opening for writing creates the file anew for each case, so the previous sparse body is
    // gone.
    ASSERT_TRUE(file.Open(path, false, true, kShareR, false, 0));
    CSectorChunkWriter chunk(file, "data");
    // A sparse body: jump to its last byte and write only that.
    ASSERT_TRUE(file.SeekTo(chunk.GetDataStart() + c.body - 1));
    ASSERT_EQ(file.Write("z", 1), 1u);
    ASSERT_TRUE(chunk.Finish()) << c.body;
    const std::int64_t end = 8 + c.body;
    // end is the header plus the body. An odd end, such as 8 + 4 GiB - 1, gets a pad byte, so size
    // and position are rounded up to even.
    EXPECT_EQ(file.GetSize(), end + (end & 1)) << c.body;
    EXPECT_EQ(file.GetPosition(), end + (end & 1)) << c.body;
    // Opening for reading closes the writer first, so the header read back is the one Finish
    // patched.
    ASSERT_TRUE(file.Open(path, true, false, kShareR, true, 0));
    std::string header;
    ASSERT_TRUE(file.ReadString(header, 8));
    EXPECT_EQ(header, std::string("data") + Le32(c.field)) << c.body;
  }
  // SizeField can be asked directly: 0 stays 0, and 12 GiB is clamped to all ones.
  EXPECT_EQ(CSectorChunkWriter::SizeField(0), 0u);
  EXPECT_EQ(CSectorChunkWriter::SizeField(k4G * 3), 0xFFFFFFFFu);
}

// Finish reports failure on a read-only file, in sector mode, on a closed file, after a seek back
// before the data and on a full device, and a repeated Finish stays false.
TEST(SectorChunkWriter, FailuresShowInFinishAndNeverInTheDestructor) {
  ScratchFolder scratch;
  const std::string path = (scratch / "c.bin").string();
  WriteFile(path, "old");
  {
    CSectorFile readOnly;
    ASSERT_TRUE(readOnly.Open(path, true, false, kShareR, true, 0));
    CSectorChunkWriter chunk(readOnly, "data");
    EXPECT_FALSE(chunk.Finish());
    EXPECT_FALSE(chunk.Finish());
  }
  {
    CSectorFile sectors;
    ASSERT_TRUE(sectors.OpenUnbuffered(path, 0, 16));
    CSectorChunkWriter chunk(sectors, "data");
    EXPECT_FALSE(chunk.Finish());
  }
  {
    CSectorFile closed;
    CSectorChunkWriter chunk(closed, "data");
    EXPECT_FALSE(chunk.Finish());
  }
  {
    CSectorFile rewound;
    ASSERT_TRUE(rewound.Open(path, false, true, kShareR, false, 0));
    CSectorChunkWriter chunk(rewound, "data");
    ASSERT_TRUE(rewound.SeekTo(2));  // before the chunk's data
    EXPECT_FALSE(chunk.Finish());
  }
  // Only the rewound writer changed the file: it recreated it, and what remains is the code and a
  // zero size.
  EXPECT_EQ(ReadFile(path), std::string("data") + Le32(0));
  {
    CSectorFile full;
    if (full.Open("/dev/full", kW, kShareRW, Disposition::kOpenExisting, 0)) {
      CSectorChunkWriter chunk(full, "data");
      EXPECT_FALSE(chunk.Finish());
    }
  }
  {
    CSectorFile dropped;
    ASSERT_TRUE(dropped.Open(path, true, false, kShareR, true, 0));
    CSectorChunkWriter chunk(dropped, "data");  // the destructor meets the failure quietly
  }
}

}  // namespace
