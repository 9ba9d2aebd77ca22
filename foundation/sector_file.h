#pragma once
// A thin file with 64-bit positions, and the chunk writer that builds RIFF
// chunks through it.
//
// CSectorFile has two modes. Plain mode maps every call onto the POSIX
// descriptor. Sector mode (read-only) reads whole sectors at aligned
// offsets into a buffer of its own and copies the asked bytes out, keeping a
// logical byte position, so callers see ordinary byte positions; it is the
// mode of long recordings read front to back. Failures are reported by the
// results (false, 0, short counts); nothing throws except allocation.

#include <cstddef>
#include <cstdint>
#include <string>

namespace WideUse {

class CSectorFile {
 public:
  // Access wanted by an opener.
  static constexpr std::uint32_t kAccessRead = 1;
  static constexpr std::uint32_t kAccessWrite = 2;
  // What an opener lets other openers do meanwhile. Linux has no mandatory
  // share modes: they are kept between our own processes (and between
  // opens within one process) with advisory flock. An open that writes, or
  // that lets nobody read, takes the lock exclusively; one that only denies
  // writing takes it shared; one that shares reading and writing takes none.
  // One lock cannot tell every pair apart: two writers that both share
  // writing still exclude each other, and an exclusive open does not see a
  // reader that shares everything.
  static constexpr std::uint8_t kShareRead = 1;
  static constexpr std::uint8_t kShareWrite = 2;
  // Open flags: the sequential-scan hint becomes POSIX_FADV_SEQUENTIAL.
  static constexpr std::uint32_t kFlagNormal = 0;
  static constexpr std::uint32_t kFlagSequentialScan = 1;
  // The sector that sector-mode reads align to.
  static constexpr std::uint32_t kDefaultSectorSize = 4096;
  // Sectors held by the sector-mode buffer.
  static constexpr std::uint32_t kBufferSectors = 1024;

  enum class Disposition {
    kCreateNew,         // fails when the file exists
    kCreateAlways,      // creates, or empties an existing file
    kOpenExisting,      // fails when the file is missing
    kOpenAlways,        // opens, or creates when missing
    kTruncateExisting,  // empties an existing file; needs write access
  };

  CSectorFile() = default;
  virtual ~CSectorFile();
  CSectorFile(const CSectorFile&) = delete;
  CSectorFile& operator=(const CSectorFile&) = delete;

  // Plain mode: read asked = the file must exist; otherwise, with write
  // asked, it is created anew (an existing file is emptied). The share mode
  // is `share` plus kShareWrite when shareWrite. Neither read nor write
  // fails. An object that is open is closed first.
  bool Open(const std::string& path, bool read, bool write, std::uint8_t share, bool shareWrite,
            std::uint32_t flags);
  // Plain mode with an explicit access (kAccess*), share mode (kShare*) and
  // disposition. A folder is refused. An existing file is emptied only once
  // its lock is held, so a refused open never harms another opener's file.
  bool Open(const std::string& path, std::uint32_t access, std::uint8_t share, Disposition disposition,
            std::uint32_t flags);
  // Sector mode on an existing file, read-only, sharing read and write.
  // `sectorSize` must be a power of two from 1 to 65536. On failure the
  // object is closed.
  bool OpenUnbuffered(const std::string& path, std::uint32_t flags,
                      std::uint32_t sectorSize = kDefaultSectorSize);
  // Closes the descriptor (the lock goes with it), empties the path, clears
  // the logical position and the mode. The sector buffer stays for the next
  // sector-mode open. False when the system reported an error on closing.
  bool Close();
  // Writes the file's data through to the disk; false on error or closed.
  bool Sync();

  bool IsOpen() const { return m_fd >= 0; }
  bool IsSectorMode() const { return m_sectorSize != 0; }
  const std::string& GetPath() const { return m_path; }
  std::uint32_t GetSectorSize() const { return m_sectorSize; }

  // Up to `count` bytes; fewer at the end of the file. In sector mode a
  // failing pass after earlier ones answers what was copied before it (the
  // logical position has moved by exactly that). 0 when closed or on error.
  std::uint32_t Read(void* buffer, std::uint32_t count);
  // True when at least one byte was read; `out` becomes exactly those bytes.
  // False, `out` unchanged, when closed or count is 0.
  bool ReadString(std::string& out, std::uint32_t count);
  // Writes at the current position (plain mode); the count written, short
  // on error, 0 when closed or in sector mode.
  std::uint32_t Write(const void* data, std::uint32_t count);

  // Sector mode: the logical position becomes `position`; plain mode: the
  // descriptor's offset. False for a negative position or when closed.
  bool SeekTo(std::int64_t position);
  // origin 0 begin, 1 current, 2 end. In sector mode origin 2 takes only
  // distance 0.
  bool Seek(std::int64_t distance, int origin);
  // Sector mode: the logical position; plain mode: the descriptor's offset
  // (0 when it cannot be read or closed).
  std::int64_t GetPosition() const;
  // The file's size; 0 when closed or it cannot be read.
  std::int64_t GetSize() const;

  // Reads blocks of blockSize bytes from the current position to the end;
  // `out` gets every byte read, unchanged. True when something was read and
  // no read failed; false when closed, blockSize is not positive, the file
  // is empty or a read failed (out then holds what came before the error).
  bool ReadAllText(std::string& out, int blockSize);
  // True when every byte of a non-empty text was written.
  bool WriteText(const std::string& text);

 protected:
  // The one system read of a sector-mode pass: up to `count` bytes at
  // `offset` into `buffer`; the bytes read (0 at the end), -1 on error.
  // Tests override it to count passes or make one fail.
  virtual std::int64_t ReadAt(void* buffer, std::size_t count, std::int64_t offset);

 private:
  std::uint32_t ReadPlain(void* buffer, std::uint32_t count, bool* failed);
  std::uint32_t ReadSectors(void* buffer, std::uint32_t count, bool* failed);
  std::uint32_t ReadAny(void* buffer, std::uint32_t count, bool* failed);
  void FreeSectorBuffer();

  int m_fd = -1;
  std::string m_path;
  unsigned char* m_sectorBuffer = nullptr;  // kBufferSectors sectors, page-aligned
  std::size_t m_sectorBufferSize = 0;
  std::int64_t m_logicalPosition = 0;
  std::uint32_t m_sectorSize = 0;  // 0 = plain mode
};

// Writes one RIFF chunk through a CSectorFile: the code and a placeholder
// size at construction, the real size (0xFFFFFFFF from 4 GiB on) and a zero
// pad byte after an odd body on Finish. Chunks nest: finish the inner writer
// before the outer one.
class CSectorChunkWriter {
 public:
  // Writes the code (little-endian) and a zero size at the file's position.
  CSectorChunkWriter(CSectorFile& file, std::uint32_t fourcc);
  // The same with the code as four characters ("LIST").
  CSectorChunkWriter(CSectorFile& file, const char (&code)[5]);
  // Finishes the chunk when Finish was not called; never throws, and a
  // failure there is lost: call Finish to learn it.
  ~CSectorChunkWriter();
  CSectorChunkWriter(const CSectorChunkWriter&) = delete;
  CSectorChunkWriter& operator=(const CSectorChunkWriter&) = delete;

  // Patches the size from the file's current position, returns there and
  // adds the pad byte when that position is odd. False when the header, the
  // patch or the pad could not be written, or the file is now before the
  // chunk's data. Later calls answer the same without writing.
  bool Finish();
  // The position just after the size field.
  std::int64_t GetDataStart() const { return m_dataStart; }

  // The 32-bit value that a chunk body of `size` bytes records.
  static std::uint32_t SizeField(std::int64_t size);

 private:
  CSectorFile& m_file;
  std::int64_t m_dataStart = 0;
  bool m_good = false;
  bool m_finished = false;
};

}  // namespace WideUse
