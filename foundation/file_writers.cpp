#include "foundation/file_writers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace WideUse {

CFileWriters WritersOf(const struct stat& info) { return {info.st_uid, info.st_gid, info.st_mode & 07777u}; }

bool IsGroupMember(unsigned uid, unsigned gid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  if (found->pw_gid == gid) return true;
  std::vector<gid_t> groups(64);
  for (int attempt = 0; attempt < 4; ++attempt) {
    int count = static_cast<int>(groups.size());
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return std::find(groups.begin(), groups.end(), static_cast<gid_t>(gid)) != groups.end();
    }
    // Too small: count says how many there are.
    groups.resize(static_cast<std::size_t>(std::max(count, static_cast<int>(groups.size()) * 2)));
  }
  return false;
}

bool MayWrite(unsigned uid, const CFileWriters& file, const GroupMembership& isMember) {
  if (uid == 0) return true;
  if (uid == file.owner) return (file.mode & S_IWUSR) != 0;
  if ((file.mode & S_IWGRP) != 0 && isMember(uid, file.group)) return true;
  return (file.mode & S_IWOTH) != 0;
}

SpeakerFault JudgeSpeaker(const CFileWriters& file, const CFileWriters& recording, unsigned user,
                          const GroupMembership& isMember) {
  // Its owner may always write it, whatever its mode says.
  if (file.owner != 0 && file.owner != user && !MayWrite(file.owner, recording, isMember)) return SpeakerFault::kOwner;
  // Everyone may write it only when everyone may write the recording; its
  // group only when that is the recording's and may write it (whose other
  // members the recording's mode cannot vouch for).
  const bool othersWriteRecording = (recording.mode & S_IWOTH) != 0;
  if ((file.mode & S_IWOTH) != 0 && !othersWriteRecording) return SpeakerFault::kWritable;
  if ((file.mode & S_IWGRP) != 0 && !othersWriteRecording &&
      !(file.group == recording.group && (recording.mode & S_IWGRP) != 0)) {
    return SpeakerFault::kWritable;
  }
  return SpeakerFault::kNone;
}

CSpeaker JudgeSpeakerAt(const std::string& path, const CFileWriters& recording, unsigned user,
                        const GroupMembership& isMember) {
  CSpeaker speaker;
  speaker.path = path;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    speaker.error = errno;
    return speaker;
  }
  speaker.owner = info.st_uid;
  // Every link on the way is judged, then the file it ends at.
  std::string at = path;
  for (int hop = 0; S_ISLNK(info.st_mode); ++hop) {
    // A link is changed only by whoever owns it (or may replace it in its
    // folder); its mode means nothing.
    speaker.fault = JudgeSpeaker({info.st_uid, info.st_gid, 0}, recording, user, isMember);
    if (speaker.fault != SpeakerFault::kNone) return speaker;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
    if (hop >= 40 || length < 0) {
      speaker.error = hop >= 40 ? ELOOP : errno;
      return speaker;
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.empty() || target[0] != '/') {
      const std::size_t slash = at.rfind('/');
      target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
    }
    at = target;
    if (::lstat(at.c_str(), &info) != 0) {
      speaker.error = errno;
      return speaker;
    }
    speaker.path = at;
    speaker.owner = info.st_uid;
  }
  speaker.device = info.st_dev;
  speaker.inode = info.st_ino;
  speaker.fault = JudgeSpeaker(WritersOf(info), recording, user, isMember);
  return speaker;
}

}  // namespace WideUse
