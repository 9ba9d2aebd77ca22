/*
 * Checks CDataChunk, a window of `size` bytes that starts at a byte offset of a file, against a
 * 1200-byte source file that the fixture writes fresh for every test. Each test opens regions
 * through OpenRegion and compares what Seek, Read, ReadRaw and SaveToFile return with substrings
 * of the known content. Later tests cover what copies, assignments and moves do with the region's
 * file descriptor. They also cover when a change to the source file counts as a change, and which
 * fields equality compares.
 */
#include "wavefile/data_chunk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"
#include "wavefile/raw_wave_packet.h"
#include "wavefile/riff_wave_error.h"

namespace {

using RiffWave::CDataChunk;
using RiffWave::RiffWaveError;

// Bytes whose value tells their offset in the file.
std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  // Byte i is (7i + i/251) & 0xFF, so offset 1 holds 7 and offset 251 holds (1757 + 1) & 0xFF =
  // 222. Neighbouring bytes always differ by 7 or 8 modulo 256, so a read shifted by even one byte
  // fails to match the expected substring.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

std::string AsString(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class DataChunkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1200 bytes lets the cases below place regions that end before the end of the file, exactly
    // at it, and past it.
    content_ = Pattern(1200);
    path_ = (folder_ / "source.bin").string();
    VadTest::WriteFile(path_, content_);
  }

  // Sets size and present before Open, which takes only the path and the region's start offset in
  // the file. A failed Open also leaves size as set here.
  CDataChunk OpenRegion(std::int64_t start, std::uint32_t size) {
    CDataChunk region;
    region.size = size;
    region.present = true;
    region.Open(path_, start);
    return region;
  }

  VadTest::ScratchFolder folder_;
  std::string path_;
  std::string content_;
};

TEST_F(DataChunkTest, SeeksAndReadsStayInsideTheRegion) {
  // expectedOffset is the region-relative offset that Seek settles on, and expectedRead is the
  // count that Read returns from there.
  struct Case {
    std::int64_t regionStart;
    std::uint32_t regionSize;
    std::int64_t seek;
    std::int64_t expectedOffset;
    std::size_t readCount;
    std::size_t expectedRead;
  } cases[] = {
      {100, 1000, 1500, 1000, 100, 0},  // past the end: nothing left
      {100, 1000, -5, 0, 10, 10},       // before the start: reads begin at the start
      {0, 1000, -5, 0, 10, 10},         // even where that would lead before the file
      {100, 1000, 900, 900, 200, 100},  // cut at the region's end
      {100, 1000, 0, 0, 1000, 1000},
      {100, 1000, 1000, 1000, 1, 0},
      {1100, 300, 50, 50, 300, 50},     // the file ends inside the region: a short read
      {200, 0, 10, 0, 10, 0},           // an empty region
  };
  for (const auto& c : cases) {
    CDataChunk region = OpenRegion(c.regionStart, c.regionSize);
    // Seek returns the offset it settled on, clamped into 0..regionSize. Seeking 1500 in a
    // 1000-byte region gives 1000, and seeking -5 gives 0.
    EXPECT_EQ(region.Seek(c.seek), c.expectedOffset) << c.regionStart << " seek " << c.seek;
    std::vector<std::uint8_t> bytes;
    // Read stops at the region's end or the file's end, whichever comes first. For region
    // 1100+300, seek 50, asking 300 gets 1200 - 1150 = 50.
    EXPECT_EQ(region.Read(bytes, c.readCount), c.expectedRead) << c.regionStart << " seek " << c.seek;
    // Offsets are relative to the region, so the expected bytes sit in the file at regionStart +
    // offset.
    const auto from = static_cast<std::size_t>(c.regionStart + c.expectedOffset);
    EXPECT_EQ(AsString(bytes), content_.substr(from, c.expectedRead));
    // The offset advances by exactly the bytes read, so a read that returns nothing leaves it
    // where Seek put it.
    EXPECT_EQ(region.GetOffset(), c.expectedOffset + static_cast<std::int64_t>(c.expectedRead));
  }
}

TEST_F(DataChunkTest, ConsecutiveReadsWalkTheRegionAndStopAtItsEnd) {
  CDataChunk region = OpenRegion(300, 10);
  std::vector<std::uint8_t> bytes;
  std::string all;
  while (region.Read(bytes, 4) != 0) all += AsString(bytes);
  EXPECT_EQ(all, content_.substr(300, 10));
  EXPECT_EQ(region.Read(bytes, 4), 0u);
  // A read that returns 0 leaves the vector empty rather than holding the previous chunk.
  EXPECT_TRUE(bytes.empty());
}

TEST_F(DataChunkTest, ReadRawFillsThePacketWithinTheRegion) {
  CDataChunk region = OpenRegion(40, 100);
  Wave::CRawWavePacket2 packet;
  ASSERT_TRUE(packet.SetFormat(4, 2, 4));
  // A request for 0 bytes reads nothing and leaves the packet empty.
  EXPECT_EQ(region.ReadRaw(packet, 0), 0u);
  EXPECT_EQ(packet.GetSize(), 0u);

  region.Seek(90);
  // After seeking to 90 in a 100-byte region, 10 bytes are left, so the 64 requested are cut to
  // 10, taken from file offset 40 + 90 = 130.
  EXPECT_EQ(region.ReadRaw(packet, 64), 10u);
  EXPECT_EQ(packet.GetSize(), 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.GetData()), 10), content_.substr(130, 10));
  EXPECT_EQ(packet.GetBytesPerFrame(), 4);
  EXPECT_EQ(packet.GetChannels(), 2);
  // 10 bytes at 4 bytes per frame make 2 whole frames, while GetSize still counts all 10.
  EXPECT_EQ(packet.GetFrameCount(), 2);
  // At the region's end ReadRaw returns 0 and empties the packet instead of keeping the previous
  // 10 bytes.
  EXPECT_EQ(region.ReadRaw(packet, 64), 0u);
  EXPECT_EQ(packet.GetSize(), 0u);
}

TEST_F(DataChunkTest, SaveToFileCopiesTheRegion) {
  // The region reaches 7 + 9000, past the 1200-byte file, so only the 1193 bytes from offset 7
  // exist to be copied.
  CDataChunk region = OpenRegion(7, 9000);  // longer than the file: what exists is copied
  const std::string target = (folder_ / "copy.bin").string();
  // The target starts with other text, so the comparison below shows that SaveToFile replaces the
  // old contents.
  VadTest::WriteFile(target, "old contents that must go");
  // The seek to 20 does not shorten the copy: the saved bytes start at the region start.
  region.Seek(20);
  EXPECT_TRUE(region.SaveToFile(target));
  EXPECT_EQ(VadTest::ReadFile(target), content_.substr(7));

  CDataChunk closed;
  const std::string empty = (folder_ / "empty.bin").string();
  // A region that was never opened saves an empty file and still reports success.
  EXPECT_TRUE(closed.SaveToFile(empty));
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  // Saving into a folder that does not exist must fail. On /dev/full every write fails for lack of
  // space, so that save must fail too.
  EXPECT_FALSE(region.SaveToFile((folder_ / "no" / "such" / "folder").string()));
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_FALSE(region.SaveToFile("/dev/full"));
  }
}

TEST_F(DataChunkTest, OpenFailureRaisesAndClosesTheRegion) {
  CDataChunk region = OpenRegion(100, 10);
  try {
    // The region is already open, and reopening it on a missing path raises RiffWaveError by
    // value.
    region.Open((folder_ / "missing").string(), 5);
    FAIL() << "no error raised";
  } catch (RiffWaveError error) {
    EXPECT_EQ(error, RiffWaveError::kCannotOpenFile);
  }
  // After the failure the region is closed and its start and path are reset, while the size set by
  // OpenRegion stays.
  EXPECT_FALSE(region.IsOpen());
  EXPECT_EQ(region.GetRegionStart(), 0);
  EXPECT_EQ(region.GetPath(), "");
  EXPECT_EQ(region.size, 10u);  // the head is not the region's business
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(region.Read(bytes, 4), 0u);
  // A closed region of size 10 still clamps the seek to 0 and reads nothing.
  EXPECT_EQ(region.Seek(3), 0);
}

TEST_F(DataChunkTest, CopiesReadThroughTheirOwnDescriptor) {
  CDataChunk original = OpenRegion(100, 50);
  original.Seek(10);
  // The copy gets its own descriptor on the same file and reads from the region start, not from
  // the original's offset 10.
  CDataChunk copy(original);
  // Equality holds even though only the original has been moved by Seek.
  EXPECT_TRUE(copy == original);
  EXPECT_EQ(copy.GetPath(), path_);
  EXPECT_EQ(copy.GetRegionStart(), 100);
  EXPECT_EQ(copy.size, 50u);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(copy.Read(bytes, 5), 5u);  // the copy starts at the region start
  EXPECT_EQ(AsString(bytes), content_.substr(100, 5));
  ASSERT_EQ(original.Read(bytes, 5), 5u);  // the original did not move
  EXPECT_EQ(AsString(bytes), content_.substr(110, 5));

  CDataChunk closed;
  closed.size = 9;
  CDataChunk closedCopy(closed);
  // Copying a closed region opens nothing and gives an equal, closed region.
  EXPECT_FALSE(closedCopy.IsOpen());
  EXPECT_TRUE(closedCopy == closed);
}

// On Linux an open file can be deleted, moved, or replaced by a rename (as
// any program that saves atomically does) while a region reads it: copies go
// on reading the bytes that were opened. Only a change of the file itself
// (written or cut) counts as a change of the source.
TEST_F(DataChunkTest, CopiesReadTheOpenedFileWhateverBecomesOfItsPath) {
  enum class Change { kDeleted, kReplacedByRename, kMovedAway, kRewrittenInPlace, kCut };
  struct Case {
    Change change;
    // True only where the opened file's own bytes or length change.
    bool sourceChanged;
  } cases[] = {
      {Change::kDeleted, false},         {Change::kReplacedByRename, false}, {Change::kMovedAway, false},
      {Change::kRewrittenInPlace, true}, {Change::kCut, true},
  };
  for (const auto& c : cases) {
    // Rewritten every round, because earlier rounds delete, replace, move or cut it.
    VadTest::WriteFile(path_, content_);
    CDataChunk original = OpenRegion(100, 50);
    // Starts on another region of the same file, so the later assignment has an open region to
    // replace.
    CDataChunk assigned = OpenRegion(0, 10);
    EXPECT_FALSE(original.HasSourceChanged());
    switch (c.change) {
      case Change::kDeleted:
        std::filesystem::remove(path_);
        break;
      case Change::kReplacedByRename:
        VadTest::WriteFile(folder_ / "other.bin", Pattern(2000));
        // The path now names a new 2000-byte file, while the regions keep the one they opened.
        std::filesystem::rename(folder_ / "other.bin", path_);
        break;
      case Change::kMovedAway:
        std::filesystem::rename(path_, folder_ / "moved.bin");
        break;
      case Change::kRewrittenInPlace: {
        // Same length, other bytes, a later modification time.
        std::fstream file(path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(120);
        // XYZ lands at file offset 120, inside original's region 100..150.
        file.write("XYZ", 3);
        file.close();
        // The times array holds access time, then modification time. UTIME_OMIT keeps the access
        // time, and the modification time goes 10 seconds ahead, so it differs from the one seen
        // at open even when both fall in the same second.
        const struct timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 10, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), later, 0), 0);
        break;
      }
      case Change::kCut:
        // 110 bytes ends inside region 100..150.
        std::filesystem::resize_file(path_, 110);
        break;
    }
    const CDataChunk copy(original);
    // The copy and the assignment are made after the change, and they must report it the same way
    // as the original.
    assigned = copy;
    for (const CDataChunk* region : std::initializer_list<const CDataChunk*>{&original, &copy, &assigned}) {
      EXPECT_EQ(region->HasSourceChanged(), c.sourceChanged) << static_cast<int>(c.change);
    }
    if (!c.sourceChanged) {
      std::vector<std::uint8_t> bytes;
      assigned.Seek(0);
      // The assigned copy of region 100..150 still reads all 50 opened bytes, even when the path
      // is gone or names another file.
      ASSERT_EQ(assigned.Read(bytes, 100), 50u);
      EXPECT_EQ(AsString(bytes), content_.substr(100, 50)) << static_cast<int>(c.change);
      EXPECT_EQ(assigned.GetCopyLength(), 50u);
    }
    // Removing a path that does not exist does nothing, so this runs in every round.
    std::filesystem::remove(folder_ / "moved.bin");
  }
}

// A copy costs one descriptor; when none is left it raises, and an
// assignment leaves its target as it was.
TEST_F(DataChunkTest, FailedCopyAssignmentLeavesTheTargetAsItWas) {
  int status = 0;
  // Runs in a child process because the body uses up every file descriptor, which would starve the
  // test process itself.
  const std::string answer = VadTest::RunInChild(
      [&] {
        CDataChunk target = OpenRegion(10, 20);
        const CDataChunk source = OpenRegion(2, 5);
        std::vector<int> taken;
        // Opens /dev/null until open fails, so the copy made by the assignment cannot open its own
        // descriptor.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        std::string result;
        try {
          target = source;
          result = "assigned";
        } catch (RiffWaveError error) {
          result = error == RiffWaveError::kCannotOpenFile ? "raised 1" : "raised other";
        }
        // Gives the descriptors back before the target is read and the answer is built.
        for (int fd : taken) ::close(fd);
        std::vector<std::uint8_t> bytes;
        target.Read(bytes, 3);
        return result + ";" + std::to_string(target.GetRegionStart()) + ";" +
               (AsString(bytes) == content_.substr(10, 3) ? "same bytes" : "other bytes");
      },
      status);
  // The assignment must raise kCannotOpenFile, and the target must keep start 10 and its stream,
  // still reading file bytes 10..12.
  EXPECT_EQ(answer, "raised 1;10;same bytes");
}

TEST_F(DataChunkTest, MoveTakesTheStreamOver) {
  CDataChunk original = OpenRegion(100, 50);
  // The file is deleted before the move, so the moved region can only be reading through the
  // descriptor it took over.
  std::filesystem::remove(path_);  // a move needs no reopening
  CDataChunk moved(std::move(original));
  // The moved-from region is left closed.
  EXPECT_FALSE(original.IsOpen());
  EXPECT_EQ(moved.GetRegionStart(), 100);
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(moved.Read(bytes, 4), 4u);
  EXPECT_EQ(AsString(bytes), content_.substr(100, 4));
}

TEST_F(DataChunkTest, EqualityLooksAtHeadStartAndPath) {
  const CDataChunk base = OpenRegion(100, 50);
  EXPECT_TRUE(OpenRegion(100, 50) == base);
  EXPECT_FALSE(OpenRegion(101, 50) == base);
  EXPECT_FALSE(OpenRegion(100, 51) == base);
  CDataChunk moved = OpenRegion(100, 50);
  // position is a public field that equality compares, so changing only it makes the regions
  // unequal.
  moved.position = 4;
  EXPECT_FALSE(moved == base);
  std::filesystem::create_hard_link(path_, folder_ / "link.bin");
  CDataChunk link;
  link.size = 50;
  link.present = true;
  link.Open((folder_ / "link.bin").string(), 100);
  // The hard link names the same file, yet the region opened through it is unequal, so equality
  // compares the path text and not the file.
  EXPECT_FALSE(link == base);
}

}  // namespace
