#include "document/conversion_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <system_error>

#include "foundation/paths.h"
#include "foundation/temp_folder.h"

namespace {

// Whether a file (not a folder) has this name; a dangling link counts as one.
bool IsFileName(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  return ::lstat(path.c_str(), &info) == 0;
}

// `folder` and why it could not be made, from errno.
std::string DescribeFolderFailure(const std::string& folder) {
  // A folder found but not ours leaves errno as it was.
  const int error = errno != 0 ? errno : EACCES;
  return folder + ": " + std::generic_category().message(error);
}

// Makes the folder tree `folder`, part by part from the root. "" when it
// stands; else the first part of its path that is no folder, or that
// cannot be made, and the reason.
std::string MakeFolderTree(const std::string& folder) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = folder.find('/', end + 1);
    const std::string part = folder.substr(0, end);
    if (part.empty() || part == "/") continue;
    struct stat info {};
    if (::stat(part.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      errno = ENOTDIR;
    } else if (errno == ENOENT) {
      // Another process making the same part first is no failure.
      if (::mkdir(part.c_str(), 0777) == 0 || errno == EEXIST) continue;
    }
    return DescribeFolderFailure(part);
  }
  return {};
}

}  // namespace

CConversionFolder::CConversionFolder(std::string parentFolder) : m_parent(WideUse::AddBackslash(parentFolder)) {}

namespace {

std::string UnderTempFolder() {
  const std::string temp = WideUse::GetTempFolder();
  return temp.empty() ? std::string() : WideUse::AddBackslash(temp + CConversionFolder::kFolderName);
}

}  // namespace

CConversionFolder& CConversionFolder::GetInstance() {
  static CConversionFolder* instance = [] {
    auto* made = new CConversionFolder(UnderTempFolder());
    made->m_followsTempFolder = true;
    return made;
  }();
  return *instance;
}

std::string CConversionFolder::GetFolder() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_folder.empty()) return m_folder;
  m_failure.clear();
  if (m_followsTempFolder) m_parent = UnderTempFolder();
  errno = 0;
  if (m_parent.empty()) {
    // The temporary folder itself could not be made: asking again says why.
    if (WideUse::GetTempFolder().empty()) {
      const char* tmpdir = std::getenv("TMPDIR");
      m_failure = DescribeFolderFailure(std::string("TMPDIR=") + (tmpdir ? tmpdir : ""));
    }
    if (m_failure.empty()) m_failure = DescribeFolderFailure(kFolderName);
    return {};
  }
  m_failure = MakeFolderTree(m_parent);
  if (!m_failure.empty()) return {};
  // No sweep may see the new folder before it is held.
  WideUse::CFileInUse creating;
  creating.HoldToCreate(m_parent);
  std::string pattern = m_parent + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    m_failure = DescribeFolderFailure(m_parent);
    return {};
  }
  m_inUse.Hold(pattern);
  m_folder = pattern + "/";
  return m_folder;
}

std::string CConversionFolder::GetFailure() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failure;
}

void CConversionFolder::Delete() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_folder.empty()) return;
  WideUse::DeleteFolderTree(m_folder, false);
  m_inUse.Release();
  m_folder.clear();
  // Only an empty folder goes: other instances' folders stay.
  ::rmdir(WideUse::RemoveBackslash(m_parent).c_str());
}

bool CConversionFolder::IsInstanceFolderName(const std::string& name) {
  static const std::regex pattern(R"(\d+-[A-Za-z0-9]{6})");
  return std::regex_match(name, pattern);
}

int RemoveLeftConversionFolders(const std::string& tempFolder) {
  if (tempFolder.empty()) return 0;
  return WideUse::RemoveStaleFolders(WideUse::AddBackslash(tempFolder) + CConversionFolder::kFolderName,
                                     CConversionFolder::IsInstanceFolderName);
}

std::string MakeConvertedCopyPath(const std::string& folder, const std::string& sourcePath) {
  const WideUse::CSplitPath split(sourcePath);
  const std::string first = folder + "!" + split.GetFileName();
  if (!IsFileName(first)) return first;
  for (unsigned n = 1;; ++n) {
    std::string candidate = folder + "!" + split.GetFileTitle() + "_" + std::to_string(n) + ".wav";
    if (!IsFileName(candidate)) return candidate;
  }
}
