#pragma once
// Text encodings and locale-independent numbers.
//
// Inside the program text is UTF-8. Text the file formats store (labels, notes,
// label files, language and layout files) keeps its CP932 bytes and is decoded
// only where it meets the user interface. Decoding is for display: the stored
// bytes are never rebuilt from the decoded text.
//
// Numbers in files are read and written as in the "C" locale whatever locale
// the process runs in (Qt sets it from the environment).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// CP932 bytes to UTF-8. An invalid or truncated sequence becomes U+FFFD and
// decoding continues with the next byte. Returns false in *exact when
// anything was replaced.
std::string Cp932ToUtf8(std::string_view cp932, bool* exact = nullptr);

// UTF-8 to CP932. Characters CP932 cannot hold (and invalid UTF-8) become '?'.
// Returns false in *exact when anything was replaced.
std::string Utf8ToCp932(std::string_view utf8, bool* exact = nullptr);

// The characters of the UTF-8 text that CP932 cannot hold, as UTF-8, one
// entry per occurrence, in order; an invalid byte counts as one.
std::vector<std::string> FindCharactersCp932CannotHold(std::string_view utf8);

// Whether the bytes are well-formed UTF-8: no stray continuation byte, no
// cut sequence, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences become U+FFFD; lone surrogates in
// UTF-16 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// atoi in the "C" locale: leading white space, an optional sign, digits; stops
// at the first other character; 0 when there are no digits. Out-of-range
// values saturate at the int limits instead of being undefined.
int AtoiC(std::string_view text);
// atof in the "C" locale (strtod grammar: decimal, hexadecimal, inf, nan).
double AtofC(std::string_view text);
// Strict whole-text parse for numbers read from files: no white space, no
// trailing characters, overflow is an error (nullopt).
std::optional<std::int64_t> ParseInt64(std::string_view text);
// Strict whole-text parse of a finite decimal number as the "C" locale
// writes it (an optional sign, digits with a point, an exponent): no white
// space, no trailing characters, no infinity or NaN (nullopt).
std::optional<double> ParseDouble(std::string_view text);
// Strict hexadecimal parse (no "0x" prefix); nullopt on anything else.
std::optional<std::uint64_t> ParseHex64(std::string_view text);

// printf in the "C" locale (%f, %g, %x and the rest as glibc prints them).
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Platform
