/*
 * Names the hidden files a save leaves beside its target, and removes leftover partial files.
 * HiddenStem builds ".<name>." with the name cut to kMaxNameInHiddenFile. IsPartialSaveName
 * matches that stem, then digits (an optional leading '-'), then ".part". Both sweeps pass it as a
 * predicate to WideUse::RemoveStaleFiles and return its count.
 */
#include "wavefile/journal/hidden_files.h"

#include <algorithm>
#include <cstring>

#include "foundation/paths.h"
#include "foundation/stale_file.h"

namespace RiffWave {
namespace {

constexpr char kPartSuffix[] = ".part";

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::string folder = WideUse::CSplitPath(path).GetFolder();
  return folder.empty() ? "./" : folder;
}

std::string HiddenStem(const std::string& target) {
  return "." + WideUse::CSplitPath(target).GetFileName().substr(0, kMaxNameInHiddenFile) + ".";
}

bool IsPartialSaveName(const std::string& name, const std::string& targetName) {
  const std::string stem = HiddenStem(targetName);
  const std::size_t suffix = std::strlen(kPartSuffix);
  // The "<=" check requires at least one character between the stem and ".part". A lone "-" there
  // passes this check but fails the empty check after the sign is erased.
  if (name.size() <= stem.size() + suffix || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - suffix, suffix, kPartSuffix) != 0) {
    return false;
  }
  std::string number = name.substr(stem.size(), name.size() - stem.size() - suffix);
  if (!number.empty() && number[0] == '-') number.erase(0, 1);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int RemoveInterruptedReplacements(const std::string& path) {
  const std::string targetName = WideUse::CSplitPath(path).GetFileName();
  return WideUse::RemoveStaleFiles(FolderOf(path),
                                   [&targetName](const std::string& name) { return IsPartialSaveName(name, targetName); });
}

int RemoveAbandonedRecordingParts(const std::string& folder) {
  return WideUse::RemoveStaleFiles(
      folder.empty() ? "./" : folder,
      [](const std::string& name) {
        if (name.empty() || name[0] != '.') return false;
        // ".<name>.wav." then the number and ".part": the stem is that of
        // the name the part would take.
        const std::size_t stem = WideUse::MakeLowerString(name).rfind(".wav.");
        return stem != std::string::npos &&
               IsPartialSaveName(name, name.substr(1, stem + std::strlen(".wav") - 1));
      },
      kFreshPartSeconds);
}

}  // namespace RiffWave
