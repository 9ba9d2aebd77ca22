/*
 * Opens a recording's file and keeps what is read of it, so that every journal of its folder is
 * judged against the same bytes. Take records the identity from fstat on the given descriptor,
 * then clears what was kept. View wraps the descriptor's reads with a store keyed by offset and
 * count. ProveItsSamples works out the samples the file declares, and their fingerprint, at most
 * once until Forget. Forget must follow any write to the file, so that its length, reads and
 * samples are read again.
 */
#include "wavefile/journal/journal_recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/paths.h"
#include "wavefile/journal/hidden_files.h"

namespace RiffWave {
namespace {

// Reads of the file up to this long are kept while its folder's journals
// are judged.
constexpr std::size_t kKeptRead = 1 << 16;

}  // namespace

bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

int OpenWritableOrReadOnly(const std::string& path, int flags, int& writeError) {
  writeError = 0;
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | flags);
  // Falls back to read-only only for permission or read-only errors; any other failure returns -1
  // with writeError left 0.
  if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM && errno != ETXTBSY)) return fd;
  writeError = errno;
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
}

bool CRecording::Take(const std::string& path, int fd, int writeError, unsigned user) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  path_ = path;
  name_ = WideUse::CSplitPath(path).GetFileName();
  folder_ = FolderOf(path);
  fd_ = fd;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  access_ = WideUse::AccessOf(fd, info);
  user_ = user;
  writeError_ = writeError;
  Forget();
  return true;
}

CFileView CRecording::View() const {
  if (length_ < 0) {
    struct stat info {};
    // A failed fstat gives length 0, kept until Forget.
    length_ = ::fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
  }
  const CFileView file = ViewOfDescriptor(fd_, length_);
  // The view captures this, so it must not outlive the recording.
  return {file.length, [this, direct = file.read](std::int64_t offset, std::size_t count, std::string& out) {
            // Longer reads bypass the store, and a failed read is never stored.
            if (count > kKeptRead) return direct(offset, count, out);
            const auto key = std::make_pair(offset, count);
            if (const auto kept = reads_.find(key); kept != reads_.end()) {
              out = kept->second;
              return true;
            }
            if (!direct(offset, count, out)) return false;
            reads_.emplace(key, out);
            return true;
          }};
}

void CRecording::Forget() const {
  reads_.clear();
  declared_.reset();
  length_ = -1;
}

std::optional<JournalProof> CRecording::ProveItsSamples(const CSamplesRecord& samples) const {
  const CFileView file = View();
  if (!declared_) {
    CSamplesRecord found;
    // A start of -1 marks the samples as not found; a fingerprint is taken only when they lie
    // wholly inside the file.
    found.start = -1;
    if (FindSamples(file.read, file.length, found) && found.start >= 0 && found.End() <= file.length) {
      found.fingerprint = FingerprintSamples(file.read, found.start, found.size);
    }
    declared_ = found;
  }
  // Same start and size as declared: the stored fingerprints decide; otherwise ProveSamples reads
  // the file.
  if (declared_->fingerprint != 0 && samples.start == declared_->start && samples.size == declared_->size) {
    return samples.fingerprint == declared_->fingerprint ? std::nullopt : std::optional(JournalProof::kOtherSamples);
  }
  return ProveSamples(samples, file);
}

bool CRecording::IsAt(const std::string& name) const {
  if (!IsPlainName(name)) return false;
  struct stat there {}, self {};
  // lstat keeps a symlink at the name from matching; a hard link shares device and inode.
  return ::lstat((WideUse::AddBackslash(folder_) + name).c_str(), &there) == 0 && ::fstat(fd_, &self) == 0 &&
         there.st_dev == self.st_dev && there.st_ino == self.st_ino;
}

}  // namespace RiffWave
