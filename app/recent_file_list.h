#pragma once
// The list of the most recently opened files, newest first, kept in the
// profile under "Recent File List" as "File1" to "File<n>".

#include <string>
#include <vector>

#include "platform/profile.h"

class CRecentFileList {
 public:
  static constexpr const char* kSection = "Recent File List";

  explicit CRecentFileList(std::size_t size) : m_size(size) {}

  // Puts the absolute form of path first; an entry of the same path moves
  // there, and the oldest entry beyond the list's size goes.
  void Add(const std::string& path);
  void Remove(std::size_t index);
  std::size_t GetCount() const { return m_entries.size(); }
  std::size_t GetSize() const { return m_size; }
  const std::string& GetAt(std::size_t index) const { return m_entries.at(index); }
  const std::vector<std::string>& GetEntries() const { return m_entries; }

  // Replaces the list by the profile's entries (empty ones skipped).
  void ReadList(Platform::ProfileStore& profile);
  // Writes every slot; the slots beyond the list are written empty.
  void WriteList(Platform::ProfileStore& profile) const;

 private:
  std::size_t m_size;
  std::vector<std::string> m_entries;
};
