#pragma once
// A buffered byte file over a POSIX descriptor that keeps its own 64-bit
// position and a cached file size. Every reader and writer of RIFF files, the
// data regions of the WAVE model and the caches read and write through it.
//
// Failures are reported by results (false, short counts) and never thrown. A
// write that cannot reach the file (a full disk, an I/O error) is remembered:
// from then on Write transfers nothing, and Flush, Sync and Close answer
// false, so a writer cannot mistake a truncated file for a finished one.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace WideUse {

// Which file an open descriptor refers to, independent of its path.
struct CFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool valid = false;

  // Whether `status` (of stat or fstat) is that of this very file; never
  // for an identity not known.
  bool Matches(const struct stat& status) const {
    return valid && status.st_dev == device && status.st_ino == inode;
  }
  bool operator==(const CFileIdentity&) const = default;
};

// What a file held at one moment, as far as its status tells: another
// program that writes into the file or cuts it changes one of these (a
// rename or unlink does not).
struct CFileVersion {
  std::int64_t size = -1;
  std::int64_t modifiedNs = 0;

  bool operator==(const CFileVersion&) const = default;
};

// A run of bytes of a file.
struct CByteRange {
  std::int64_t offset = 0;
  std::int64_t length = 0;

  std::int64_t End() const { return offset + length; }
  bool operator==(const CByteRange&) const = default;
};

// Bytes that stand at one offset of a file.
struct CByteRun {
  std::int64_t offset = 0;
  std::string bytes;

  std::int64_t End() const { return offset + static_cast<std::int64_t>(bytes.size()); }
  bool operator==(const CByteRun&) const = default;
};

// Writes of a stream held in memory instead of reaching its file
// (CFileStream::SetWriteCapture), in the order they were made.
class CWriteCapture {
 public:
  void Add(std::int64_t offset, const void* data, std::size_t count);
  // The same for bytes handed over whole: kept as they are, never copied
  // nor grown by the writes after them.
  void Add(std::int64_t offset, std::string&& bytes);
  bool IsEmpty() const { return writes_.empty(); }
  // The end of the last byte written; 0 when nothing was.
  std::int64_t End() const { return end_; }
  // What the writes leave in a file of `fileSize` bytes: sorted, disjoint
  // runs of the bytes as the last write to each left them. Beyond the old
  // end the runs are joined into one, the bytes no write reached being the
  // zeros the file would read there. The writes are handed over: the
  // capture is empty afterwards.
  std::vector<CByteRun> Merge(std::int64_t fileSize);

 private:
  std::vector<CByteRun> writes_;
  std::int64_t end_ = 0;
  // The last write was handed over whole: the next one starts a write of its own.
  bool sealed_ = false;
};

// Three bytes kept together, as WriteTriples writes them.
struct CByteTriple {
  std::uint8_t bytes[3];

  bool operator==(const CByteTriple&) const = default;
};

// How a file is opened. The mode texts the callers pass ("r", "w", "r+S",
// "w+S", "wSc") are parsed into this; the letters are never handed to a C
// library, whose meaning for them differs.
struct CFileOpenMode {
  enum class Access {
    kRead,       // "r": existing file, read only
    kWrite,      // "w": create or truncate, write only
    kReadWrite,  // "r+": existing file, read and write
    kWriteRead,  // "w+": create or truncate, read and write
  };
  Access access = Access::kRead;
  bool sequential = false;     // "S": mostly sequential access
  bool commitOnFlush = false;  // "c": Flush also commits the data to the device

  bool CanWrite() const { return access != Access::kRead; }
  bool Truncates() const { return access == Access::kWrite || access == Access::kWriteRead; }

  // "r", "w", "r+" or "w+", then any of "b" (always binary), "S"/"R" (access
  // pattern hints), "c"/"n" (commit or not on flush), "N" and "T" (no
  // meaning here). Anything else, "a", "t" and "x" included, is refused.
  static std::optional<CFileOpenMode> Parse(std::string_view mode);
};

// Share flags of OpenShared. Denying writes (or reads and writes) keeps every
// other writable CFileStream off the file while it is open, in this process
// and in others (an advisory lock between our own programs).
inline constexpr int kShareDenyReadWrite = 0x10;
inline constexpr int kShareDenyWrite = 0x20;
inline constexpr int kShareDenyRead = 0x30;
inline constexpr int kShareDenyNone = 0x40;

class CFileStream {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  CFileStream() = default;
  ~CFileStream();
  CFileStream(const CFileStream&) = delete;
  CFileStream& operator=(const CFileStream&) = delete;
  CFileStream(CFileStream&& other) noexcept;
  CFileStream& operator=(CFileStream&& other) noexcept;

  // False at once for an empty path or a mode text that does not parse. A
  // failed open keeps the stream that was open before; a successful one
  // closes it first. Directories are refused. Writable opens are refused
  // while another stream holds the file with a deny-write share flag, and
  // truncation happens only after that check.
  bool Open(const std::string& path, std::string_view mode);
  bool Open(const std::string& path, const CFileOpenMode& mode);
  // As Open, with a share flag (kShareDeny...). Differs also in that a size
  // that cannot be queried at open counts as 0 instead of being measured.
  bool OpenShared(const std::string& path, std::string_view mode, int shareFlag);

  // Writes what is buffered and closes. False when any write, flush or the
  // close itself failed since the open. Closing a closed stream only clears.
  bool Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The descriptor, for writing past the stream's buffer; -1 when closed.
  int GetDescriptor() const { return fd_; }

  // A new stream on a duplicate of this one's descriptor: the same file
  // whatever has since become of its path, with the same path, identity and
  // size as measured here, at position 0 and with nothing buffered. Reads
  // of the two never disturb each other. A closed stream (errno set) when
  // this one is closed or no descriptor is left.
  CFileStream Duplicate() const;
  // The file's status now, read on the descriptor; size -1 when closed or
  // when it cannot be read.
  CFileVersion GetVersion() const;

  // Reads bytes.size() bytes; the string is cut to the count read.
  std::size_t Read(std::string& bytes);
  std::size_t Read(void* destination, std::size_t count);
  // Little-endian values read into a zeroed destination: at the end of the
  // file the bytes read are kept and the rest are zero. True only when all
  // bytes were read.
  bool ReadUInt8(std::uint8_t& value);
  bool ReadUInt16(std::uint16_t& value);
  bool ReadUInt32(std::uint32_t& value);

  // Writes at the kept position and advances it by the count accepted.
  std::size_t Write(const void* data, std::size_t count);
  std::size_t Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Writes `bytes` as Write does; a write capture takes the string itself
  // instead of a copy, which is what a record made whole in memory wants.
  std::size_t WriteOwned(std::string&& bytes);
  // Little-endian values; true when every byte was accepted.
  bool WriteUInt8(std::uint8_t value);
  bool WriteUInt16(std::uint16_t value);
  bool WriteUInt32(std::uint32_t value);

  // Copies up to `count` bytes from `source`, at its position, to this
  // stream at its position, advancing both by the count copied. The kernel
  // copies where it can, so the bytes never pass through this process;
  // otherwise they move through a buffer of `blockSize` bytes. A count short
  // of `count` means the source ended or a transfer failed (HasFailed tells
  // which stream failed).
  std::size_t CopyFrom(CFileStream& source, std::size_t count, std::size_t blockSize);

  // Writes every element of `triples` (3 bytes each, such as pixels) in
  // order; false for an empty vector, a closed stream, or when not every
  // byte was taken.
  template <typename Triple>
    requires(sizeof(Triple) == 3 && std::is_trivially_copyable_v<Triple>)
  bool WriteTriples(const std::vector<Triple>& triples) {
    if (triples.empty() || !IsOpen()) return false;
    const std::size_t bytes = triples.size() * 3;
    return Write(triples.data(), bytes) == bytes;
  }

  // Absolute move. True only when the position changed: false when closed,
  // when already there, or for a negative offset.
  bool SetPosition(std::int64_t offset);
  bool Skip(std::int64_t delta);
  // Steps over a pad byte position; writes nothing.
  void AlignToEven();
  // Moves to the end of the file; the cached size is left alone.
  bool SeekToEnd();
  std::int64_t GetPosition() const { return position_; }

  // Writes what is buffered (and commits it with mode "c"). False when closed
  // or when any write has failed since the open.
  bool Flush();
  // Writes what is buffered and commits the file to its device.
  bool Sync();

  // The size in bytes, measured again after writes; from the path when closed.
  std::int64_t GetSize();
  std::string GetPath() const { return path_; }
  // Names the open file `path` from here on: one opened through a held
  // folder is known by the name the user gave it.
  void SetPath(std::string path) { path_ = std::move(path); }
  const CFileIdentity& GetIdentity() const { return identity_; }

  // Switches the 4096-byte buffer on or off; pending writes are written first.
  void SetBuffered(bool buffered);
  bool IsBuffered() const { return buffered_; }

  // Asked before any bytes reach the file, with the offset and count about
  // to be written; a false answer fails that write (EPERM) as a device
  // error would. Lets a caller confine the writes to what it prepared for.
  using WriteGuard = std::function<bool(std::int64_t offset, std::size_t count)>;
  void SetWriteGuard(WriteGuard guard) { writeGuard_ = std::move(guard); }
  // While a capture is set, the writes go into it instead of the file, and
  // the size and the end of the file count them; reads still see the file
  // as it is. Pending writes reach where they were meant before the switch.
  // The capture must outlive its use here.
  void SetWriteCapture(CWriteCapture* capture);

  // A read or write failed (end of file is not a failure).
  bool HasFailed() const { return readFailed_ || writeFailed_; }
  bool HasWriteFailed() const { return writeFailed_; }
  // errno of the first failure, 0 when none.
  int GetErrorNumber() const { return errorNumber_; }

 private:
  bool OpenWith(const std::string& path, const CFileOpenMode& mode, int shareFlag, bool measureWhenUnknown);
  void Swap(CFileStream& other) noexcept;
  void Reset();
  bool FlushPending();
  std::size_t ReadAt(void* destination, std::size_t count, std::int64_t offset);
  std::size_t WriteAt(const void* data, std::size_t count, std::int64_t offset);
  void NoteReadError(int error);
  void NoteWriteError(int error);

  int fd_ = -1;
  std::string path_;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  bool sizeStale_ = false;
  bool commitOnFlush_ = false;
  bool buffered_ = true;
  CFileIdentity identity_;

  // One buffer, holding either bytes read ahead or writes not yet made.
  std::vector<char> buffer_;
  std::int64_t readStart_ = 0;
  std::size_t readLength_ = 0;
  std::int64_t writeStart_ = 0;
  std::size_t writeLength_ = 0;

  bool readFailed_ = false;
  bool writeFailed_ = false;
  int errorNumber_ = 0;
  WriteGuard writeGuard_;
  CWriteCapture* capture_ = nullptr;
};

}  // namespace WideUse
