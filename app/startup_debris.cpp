#include "app/startup_debris.h"

#include <regex>

#include "audio/wave_overview.h"
#include "document/conversion_folder.h"
#include "foundation/paths.h"
#include "foundation/stale_file.h"
#include "foundation/temp_folder.h"

namespace StartupDebris {

namespace {

// The numbers CreateTempFile puts in names: a signed 32-bit decimal.
const char* const kNumber = R"(-?\d{1,10})";

// Another instance may have made or renamed one of these files a moment ago
// and not yet locked it; a minute is far longer than that gap.
constexpr int kMinimumAgeSeconds = 60;

}  // namespace

bool IsWorkingCopyName(const std::string& name) {
  static const std::regex pattern(std::string(R"(\.?VADEdit)") + kNumber + R"(\.wav(\.)" + kNumber + R"(\.part)?)");
  if (!std::regex_match(name, pattern)) return false;
  // The hidden form, and only it, starts with a dot and ends in ".part".
  return (name.front() == '.') == (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0);
}

bool IsPartialSpectrogramCacheName(const std::string& name) {
  static const std::regex pattern(std::string(R"(.+_\d+\.svc\.)") + kNumber + R"(\.part)");
  // The name earlier versions built under.
  static const std::regex earlier(std::string(R"(.+_\d+-)") + kNumber + R"(\.svc)");
  return std::regex_match(name, pattern) || std::regex_match(name, earlier);
}

bool IsPartialWaveCacheName(const std::string& name) {
  static const std::string suffix = std::string(".wvc") + Wave::CWaveOverviewWriter::kPartSuffix;
  return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int RemoveDebris(const std::string& tempFolder, const std::string& waveCacheFolder,
                 const std::string& spectrogramCacheFolder) {
  int removed = WideUse::RemoveLeftStandInFolders();
  if (!tempFolder.empty()) {
    removed += WideUse::RemoveStaleFiles(tempFolder, IsWorkingCopyName, kMinimumAgeSeconds);
    removed += RemoveLeftConversionFolders(tempFolder);
  }
  if (!waveCacheFolder.empty()) removed += WideUse::RemoveStaleFiles(waveCacheFolder, IsPartialWaveCacheName, kMinimumAgeSeconds);
  if (!spectrogramCacheFolder.empty())
    removed += WideUse::RemoveStaleFiles(spectrogramCacheFolder, IsPartialSpectrogramCacheName,
                                         kMinimumAgeSeconds);
  return removed;
}

}  // namespace StartupDebris
