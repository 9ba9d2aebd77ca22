/*
 * Tests CFileOpenMode and CFileStream. CFileOpenMode::Parse turns mode text into an access kind, a
 * sequential flag and a commit-on-flush flag. CFileStream opens a file in such a mode and reads
 * and writes at a position that may lie past the end, holding writes back until Flush, Close or
 * SetBuffered(false) and reporting failed writes. Later tests add a write guard that sees each
 * write that reaches the file, share modes that shut out other writers, and identity by device and
 * inode. They also cover CWriteCapture, which keeps writes out of the file and whose Merge turns
 * them into sorted runs against the old file size.
 */
#include "wavefile/file_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using WideUse::CFileOpenMode;
using WideUse::CFileStream;
using Access = CFileOpenMode::Access;

TEST(FileOpenMode, ParsesTheModeTextsCallersPass) {
  // In the valid cases, S sets sequential, and commitOnFlush is set only for wSc. wcn still parses
  // but leaves both flags false.
  struct Case {
    const char* text;
    bool valid;
    Access access;
    bool sequential;
    bool commit;
  } cases[] = {
      {"r", true, Access::kRead, false, false},
      {"rb", true, Access::kRead, false, false},
      {"w", true, Access::kWrite, false, false},
      {"r+S", true, Access::kReadWrite, true, false},
      {"w+S", true, Access::kWriteRead, true, false},
      {"wSc", true, Access::kWrite, true, true},
      {"wcn", true, Access::kWrite, false, false},
      {"", false, {}, false, false},
      {"a", false, {}, false, false},
      {"rt", false, {}, false, false},
      {"wx", false, {}, false, false},
      {"r++", false, {}, false, false},
      {"+r", false, {}, false, false},
      {"re", false, {}, false, false},
  };
  for (const auto& c : cases) {
    const auto mode = CFileOpenMode::Parse(c.text);
    // An invalid text leaves nothing else to compare, so a wrong verdict stops the case.
    ASSERT_EQ(mode.has_value(), c.valid) << c.text;
    if (!mode) continue;
    EXPECT_EQ(mode->access, c.access) << c.text;
    EXPECT_EQ(mode->sequential, c.sequential) << c.text;
    EXPECT_EQ(mode->commitOnFlush, c.commit) << c.text;
  }
}

TEST(FileStream, OpenModesCreateTruncateOrKeep) {
  struct Case {
    const char* mode;
    bool exists;
    bool opens;
    const char* contentAfter;  // nullptr: no file
  } cases[] = {
      {"r", false, false, nullptr},   {"r+", false, false, nullptr}, {"w", false, true, ""},
      {"w+", false, true, ""},        {"r", true, true, "old"},      {"r+", true, true, "old"},
      {"w", true, true, ""},          {"w+S", true, true, ""},       {"wSc", true, true, ""},
  };
  for (const auto& c : cases) {
    VadTest::ScratchFolder folder;
    const auto path = folder / "f.bin";
    if (c.exists) VadTest::WriteFile(path, "old");
    CFileStream stream;
    // r and r+ need an existing file. The w forms create the file or cut it to empty.
    EXPECT_EQ(stream.Open(path.string(), c.mode), c.opens) << c.mode;
    EXPECT_EQ(stream.IsOpen(), c.opens) << c.mode;
    EXPECT_EQ(stream.GetPath(), c.opens ? path.string() : "") << c.mode;
    // Close reports success even when no file was opened.
    EXPECT_TRUE(stream.Close()) << c.mode;
    EXPECT_EQ(std::filesystem::exists(path), c.contentAfter != nullptr) << c.mode;
    if (c.contentAfter) {
      EXPECT_EQ(VadTest::ReadFile(path), c.contentAfter) << c.mode;
    }
  }
}

TEST(FileStream, FailedOpenKeepsTheStreamItHad) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "a", "abcdef");
  CFileStream stream;
  ASSERT_TRUE(stream.Open((folder / "a").string(), "r"));
  std::string first(2, '\0');
  ASSERT_EQ(stream.Read(first), 2u);

  // Four failed opens follow: an empty path, a missing file, a directory and the unknown mode
  // letter q. None of them may close or move the stream already open on a.
  EXPECT_FALSE(stream.Open("", "r"));
  EXPECT_FALSE(stream.Open((folder / "missing").string(), "r"));
  EXPECT_FALSE(stream.Open(folder.Path().string(), "r"));  // a directory
  EXPECT_FALSE(stream.Open((folder / "a").string(), "rq"));

  EXPECT_EQ(stream.GetPath(), (folder / "a").string());
  // The position is still 2 from the read made before the failed opens.
  EXPECT_EQ(stream.GetPosition(), 2);
  std::string rest(10, '\0');
  EXPECT_EQ(stream.Read(rest), 4u);
  EXPECT_EQ(rest, "cdef");
}

TEST(FileStream, SuccessfulOpenReplacesTheStream) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "a", "aaaa");
  VadTest::WriteFile(folder / "b", "bb");
  CFileStream stream;
  ASSERT_TRUE(stream.Open((folder / "a").string(), "r"));
  ASSERT_TRUE(stream.SetPosition(3));
  ASSERT_TRUE(stream.Open((folder / "b").string(), "r"));
  // Opening b drops a's stream and its position 3, and the new stream starts at 0.
  EXPECT_EQ(stream.GetPosition(), 0);
  EXPECT_EQ(stream.GetSize(), 2);
  std::string bytes(4, '\0');
  EXPECT_EQ(stream.Read(bytes), 2u);
  EXPECT_EQ(bytes, "bb");
}

TEST(FileStream, ClosedStreamTransfersNothing) {
  CFileStream stream;
  std::string bytes(4, 'x');
  std::uint32_t value = 7;
  EXPECT_EQ(stream.Read(bytes), 0u);
  // On a closed stream Read leaves the string as it was, while an open stream cuts it to the count
  // read.
  EXPECT_EQ(bytes, "xxxx");
  EXPECT_FALSE(stream.ReadUInt32(value));
  EXPECT_EQ(stream.Write("abc"), 0u);
  EXPECT_FALSE(stream.SetPosition(5));
  EXPECT_FALSE(stream.Skip(1));
  EXPECT_FALSE(stream.SeekToEnd());
  EXPECT_FALSE(stream.Flush());
  EXPECT_EQ(stream.GetSize(), 0);
  EXPECT_EQ(stream.GetPosition(), 0);
  // Closing a stream that was never opened still succeeds.
  EXPECT_TRUE(stream.Close());
}

TEST(FileStream, PositionMovesOnlyWhenItChanges) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "f", "0123456789");
  CFileStream stream;
  ASSERT_TRUE(stream.Open((folder / "f").string(), "r"));
  EXPECT_TRUE(stream.SetPosition(4));
  // SetPosition and Skip return whether the position changed, so setting 4 again and skipping 0
  // both return false.
  EXPECT_FALSE(stream.SetPosition(4));
  EXPECT_FALSE(stream.Skip(0));
  EXPECT_FALSE(stream.SetPosition(-1));
  // A move to a negative position is refused: from 4, skipping -5 would reach -1, and the position
  // stays 4.
  EXPECT_FALSE(stream.Skip(-5));
  EXPECT_EQ(stream.GetPosition(), 4);
  EXPECT_TRUE(stream.Skip(-2));
  EXPECT_EQ(stream.GetPosition(), 2);
  EXPECT_TRUE(stream.SetPosition(20));  // beyond the end is allowed
  std::string bytes(3, '\0');
  EXPECT_EQ(stream.Read(bytes), 0u);
  // A read past the end returns 0 and shrinks the string to empty.
  EXPECT_EQ(bytes, "");
  EXPECT_TRUE(stream.SeekToEnd());
  // SeekToEnd goes to the file size of 10, not to the 20 set before, since nothing was written
  // there.
  EXPECT_EQ(stream.GetPosition(), 10);
}

TEST(FileStream, ShortReadAtTheEnd) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "f", "0123456789");
  CFileStream stream;
  ASSERT_TRUE(stream.Open((folder / "f").string(), "r"));
  ASSERT_TRUE(stream.SetPosition(6));
  std::string bytes(10, '\0');
  EXPECT_EQ(stream.Read(bytes), 4u);
  EXPECT_EQ(bytes, "6789");
  EXPECT_EQ(stream.GetPosition(), 10);
  // Reaching the end is not a failure.
  EXPECT_FALSE(stream.HasFailed());
}

TEST(FileStream, FixedWidthValuesAreLittleEndianAndZeroFilledAtTheEnd) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream out;
  ASSERT_TRUE(out.Open(path, "w"));
  EXPECT_TRUE(out.WriteUInt32(0x04030201u));
  EXPECT_TRUE(out.WriteUInt16(0x0605u));
  EXPECT_TRUE(out.WriteUInt8(0x07u));
  EXPECT_TRUE(out.Write("\x08\x09", 2));
  ASSERT_TRUE(out.Close());
  // Each value is written lowest byte first, so the file holds bytes 01 to 09 in order.
  EXPECT_EQ(VadTest::ReadFile(path), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09"));

  CFileStream in;
  ASSERT_TRUE(in.Open(path, "r"));
  std::uint32_t u32 = 0;
  std::uint16_t u16 = 0;
  std::uint8_t u8 = 0;
  EXPECT_TRUE(in.ReadUInt32(u32));
  EXPECT_EQ(u32, 0x04030201u);
  EXPECT_TRUE(in.ReadUInt16(u16));
  EXPECT_EQ(u16, 0x0605u);
  EXPECT_TRUE(in.ReadUInt8(u8));
  EXPECT_EQ(u8, 0x07u);
  u32 = 0xFFFFFFFFu;
  EXPECT_FALSE(in.ReadUInt32(u32));  // only two bytes left
  // With only 08 09 left, ReadUInt32 returns false but still stores them, with zeros above:
  // 0x0908.
  EXPECT_EQ(u32, 0x0908u);
  // The position advances by the 2 bytes consumed, from 7 to 9.
  EXPECT_EQ(in.GetPosition(), 9);
}

TEST(FileStream, AlignToEvenMovesWithoutWriting) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w+"));
  ASSERT_EQ(stream.Write("1234567"), 7u);
  // From odd position 7 the stream moves to 8 without writing anything, so the size stays 7.
  stream.AlignToEven();
  EXPECT_EQ(stream.GetPosition(), 8);
  EXPECT_EQ(stream.GetSize(), 7);  // one byte shorter than the position
  // At an even position AlignToEven does not move.
  stream.AlignToEven();
  EXPECT_EQ(stream.GetPosition(), 8);
  ASSERT_EQ(stream.Write("9"), 1u);
  EXPECT_EQ(stream.GetSize(), 9);
  ASSERT_TRUE(stream.Close());
  // Writing at 8 leaves offset 7 as a gap, and it reads back as a zero byte.
  EXPECT_EQ(VadTest::ReadFile(path), std::string("1234567\0" "9", 9));
}

TEST(FileStream, SizeAfterWritesIncludesThemWithoutMovingThePosition) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  VadTest::WriteFile(path, "0123456789");
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "r+"));
  EXPECT_EQ(stream.GetSize(), 10);
  ASSERT_TRUE(stream.SetPosition(8));
  // Writing 6 bytes at 8 in a 10-byte file ends at 14. GetSize counts them even while they may
  // still be buffered, and asking for it does not move the position.
  ASSERT_EQ(stream.Write("abcdef"), 6u);
  EXPECT_EQ(stream.GetPosition(), 14);
  EXPECT_EQ(stream.GetSize(), 14);
  EXPECT_EQ(stream.GetPosition(), 14);
  ASSERT_TRUE(stream.SetPosition(2));
  ASSERT_EQ(stream.Write("x"), 1u);
  // A write inside the file changes no size.
  EXPECT_EQ(stream.GetSize(), 14);
  EXPECT_EQ(stream.GetPosition(), 3);
}

// Random transfers on the stream and on a string that stands for the file
// must agree, whatever mix of buffered reads, writes and moves they make.
TEST(FileStream, BufferedTransfersMatchAPlainModelOfTheFile) {
  // Runs the same random traffic once buffered and once unbuffered, each with its own seed.
  for (bool buffered : {true, false}) {
    VadTest::ScratchFolder folder;
    const std::string path = (folder / "f").string();
    CFileStream stream;
    ASSERT_TRUE(stream.Open(path, "w+"));
    stream.SetBuffered(buffered);
    std::string model;
    std::int64_t position = 0;
    std::mt19937 random(buffered ? 11 : 12);
    for (int step = 0; step < 3000; ++step) {
      const int kind = static_cast<int>(random() % 4);
      // Most lengths are below 300, but one step in eight takes 4096 to 13095 bytes.
      const std::size_t length = (random() % 8 == 0) ? 4096 + random() % 9000 : random() % 300;
      if (kind == 0) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        ASSERT_EQ(stream.Write(bytes), length);
        // The model grows with zeros when a write starts past its end, since a file gap reads as
        // zeros.
        if (model.size() < position + length) model.resize(position + length, '\0');
        model.replace(position, length, bytes);
        position += static_cast<std::int64_t>(length);
      } else if (kind == 1) {
        std::string bytes(length, '\0');
        const std::size_t got = stream.Read(bytes);
        const std::string expected =
            position < static_cast<std::int64_t>(model.size()) ? model.substr(position, length) : "";
        ASSERT_EQ(bytes, expected) << "step " << step;
        ASSERT_EQ(got, expected.size());
        position += static_cast<std::int64_t>(got);
      } else if (kind == 2) {
        // Targets go up to 49 bytes past the current end, so later writes leave gaps.
        const std::int64_t target = static_cast<std::int64_t>(random() % (model.size() + 50));
        // SetPosition returns true only when the target differs from the current position.
        EXPECT_EQ(stream.SetPosition(target), target != position);
        position = target;
      } else {
        ASSERT_EQ(stream.GetSize(), static_cast<std::int64_t>(model.size()));
      }
      ASSERT_EQ(stream.GetPosition(), position);
    }
    ASSERT_TRUE(stream.Close());
    // After Close the file must hold exactly the model.
    EXPECT_EQ(VadTest::ReadFile(path), model);
  }
}

// A size written back over bytes that still wait in the buffer, as every
// chunk's size is after its body, changes them there: a list of many small
// chunks reaches the file in a few large writes.
TEST(FileStream, BytesPatchedWhileTheyWaitReachTheFileWithThem) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w"));
  std::vector<std::pair<std::int64_t, std::size_t>> writes;
  // The guard records the offset and count of each write that reaches the file, and returning true
  // lets the write go ahead.
  stream.SetWriteGuard([&writes](std::int64_t offset, std::size_t count) {
    writes.emplace_back(offset, count);
    return true;
  });
  std::string expected;
  // Each of the 100 chunks writes an 8-byte head with a zero length and a 4-byte body. It then
  // writes the length 4 at head + 4 and moves back to the chunk's end, 12 bytes in all.
  for (int chunk = 0; chunk < 100; ++chunk) {
    const std::int64_t head = stream.GetPosition();
    ASSERT_EQ(stream.Write("labl\0\0\0\0", 8), 8u);
    ASSERT_EQ(stream.Write("text"), 4u);
    const std::int64_t end = stream.GetPosition();
    ASSERT_TRUE(stream.SetPosition(head + 4));
    ASSERT_TRUE(stream.WriteUInt32(4));
    ASSERT_TRUE(stream.SetPosition(end));
    expected += std::string("labl\x04\0\0\0", 8) + "text";
  }
  // None of the 1200 bytes, patches included, has reached the file before Flush.
  EXPECT_TRUE(writes.empty());
  ASSERT_TRUE(stream.Flush());
  // All 1200 bytes arrive in one write from offset 0, so the patched lengths were changed inside
  // the buffer, not written on their own.
  EXPECT_EQ(writes, (std::vector<std::pair<std::int64_t, std::size_t>>{{0, expected.size()}}));
  ASSERT_TRUE(stream.Close());
  EXPECT_EQ(VadTest::ReadFile(path), expected);
}

TEST(FileStream, UnbufferedWritesReachTheFileAtOnce) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "w"));
  ASSERT_EQ(stream.Write("abc"), 3u);
  EXPECT_EQ(VadTest::ReadFile(path), "");  // still in the buffer
  stream.SetBuffered(false);
  // Turning buffering off writes out what was waiting.
  EXPECT_EQ(VadTest::ReadFile(path), "abc");
  ASSERT_EQ(stream.Write("de"), 2u);
  EXPECT_EQ(VadTest::ReadFile(path), "abcde");
  ASSERT_EQ(stream.Write("f"), 1u);
  EXPECT_TRUE(stream.Flush());
  // With buffering off, Flush still succeeds and the file is complete.
  EXPECT_EQ(VadTest::ReadFile(path), "abcdef");
}

TEST(FileStream, WriteToAFullDeviceIsReportedAsFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  {
    CFileStream stream;
    ASSERT_TRUE(stream.Open("/dev/full", "w"));
    EXPECT_EQ(stream.Write("0123456789"), 10u);  // buffered so far
    EXPECT_FALSE(stream.Flush());
    EXPECT_TRUE(stream.HasWriteFailed());
    // The failure is kept with its error number, ENOSPC for no space.
    EXPECT_EQ(stream.GetErrorNumber(), ENOSPC);
    EXPECT_EQ(stream.Write("more"), 0u);  // nothing more is accepted
    EXPECT_FALSE(stream.Close());
  }
  {
    CFileStream stream;
    ASSERT_TRUE(stream.Open("/dev/full", "w"));
    const std::string large(3 * CFileStream::kBufferSize, 'x');
    // A write three buffers long fails as a whole: it returns 0 and leaves the position at 0.
    EXPECT_EQ(stream.Write(large), 0u);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_FALSE(stream.Close());
  }
  {
    CFileStream stream;  // failure found only at close
    ASSERT_TRUE(stream.Open("/dev/full", "w"));
    EXPECT_EQ(stream.Write("abc"), 3u);
    EXPECT_FALSE(stream.Close());
  }
  {
    CFileStream stream;
    ASSERT_TRUE(stream.Open("/dev/full", "w"));
    EXPECT_EQ(stream.Write("abc"), 3u);
    // Sync also reports the failed write.
    EXPECT_FALSE(stream.Sync());
  }
}

TEST(FileStream, DenyWriteShareKeepsOtherWritersOut) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f").string();
  VadTest::WriteFile(path, "keep");
  {
    CFileStream writer;
    ASSERT_TRUE(writer.Open(path, "r+"));
    CFileStream exclusive;
    EXPECT_FALSE(exclusive.OpenShared(path, "wSc", WideUse::kShareDenyWrite));
    // The deny-write open is refused while the plain writer holds the file, and the refusal comes
    // before w's truncation, so the content stays.
    EXPECT_EQ(VadTest::ReadFile(path), "keep");  // the refused open truncated nothing
    CFileStream second;
    // Opens without a share mode do not shut each other out.
    EXPECT_TRUE(second.Open(path, "r+"));  // plain writers share the file
  }
  CFileStream exclusive;
  ASSERT_TRUE(exclusive.OpenShared(path, "wSc", WideUse::kShareDenyWrite));
  // With no other writer it succeeds and truncates the file.
  EXPECT_EQ(VadTest::ReadFile(path), "");
  ASSERT_EQ(exclusive.Write("new"), 3u);
  for (const char* mode : {"w", "r+", "w+"}) {
    CFileStream other;
    // While the deny-write stream is open, every writing mode is refused, but a reader still
    // opens.
    EXPECT_FALSE(other.Open(path, mode)) << mode;
  }
  CFileStream reader;
  EXPECT_TRUE(reader.Open(path, "r"));
  CFileStream notDenying;
  // An open that denies nothing is still refused when it would write.
  EXPECT_FALSE(notDenying.OpenShared(path, "w", WideUse::kShareDenyNone));
  ASSERT_TRUE(exclusive.Close());
  EXPECT_EQ(VadTest::ReadFile(path), "new");
  CFileStream after;
  // Once the deny-write stream is closed, plain writers open again.
  EXPECT_TRUE(after.Open(path, "r+"));
}

TEST(FileStream, MoveTakesTheOpenFileAlong) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "f", "abcdef");
  CFileStream first;
  ASSERT_TRUE(first.Open((folder / "f").string(), "r"));
  ASSERT_TRUE(first.SetPosition(2));
  CFileStream second(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  // The moved-to stream keeps the position 2 set on the first one.
  EXPECT_EQ(second.GetPosition(), 2);
  std::string bytes(2, '\0');
  EXPECT_EQ(second.Read(bytes), 2u);
  EXPECT_EQ(bytes, "cd");
  CFileStream third;
  third = std::move(second);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(third.GetPosition(), 4);
}

TEST(FileStream, IdentityNamesTheFileNotThePath) {
  VadTest::ScratchFolder folder;
  VadTest::WriteFile(folder / "a", "a");
  std::filesystem::create_hard_link(folder / "a", folder / "link");
  VadTest::WriteFile(folder / "b", "b");
  CFileStream a, link, b;
  ASSERT_TRUE(a.Open((folder / "a").string(), "r"));
  ASSERT_TRUE(link.Open((folder / "link").string(), "r"));
  ASSERT_TRUE(b.Open((folder / "b").string(), "r"));
  EXPECT_TRUE(a.GetIdentity().valid);
  // a and link are two names of one file, so their identities are equal.
  EXPECT_EQ(a.GetIdentity(), link.GetIdentity());
  EXPECT_NE(a.GetIdentity(), b.GetIdentity());

  // A status matches through any name of the file, and never an identity
  // not known.
  struct stat status {};
  ASSERT_EQ(::stat((folder / "link").c_str(), &status), 0);
  EXPECT_TRUE(a.GetIdentity().Matches(status));
  EXPECT_FALSE(b.GetIdentity().Matches(status));
  // The same device and inode with valid false never matches.
  EXPECT_FALSE((WideUse::CFileIdentity{status.st_dev, status.st_ino, false}.Matches(status)));
}

// Writes into a capture leave the file alone, count in its size and end,
// and merge into what the file would hold: later writes win, runs that touch
// join, and past the old end the gaps are the zeros the file would read.
TEST(FileStream, CapturedWritesStayInMemoryAndMergeAsTheFileWouldHoldThem) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f.bin").string();
  VadTest::WriteFile(path, std::string(20, '.'));
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "r+"));
  WideUse::CWriteCapture capture;
  stream.SetWriteCapture(&capture);
  const struct {
    std::int64_t at;
    std::string bytes;
  } writes[] = {{2, "abc"}, {4, "XY"}, {5, "z"}, {10, "q"}, {18, "12345"}, {26, "end"}, {12, std::string(40, 'c')}};
  const std::vector<WideUse::CByteRun> expected = {
      {2, "abXz"}, {10, "q"}, {12, std::string(40, 'c')}};
  // Only the first six writes are made; the 40-byte write at 12 is left for the second pass.
  for (std::size_t i = 0; i < 6; ++i) {
    stream.SetPosition(writes[i].at);
    ASSERT_EQ(stream.Write(writes[i].bytes), writes[i].bytes.size());
  }
  // The size grows to 26 + 3 = 29 from the captured "end" write, though the file itself stays 20
  // bytes.
  EXPECT_EQ(stream.GetSize(), 29);
  ASSERT_TRUE(stream.SeekToEnd());
  EXPECT_EQ(stream.GetPosition(), 29);
  ASSERT_TRUE(stream.Flush());
  EXPECT_EQ(VadTest::ReadFile(path), std::string(20, '.')) << "a captured write reached the file";
  EXPECT_EQ(capture.Merge(20), (std::vector<WideUse::CByteRun>{
                                   {2, "abXz"}, {10, "q"}, {18, std::string("12345") + '\0' + '\0' + '\0' + "end"}}));
  // Merge empties the capture, so the second pass starts from no writes.
  EXPECT_TRUE(capture.IsEmpty()) << "the merge hands the writes over";
  for (const auto& write : writes) {
    stream.SetPosition(write.at);
    ASSERT_EQ(stream.Write(write.bytes), write.bytes.size());
  }
  stream.SetWriteCapture(nullptr);
  // In the second pass the 40 c's at 12..51 come last and cover both 18..22 and 26..28. q at 10
  // ends at 11, so it stays a run of its own.
  EXPECT_EQ(capture.Merge(20), expected);
  // With the capture detached, the size is again the file's 20 bytes.
  EXPECT_EQ(stream.GetSize(), 20);
  // Writes that go on one after another are one run, and a later write
  // into it still wins.
  WideUse::CWriteCapture sequence;
  sequence.Add(4, "ab", 2);
  sequence.Add(6, "cd", 2);
  sequence.Add(8, "ef", 2);
  // Runs that touch end to start merge into one.
  EXPECT_EQ(sequence.Merge(20), (std::vector<WideUse::CByteRun>{{4, "abcdef"}}));
  sequence.Add(4, "ab", 2);
  sequence.Add(6, "cd", 2);
  // X at 5 lands inside the joined run and wins as the later write.
  sequence.Add(5, "X", 1);
  EXPECT_EQ(sequence.Merge(20), (std::vector<WideUse::CByteRun>{{4, "aXcd"}}));
  // A run that starts past the old end starts at it, with zeros before.
  WideUse::CWriteCapture beyond;
  beyond.Add(24, "ab", 2);
  // A write at 24, past the old end of 20, becomes a run from 20 with 4 zeros before it.
  EXPECT_EQ(beyond.Merge(20), (std::vector<WideUse::CByteRun>{{20, std::string(4, '\0') + "ab"}}));
}

// Bytes handed over whole are a write as any other: the writes after them
// go on from their end or land inside them, and without a capture they
// reach the file.
TEST(FileStream, BytesHandedOverWholeAreAWriteAsAnyOther) {
  VadTest::ScratchFolder folder;
  const std::string path = (folder / "f.bin").string();
  VadTest::WriteFile(path, std::string(20, '.'));
  // kBufferSize + 3 bytes, longer than one buffer.
  std::string whole(CFileStream::kBufferSize + 3, 'x');
  // A letter every 7 bytes makes a shifted or damaged copy visible.
  for (std::size_t i = 0; i < whole.size(); i += 7) whole[i] = static_cast<char>('a' + i % 26);
  std::string expected = "ab" + whole + "yz";
  // expected starts at file offset 2, so the Q written at offset 10 is its index 8.
  expected[8] = 'Q';
  CFileStream stream;
  ASSERT_TRUE(stream.Open(path, "r+"));
  const auto writeAll = [&stream, &whole] {
    stream.SetPosition(2);
    ASSERT_EQ(stream.Write("ab"), 2u);
    std::string handed = whole;
    ASSERT_EQ(stream.WriteOwned(std::move(handed)), whole.size());
    // WriteOwned returns the full length and moves the position past it, to 4 + whole.size().
    EXPECT_EQ(stream.GetPosition(), static_cast<std::int64_t>(4 + whole.size()));
    ASSERT_EQ(stream.Write("yz"), 2u);
    stream.SetPosition(10);
    ASSERT_EQ(stream.Write("Q"), 1u);
    // After Q the position is 11, so short lands at index 11 - 2 = 9 of the run.
    ASSERT_EQ(stream.WriteOwned(std::string("short")), 5u) << "a short one is buffered as any write";
  };
  WideUse::CWriteCapture capture;
  stream.SetWriteCapture(&capture);
  writeAll();
  ASSERT_TRUE(stream.Flush());
  stream.SetWriteCapture(nullptr);
  EXPECT_EQ(VadTest::ReadFile(path), std::string(20, '.')) << "a captured write reached the file";
  std::string merged = expected;
  merged.replace(9, 5, "short");
  // All the captured writes join into one run from offset 2.
  EXPECT_EQ(capture.Merge(20), (std::vector<WideUse::CByteRun>{{2, merged}}));
  writeAll();
  ASSERT_TRUE(stream.Close());
  // Without a capture the same writes reach the file: two of the old dots, then the merged bytes.
  EXPECT_EQ(VadTest::ReadFile(path), ".." + merged);
}

// Writes made in any order, long ones and short ones over them, before and
// past the old end: the runs are sorted and apart, hold only bytes that were
// written below the old end, and leave the file as the writes themselves
// would. Long writes are handed on without a copy; the bytes must not suffer.
TEST(FileStream, MergedRunsLeaveWhatTheWritesLeaveInAnyOrder) {
  std::mt19937 pick(63);
  for (int round = 0; round < 300; ++round) {
    // The old size is 40..99, and writes start anywhere in 0..119, so many reach past it.
    const std::int64_t fileSize = 40 + static_cast<std::int64_t>(pick() % 60);
    std::string direct(static_cast<std::size_t>(fileSize), '.');
    std::vector<bool> written(direct.size(), false);
    WideUse::CWriteCapture capture;
    const int count = 1 + static_cast<int>(pick() % 12);
    for (int i = 0; i < count; ++i) {
      const auto at = static_cast<std::int64_t>(pick() % 120);
      // Now and then a chunk's whole body, then a short write into it, as a
      // chunk writer puts its length in last.
      const std::size_t length = pick() % 4 == 0 ? 30 + pick() % 40 : 1 + pick() % 6;
      std::string bytes(length, '\0');
      for (char& c : bytes) c = static_cast<char>('a' + pick() % 26);
      capture.Add(at, bytes.data(), bytes.size());
      const auto end = static_cast<std::size_t>(at) + length;
      if (direct.size() < end) {
        direct.resize(end, '\0');
        written.resize(end, false);
      }
      // direct applies each write straight away, zero-filling past the end, as the file would.
      direct.replace(static_cast<std::size_t>(at), length, bytes);
      for (std::size_t b = static_cast<std::size_t>(at); b < end; ++b) written[b] = true;
    }
    const std::vector<WideUse::CByteRun> runs = capture.Merge(fileSize);
    std::string merged(static_cast<std::size_t>(fileSize), '.');
    std::int64_t previousEnd = -1;
    for (const WideUse::CByteRun& run : runs) {
      // Each run must start after the previous one ends, so runs are sorted and never touch.
      EXPECT_GT(run.offset, previousEnd) << "round " << round << ": runs out of order or touching";
      previousEnd = run.End();
      if (merged.size() < static_cast<std::size_t>(run.End())) merged.resize(static_cast<std::size_t>(run.End()), '\0');
      merged.replace(static_cast<std::size_t>(run.offset), run.bytes.size(), run.bytes);
      // Bytes below the old size must all have been written; past it, zeros may fill gaps.
      for (std::int64_t b = run.offset; b < std::min(run.End(), fileSize); ++b) {
        EXPECT_TRUE(written[static_cast<std::size_t>(b)]) << "round " << round << ": byte " << b << " never written";
      }
    }
    EXPECT_EQ(merged, direct) << "round " << round;
    // Stops after the first failing round to keep the output short.
    if (HasFailure()) break;
  }
}

}  // namespace
