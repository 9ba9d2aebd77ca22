/*
 * Keeps the recent-file list in memory, newest first and never longer than m_size, and moves it to
 * and from the profile one numbered key at a time: Add and Remove edit the vector, ReadList
 * rebuilds it from the keys and WriteList writes every key back.
 */
#include "app/recent_file_list.h"

#include <algorithm>

#include "foundation/paths.h"

namespace {
// Keys are numbered from one, so index 0 is "File1" and index 3 is "File4".
std::string EntryKey(std::size_t index) { return "File" + std::to_string(index + 1); }
}  // namespace

void CRecentFileList::Add(const std::string& path) {
  if (m_size == 0 || path.empty()) return;
  const std::string full = WideUse::GetFullPath(path);
  // Dropping any earlier copy first keeps each full path in the list at most once.
  std::erase(m_entries, full);
  m_entries.insert(m_entries.begin(), full);
  if (m_entries.size() > m_size) m_entries.resize(m_size);
}

void CRecentFileList::Remove(std::size_t index) {
  if (index < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

void CRecentFileList::ReadList(Platform::ProfileStore& profile) {
  m_entries.clear();
  for (std::size_t i = 0; i < m_size; ++i) {
    std::string entry = profile.GetProfileString(kSection, EntryKey(i), "");
    // A value repeated under two keys is read once, at the earlier key's place.
    if (!entry.empty() && std::find(m_entries.begin(), m_entries.end(), entry) == m_entries.end())
      m_entries.push_back(std::move(entry));
  }
}

void CRecentFileList::WriteList(Platform::ProfileStore& profile) const {
  for (std::size_t i = 0; i < m_size; ++i)
    profile.WriteProfileString(kSection, EntryKey(i), i < m_entries.size() ? m_entries[i] : std::string());
}
