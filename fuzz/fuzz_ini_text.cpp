/*
 * Feeds arbitrary bytes to the INI text parser, sends every key of every section through each
 * getter, and traps when an invariant breaks. The checks are that a key's last item can be read
 * and the one past it cannot, that section text totals at most twice the input, and that
 * unescaping never lengthens text.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte picks the parse options, the rest is the text.
  unsigned options = size > 0 ? data[0] : 0;
  std::string_view text = size > 0 ? input.substr(1) : input;

  WideUse::CIniText ini;
  ini.SetUnescapeOnParse(options & 1);
  ini.SetText(text, false);
  ini.SetText(text, options & 2);
  size_t total = 0;
  for (int i = 0; i < ini.GetSectionCount(); ++i) {
    WideUse::CIniSection section = ini.GetSection(i);
    total += ini.GetSectionName(i).size();
    for (const auto& [key, value] : section) {
      total += key.size() + value.size();
      int count = section.GetItemCount(key);
      std::string item;
      // Items of a key are indexed from zero, so with a count of 3, index 2 must be found and
      // index 3 must not.
      if (count > 0 && !section.GetRawItem(key, count - 1, item)) __builtin_trap();
      if (section.GetRawItem(key, count, item)) __builtin_trap();
      section.GetHexValue(key, 0);
      section.GetHexItem(key);
      section.GetIntItem(key, 0, 0);
      section.GetFloatItem(key, 0, 0.f);
      section.GetStringUtf8(key, "", true);
    }
  }
  // Section text is cut from the input (twice when appended) and escapes
  // never lengthen it.
  if (total > 2 * text.size()) __builtin_trap();

  // This runs on the whole input, including the options byte, not only on the parsed text.
  std::string unescaped = WideUse::UnescapeIniText(input);
  if (unescaped.size() > input.size()) __builtin_trap();
  if (WideUse::UnescapeIniTextUtf8(input).size() > input.size()) __builtin_trap();
  return 0;
}
