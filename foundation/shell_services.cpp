/*
 * Reads the program's language choice from the profile and loads the Japanese language table only
 * when Japanese is chosen. It also keeps one process-wide wave-cache folder provider behind a
 * mutex; readers copy the provider's pointer under the lock and ask it for the folder after
 * releasing the lock.
 */
#include "foundation/shell_services.h"

#include <mutex>

#include "foundation/profile_value.h"
#include "foundation/string_table.h"
#include "platform/user_language.h"

namespace WideUse {

int GetChosenLanguageId() {
  return CProfileValue<int>("Option", "UserDefaultLangID", Platform::GetUserDefaultLangID()).Get();
}

bool IsJapaneseLanguageChosen() {
  return CProfileValue<int>("Option", "UserDefaultLangID", Platform::GetUserDefaultLangID()) ==
         Platform::kLanguageIdJapanese;
}

bool LoadChosenLanguage(const std::string& programFolder) {
  if (!IsJapaneseLanguageChosen()) return false;
  return CStringTable::GetInstance().LoadFile(programFolder + "String.jpn", false);
}

namespace {
std::mutex g_providerMutex;
std::shared_ptr<const IWaveCacheFolderProvider> g_provider;
}  // namespace

void SetWaveCacheFolderProvider(std::shared_ptr<const IWaveCacheFolderProvider> provider) {
  std::lock_guard<std::mutex> lock(g_providerMutex);
  g_provider = std::move(provider);
}

std::string GetWaveCacheFolderPath() {
  std::shared_ptr<const IWaveCacheFolderProvider> provider;
  {
    std::lock_guard<std::mutex> lock(g_providerMutex);
    // The copy keeps this provider alive even if another thread replaces it, and the lock is not
    // held while the provider answers.
    provider = g_provider;
  }
  return provider ? provider->GetWaveCacheFolderPath() : std::string();
}

}  // namespace WideUse
