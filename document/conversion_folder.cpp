#include "document/conversion_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <regex>

#include "foundation/paths.h"

namespace {

// Whether a file (not a folder) has this name; a dangling link counts as one.
bool IsFileName(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

CConversionFolder::CConversionFolder(std::string parentFolder) : m_parent(WideUse::AddBackslash(parentFolder)) {}

CConversionFolder& CConversionFolder::GetInstance() {
  static CConversionFolder* instance = [] {
    const std::string temp = WideUse::GetTempFolder();
    return new CConversionFolder(temp.empty() ? std::string() : temp + kFolderName);
  }();
  return *instance;
}

std::string CConversionFolder::GetFolder() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_folder.empty()) return m_folder;
  if (m_parent.empty() || !WideUse::CreateFolder(m_parent)) return {};
  // No sweep may see the new folder before it is held.
  WideUse::CFileInUse creating;
  creating.HoldToCreate(m_parent);
  std::string pattern = m_parent + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  m_inUse.Hold(pattern);
  m_folder = pattern + "/";
  return m_folder;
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

std::string MakeConvertedCopyPath(const std::string& folder, const std::string& sourcePath) {
  const WideUse::CSplitPath split(sourcePath);
  const std::string first = folder + "!" + split.GetFileName();
  if (!IsFileName(first)) return first;
  for (unsigned n = 1;; ++n) {
    std::string candidate = folder + "!" + split.GetFileTitle() + "_" + std::to_string(n) + ".wav";
    if (!IsFileName(candidate)) return candidate;
  }
}
