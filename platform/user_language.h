#pragma once
// The user's language as the numeric language identifiers the settings store:
// 1041 for Japanese, 1033 (English) for everything else.

#include <string_view>

namespace Platform {

constexpr int kLanguageIdJapanese = 1041;
constexpr int kLanguageIdEnglish = 1033;

// From a POSIX locale name ("ja_JP.UTF-8", "C", "de_DE@euro").
int LanguageIdFromLocaleName(std::string_view locale);

// The language of the user's messages locale: the first non-empty of LC_ALL,
// LC_MESSAGES and LANG.
int GetUserDefaultLangID();

}  // namespace Platform
