#pragma once
// Services of the application shell that lower layers reach without knowing
// the shell: the language choice made at start-up and the wave-cache folder.

#include <memory>
#include <string>

namespace WideUse {

// The language of the program's texts: the profile's "Option"/"UserDefaultLangID",
// with the user's language (Platform::GetUserDefaultLangID) as its default.
int GetChosenLanguageId();
// Whether start-up loads the Japanese language file (the id is 1041).
bool IsJapaneseLanguageChosen();
// Loads programFolder (with its trailing '/') + "String.jpn" into the
// language table when Japanese is chosen; the table falls back to the folder
// above. Called once by start-up with the program's folder; true when a file
// was loaded.
bool LoadChosenLanguage(const std::string& programFolder);

// Gives the wave-cache folder (with a trailing '/'). The shell registers one at
// start-up; a cache reads the folder anew at every opening.
class IWaveCacheFolderProvider {
 public:
  virtual ~IWaveCacheFolderProvider() = default;
  // Any thread.
  virtual std::string GetWaveCacheFolderPath() const = 0;
};

// Replaces the provider (null removes it). Any thread.
void SetWaveCacheFolderProvider(std::shared_ptr<const IWaveCacheFolderProvider> provider);
// The provider's folder, as a copy; empty while no provider is registered.
std::string GetWaveCacheFolderPath();

}  // namespace WideUse
