/*
 * Maps the user's locale environment variables to a numeric language identifier, where only "ja"
 * locales count as Japanese.
 */
#include "platform/user_language.h"

#include <cstdlib>

namespace Platform {

int LanguageIdFromLocaleName(std::string_view locale) {
  // "ja", "ja_JP" and "ja.UTF-8" match; "jam" does not.
  bool japanese = locale.size() >= 2 && locale.substr(0, 2) == "ja" &&
                  (locale.size() == 2 || locale[2] == '_' || locale[2] == '.' || locale[2] == '@');
  return japanese ? kLanguageIdJapanese : kLanguageIdEnglish;
}

int GetUserDefaultLangID() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return LanguageIdFromLocaleName(value);
  }
  return kLanguageIdEnglish;
}

}  // namespace Platform
