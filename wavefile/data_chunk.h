#pragma once
// A byte region of a file, read through a read-only stream of its own: the
// sample data of a recording, the body of an embedded file. Reads never
// leave the region. A copy reads through a duplicate of the descriptor the
// region was opened with, so every copy reads the very file that was opened,
// whatever has since become of its path (deleted, renamed, replaced).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wavefile/chunk_base.h"
#include "wavefile/file_stream.h"

namespace Wave {
class CRawWavePacket2;
}

namespace RiffWave {

// The head's size is the region's length in bytes; the region is
// [region start, region start + size).
class CDataChunk : public CChunkBase {
 public:
  static constexpr std::size_t kCopyBlockSize = 4096;

  CDataChunk() = default;
  // Duplicates the source's descriptor, with the same region start and head.
  // Raises RiffWaveError 1 when no descriptor is left. A closed source gives
  // a closed copy.
  CDataChunk(const CDataChunk& other);
  CDataChunk& operator=(const CDataChunk& other);
  // Takes over the other's open stream; the other is left closed.
  CDataChunk(CDataChunk&& other) noexcept;
  CDataChunk& operator=(CDataChunk&& other) noexcept;
  ~CDataChunk() = default;

  // Opens `path` read-only and unbuffered and records the region start; the
  // head is not changed. On failure the region is closed and RiffWaveError 1
  // is raised.
  void Open(const std::string& path, std::int64_t regionStart);
  // The same on a duplicate of `source`'s descriptor: the file `source`
  // reads, never whatever its path names by now.
  void Open(const WideUse::CFileStream& source, std::int64_t regionStart);
  void Close();
  bool IsOpen() const { return stream_.IsOpen(); }
  // The path of the open stream; empty when closed.
  std::string GetPath() const { return stream_.GetPath(); }
  std::int64_t GetRegionStart() const { return regionStart_; }
  const WideUse::CFileIdentity& GetIdentity() const { return stream_.GetIdentity(); }
  // A read from the file failed (a short read at the end of the file is not
  // a failure).
  bool HasReadFailed() const { return stream_.HasFailed(); }
  // The file was written or cut since the region was opened (by another
  // program: we never write a file a region reads). False when closed.
  bool HasSourceChanged() const { return stream_.IsOpen() && stream_.GetVersion() != openedVersion_; }
  // The file as it is now counts as the one the region was opened on: a
  // save of ours changed it, and no other program.
  void AdoptSourceVersion() { openedVersion_ = stream_.GetVersion(); }
  // The file now holds fewer of the region's bytes than it did when the
  // region was opened: cut short by another program, so the region can no
  // longer be copied whole. False when closed.
  bool HasSourceShrunk() const;

  // Moves a read position that lies outside the region to its nearer end.
  void ClampPosition();
  // Moves to `offset` within the region, held to [0, size]; returns the
  // resulting offset (0 when closed).
  std::int64_t Seek(std::int64_t offset);
  // The read position within the region (0 when closed).
  std::int64_t GetOffset() const;

  // Reads up to `count` bytes but never past the region's end; the vector is
  // resized to the count read, which is returned.
  std::size_t Read(std::vector<std::uint8_t>& bytes, std::size_t count);
  std::size_t Read(void* destination, std::size_t count);
  // The same into a packet, whose byte count becomes the count read (its
  // bytes per frame and channels are left as they are). 0 when nothing is
  // left or the packet could not grow.
  std::size_t ReadRaw(Wave::CRawWavePacket2& packet, std::size_t count);
  // Copies the whole region into `path` (created or truncated). False when
  // the file cannot be opened or written, or a read fails.
  bool SaveToFile(const std::string& path);
  // Bytes a copy of the whole region transfers: its length, cut to what the
  // file held when the region was opened (a cut recording declares more than
  // it holds); 0 when closed.
  std::uint32_t GetCopyLength() const;
  // Cuts the head's size to the bytes the file holds past the region start
  // (GetCopyLength), once, as the file is read: a size read from a file is
  // outside input, and every reader of the samples would otherwise pay for
  // frames no file holds. What was declared stays for GetDeclaredSize.
  void CutToFile();
  // The size the file declared for the region; the size itself when it was
  // never cut.
  std::uint32_t GetDeclaredSize() const { return std::max(declaredSize_, size); }
  // Appends exactly GetCopyLength bytes of the region to `out`, read in
  // blocks of `blockSize`. Raises CSaveFailure when a read comes back short
  // or fails (the file shrank or the device failed) or a write fails, so
  // that no shorter copy passes for a whole one.
  void CopyTo(WideUse::CFileStream& out, std::size_t blockSize = kCopyBlockSize);

  // Head, region start and source path.
  bool operator==(const CDataChunk& other) const;

 private:
  std::size_t BytesLeft(std::size_t wanted);

  void Adopt(WideUse::CFileStream stream, std::int64_t regionStart);

  WideUse::CFileStream stream_;
  std::int64_t regionStart_ = 0;
  WideUse::CFileVersion openedVersion_;
  std::uint32_t declaredSize_ = 0;
};

}  // namespace RiffWave
