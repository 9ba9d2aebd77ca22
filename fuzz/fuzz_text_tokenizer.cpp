#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/text_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WideUse::CTextTokenizer tokenizer;
  tokenizer.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  size_t total = 0;
  for (const auto& row : tokenizer.GetRows())
    for (const auto& field : row) total += field.size();
  // Fields are cut from the text and escapes never lengthen it.
  if (total > size) __builtin_trap();
  return 0;
}
