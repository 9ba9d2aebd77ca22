/*
 * Converts text between CP932, UTF-8 and UTF-16, and reads and writes numbers as the "C" locale
 * does whatever locale the process runs in. CP932 conversions go through one cached iconv
 * descriptor per direction and thread, fed to Convert, which replaces each sequence it cannot
 * convert and reports whether anything was replaced. The UTF-8 check and the UTF-8/UTF-16
 * conversions are done by hand. Number parsing and printing either pass a shared "C" locale_t to
 * the C library or parse the characters directly.
 */
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>
#include <locale.h>
#include <stdexcept>

namespace Platform {
namespace {

// U+FFFD encoded as UTF-8; a bad CP932 sequence decodes to this.
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One conversion descriptor per direction and thread: iconv_t is not
// thread-safe and opening one per call costs more than most conversions.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~IconvHandle() { iconv_close(cd_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  iconv_t Get() {
    // Resetting the shift state on every hand-out means a conversion cut short in an earlier call
    // cannot affect the next one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

// Length of the UTF-8 sequence that starts with lead byte c, 1 for a byte that
// cannot start one.
size_t Utf8SequenceLength(unsigned char c) {
  // Bytes 0x80–0xC1 are continuation bytes or overlong two-byte leads, and 0xF5 and up would
  // encode past U+10FFFF; all of them count as one stray byte.
  if (c < 0xC2) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF5) return 4;
  return 1;
}

// Runs iconv over the whole input; on a byte it cannot convert, appends
// `replacement` and skips `skip(input)` bytes.
template <typename Skip>
std::string Convert(iconv_t cd, std::string_view input, std::string_view replacement, Skip skip,
                    bool* exact) {
  if (exact) *exact = true;
  // ASCII is the same bytes in both: most labels of a million are.
  if (std::all_of(input.begin(), input.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(input);
  }
  std::string out;
  // Room for the usual growth: a two-byte CP932 kanji becomes three UTF-8 bytes.
  out.reserve(input.size() * 3 / 2 + 16);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  char buffer[4096];
  if (exact) *exact = true;
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    // iconv advances in and inLeft past what it converted, so each pass resumes where the last one
    // stopped.
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    // A result other than (size_t)-1 means iconv consumed all remaining input, so the loop ends.
    if (rc != static_cast<size_t>(-1)) continue;
    // E2BIG only means the 4096-byte buffer filled; its contents were already appended, so the
    // loop simply runs again.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a sequence cut off by the end of the input).
    size_t n = std::min(inLeft, skip(static_cast<unsigned char>(*in), inLeft));
    in += n;
    inLeft -= n;
    // Capping the skip at inLeft keeps a truncated final sequence from stepping past the end; one
    // replacement stands for the whole skipped run.
    out.append(replacement);
    if (exact) *exact = false;
    // Clears any shift state the failed sequence left before conversion resumes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

locale_t CLocale() {
  // Created once on first use and shared by every thread afterwards.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// The six characters isspace accepts in the "C" locale: space, and tab through carriage return.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932, bool* exact) {
  // Each thread opens its own handle on its first call; the IconvHandle constructor throws
  // std::runtime_error there if iconv cannot convert between these encodings.
  thread_local IconvHandle cd("UTF-8", "CP932");
  // Skipping a single byte after a bad CP932 byte lets a valid character right after it still
  // decode.
  return Convert(cd.Get(), cp932, kReplacementUtf8, [](unsigned char, size_t) { return size_t{1}; }, exact);
}

std::string Utf8ToCp932(std::string_view utf8, bool* exact) {
  thread_local IconvHandle cd("CP932", "UTF-8");
  // A character CP932 lacks is skipped whole by its UTF-8 length, so a four-byte emoji yields one
  // '?' rather than four.
  return Convert(cd.Get(), utf8, "?",
                 [](unsigned char c, size_t) { return Utf8SequenceLength(c); }, exact);
}

std::vector<std::string> FindCharactersCp932CannotHold(std::string_view utf8) {
  std::vector<std::string> found;
  bool exact = true;
  // The whole text is converted first, so the common case where every character fits costs one
  // pass.
  Utf8ToCp932(utf8, &exact);
  if (exact) return found;
  // Otherwise each sequence is converted alone, stepping by the length its lead byte announces
  // (cut at the end of the text), so a repeated character is reported once per occurrence.
  for (std::size_t at = 0; at < utf8.size();) {
    std::size_t length = std::min(Utf8SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    const std::string_view character = utf8.substr(at, length);
    Utf8ToCp932(character, &exact);
    if (!exact) found.emplace_back(character);
    at += length;
  }
  return found;
}

bool IsValidUtf8(std::string_view text) {
  const auto byte = [&text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char lead = byte(at);
    const std::size_t length = Utf8SequenceLength(lead);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // A stray continuation byte, an invalid lead byte, or a sequence running past the end fails at
    // once.
    if (length == 1 || at + length > text.size()) return false;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // E0 80 80 would encode U+0000 in three bytes; requiring a second byte of at least A0 rejects
    // it. Likewise ED followed by A0 or above would be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (byte(at + 1) < low || byte(at + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((byte(at + k) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  const size_t n = utf8.size();
  auto cont = [&](size_t k) {
    // Checks the bound and the 10xxxxxx pattern, so a sequence cut off at the end takes the U+FFFD
    // path.
    return i + k < n && (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Default for any invalid sequence: len stays 1, so one U+FFFD is emitted and decoding resumes
    // at the next byte.
    char32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c < 0xE0 && cont(1)) {
      cp = ((c & 0x1Fu) << 6) | (utf8[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && cont(1) && cont(2)) {
      char32_t v = ((c & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3F);
      // Values below 0x800 are overlong forms, and D800–DFFF are surrogates that UTF-8 may not
      // encode.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        len = 3;
      }
    } else if (c >= 0xF0 && c < 0xF5 && cont(1) && cont(2) && cont(3)) {
      char32_t v = ((c & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) |
                   ((utf8[i + 2] & 0x3Fu) << 6) | (utf8[i + 3] & 0x3F);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        len = 4;
      }
    }
    // Above the BMP a pair is needed: U+1F600 minus 0x10000 is 0xF600, giving high 0xD800+0x3D =
    // D83D and low 0xDC00+0x200 = DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate followed by a low one is combined, and the low one is consumed; either half
    // on its own becomes U+FFFD, written as three bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

int AtoiC(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at INT_MAX+1 keeps a long digit run from overflowing long long and still lets
    // "-2147483648" negate exactly to INT_MIN; "99999999999" gives INT_MAX and "-99999999999"
    // gives INT_MIN.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  return static_cast<int>(value);
}

double AtofC(std::string_view text) {
  // strtod_l needs a NUL-terminated string, which a string_view need not be.
  std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, CLocale());
}

std::optional<std::int64_t> ParseInt64(std::string_view text) {
  std::int64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes only '-'
  // Once the '+' is dropped, from_chars would accept a following '-', so "+-5" is rejected here,
  // as are "" and a lone "+".
  if (first == last || (*first == '-' && text.front() == '+')) return std::nullopt;
  auto [end, ec] = std::from_chars(first, last, value);
  // end != last rejects trailing characters; a value out of range comes back as
  // result_out_of_range.
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes only '-'
  // Also rejects "++1", and "+-1" as in ParseInt64.
  if (first == last || *first == '+' || (*first == '-' && text.front() == '+')) return std::nullopt;
  double value = 0;
  // The general format excludes hexadecimal; "inf" or "nan" accepted here are turned away by
  // isfinite below.
  auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseHex64(std::string_view text) {
  std::uint64_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  if (first == last) return std::nullopt;
  auto [end, ec] = std::from_chars(first, last, value, 16);
  if (ec != std::errc() || end != last) return std::nullopt;
  return value;
}

std::string FormatC(const char* format, ...) {
  // uselocale changes only the calling thread's locale, so other threads are unaffected; the
  // previous locale is restored before returning.
  locale_t previous = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf consumes args, so a copy is kept for the second pass when the output needs
  // more than 256 bytes.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  // A negative n reports an output error; the result is then the empty string.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    out.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<size_t>(n));
    // n excludes the terminating NUL, so the size passed is n+1, letting vsnprintf write all n
    // characters.
    std::vsnprintf(out.data(), out.size() + 1, format, copy);
  }
  va_end(copy);
  uselocale(previous);
  return out;
}

}  // namespace Platform
