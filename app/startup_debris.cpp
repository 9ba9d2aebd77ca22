#include "app/startup_debris.h"

#include <regex>

#include "document/conversion_folder.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"

namespace StartupDebris {

namespace {

// The numbers CreateTempFile puts in names: a signed 32-bit decimal.
const char* const kNumber = R"(-?\d{1,10})";

}  // namespace

bool IsWorkingCopyName(const std::string& name) {
  static const std::regex pattern(std::string(R"(\.?VADEdit)") + kNumber + R"(\.wav(\.)" + kNumber + R"(\.part)?)");
  if (!std::regex_match(name, pattern)) return false;
  // The hidden form, and only it, starts with a dot and ends in ".part".
  return (name.front() == '.') == (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0);
}

bool IsPartialSpectrogramCacheName(const std::string& name) {
  static const std::regex pattern(std::string(R"(.+_\d+-)") + kNumber + R"(\.svc)");
  return std::regex_match(name, pattern);
}

int RemoveDebris(const std::string& tempFolder, const std::string& spectrogramCacheFolder) {
  int removed = 0;
  if (!tempFolder.empty()) {
    removed += WideUse::RemoveStaleFiles(tempFolder, IsWorkingCopyName);
    removed += WideUse::RemoveStaleFolders(WideUse::AddBackslash(tempFolder) + CConversionFolder::kFolderName,
                                           CConversionFolder::IsInstanceFolderName);
  }
  if (!spectrogramCacheFolder.empty())
    removed += WideUse::RemoveStaleFiles(spectrogramCacheFolder, IsPartialSpectrogramCacheName);
  return removed;
}

}  // namespace StartupDebris
