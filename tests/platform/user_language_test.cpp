/*
 * Checks how a language ID is chosen from locale names. The cases show 1041 only when the name
 * starts with a lower-case "ja" followed by nothing, '_', '.' or '@', and 1033 for everything
 * else. GetUserDefaultLangID takes the name from LC_ALL, then LC_MESSAGES, then LANG.
 */
#include "platform/user_language.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

using VadTest::ScopedEnv;

TEST(UserLanguage, JapaneseLocalesGive1041AndOthers1033) {
  struct Case {
    const char* locale;
    int id;
  };
  const Case cases[] = {{"ja_JP.UTF-8", 1041}, {"ja_JP", 1041}, {"ja", 1041},   {"ja.UTF-8", 1041},
                        {"ja@x", 1041},        {"jam", 1033},   {"en_US.UTF-8", 1033}, {"C", 1033},
                        {"", 1033},            {"JA_JP", 1033}, {"de_DE@euro", 1033}};
  // "jam" and "JA_JP" give 1033, so the check needs both the exact case and a boundary after "ja".
  for (const Case& c : cases) EXPECT_EQ(Platform::LanguageIdFromLocaleName(c.locale), c.id) << c.locale;
}

TEST(UserLanguage, MessagesLocaleIsTakenInPosixOrder) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int id;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "en_US.UTF-8", "en_US.UTF-8", 1041},
      {"", "ja_JP.UTF-8", "en_US.UTF-8", 1041},
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", 1033},
      {nullptr, nullptr, "ja_JP.UTF-8", 1041},
      {nullptr, nullptr, nullptr, 1033},
  };
  // In the second case LC_ALL is empty, and LC_MESSAGES decides instead.
  for (const Case& c : cases) {
    ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
    EXPECT_EQ(Platform::GetUserDefaultLangID(), c.id)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
