/*
 * Keeps the per-user settings file as INI text. ProfileText splits bytes into Line records that
 * keep each line's own text, answers lookups, changes one key in place and joins the lines back.
 * IniProfile reads the file whole and without a lock on every get. On every write it creates
 * missing folders, takes a flock on a side ".lock" file, re-reads the file, applies one Set, and
 * writes a replacement file only when the bytes changed. A process-wide shared_ptr behind a mutex
 * holds the application's store.
 */
#include "platform/profile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/text.h"

namespace Platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are trimmed; a CR at the end of a line is removed by Parse.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only: "Video" matches "VIDEO", but bytes of multibyte UTF-8 letters must
// match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Backslash is doubled so a literal backslash survives Unescape: the value C:\n is written as
// C:\\n and reads back as C:\n, not as a line feed.
std::string Escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Unknown escapes keep their backslash, so a hand-written value with a lone
// backslash reads as written.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end, or before any other character, is kept: "a\" and "\t" read as
    // written.
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[i + 1];
      if (next == '\\' || next == 'n' || next == 'r') {
        out += next == '\\' ? '\\' : next == 'n' ? '\n' : '\r';
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

bool ProfileText::IsValidSectionName(std::string_view name) {
  return !name.empty() && Trim(name).size() == name.size() && !HasLineBreak(name) &&
         name.find_first_of("[]") == std::string_view::npos;
}

// Parse splits at the first '=' and treats lines starting with ';' or '#' as comments, so such
// names would not read back. A leading '[' could make the line a header: key "[x" with value "]"
// would be written as "[x=]".
bool ProfileText::IsValidKeyName(std::string_view name) {
  return !name.empty() && Trim(name).size() == name.size() && !HasLineBreak(name) &&
         name.find('=') == std::string_view::npos && name.front() != ';' && name.front() != '#' &&
         name.front() != '[';
}

void ProfileText::Parse(std::string_view bytes) {
  lines_.clear();
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view raw = bytes.substr(0, end);
    // A last line with no LF is taken whole. A final LF leaves no empty line behind, because the
    // loop stops once the bytes are used up: "a\nb" gives two lines and "a\n" gives one.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);

    Line line;
    line.text = std::string(raw);
    std::string_view trimmed = Trim(raw);
    // A bracketed line is a header even if it holds '='. "[]" gives a header with an empty name.
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      line.kind = Line::Kind::Section;
      line.name = std::string(Trim(trimmed.substr(1, trimmed.size() - 2)));
    } else if (!trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
      size_t eq = raw.find('=');
      // The value after '=' is not trimmed, so "k = v" stores " v". A line such as "=x" stays
      // Other: it is written back as it was but never found.
      if (eq != std::string_view::npos && !Trim(raw.substr(0, eq)).empty()) {
        line.kind = Line::Kind::Key;
        line.name = std::string(Trim(raw.substr(0, eq)));
        line.value = Unescape(raw.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
  }
}

// Scans every line, so the last match in any block of the section wins: "[a]", "k=1", "[A]", "k=2"
// gives "2".
std::optional<std::string> ProfileText::Get(std::string_view section, std::string_view key) const {
  std::optional<std::string> found;
  bool inSection = false;
  for (const Line& line : lines_) {
    if (line.kind == Line::Kind::Section)
      inSection = SameName(line.name, section);
    else if (inSection && line.kind == Line::Kind::Key && SameName(line.name, key))
      found = line.value;
  }
  return found;
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
  if (!IsValidSectionName(section) || !IsValidKeyName(key)) return false;

  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t lastKey = kNone;       // last line of this key in the section
  size_t insertAfter = kNone;   // last header or key line of the section's last block
  bool inSection = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Line::Kind::Section) {
      inSection = SameName(line.name, section);
      if (inSection) insertAfter = i;
    } else if (inSection && line.kind == Line::Kind::Key) {
      insertAfter = i;
      if (SameName(line.name, key)) lastKey = i;
    }
  }

  Line keyLine;
  keyLine.kind = Line::Kind::Key;
  keyLine.name = std::string(key);
  keyLine.value = std::string(value);
  keyLine.text = keyLine.name + "=" + Escape(value);

  // Only the last duplicate is replaced, and Get reads the last one, so the new value wins. A new
  // key goes right after the last block's last key or header, ahead of any trailing comments or
  // blank lines there.
  if (lastKey != kNone) {
    lines_[lastKey] = std::move(keyLine);
  } else if (insertAfter != kNone) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAfter + 1), std::move(keyLine));
  } else {
    // A blank line separates the new section unless the file is empty or already ends with a blank
    // line.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    Line header;
    header.kind = Line::Kind::Section;
    header.name = std::string(section);
    header.text = "[" + header.name + "]";
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(keyLine));
  }
  return true;
}

std::string ProfileText::Serialize() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    // A line that ends in CR keeps it: the reader drops one CR before LF.
    out += (!line.text.empty() && line.text.back() == '\r') ? "\r\n" : "\n";
  }
  return out;
}

namespace {

// Reads the whole file; nullopt on an error other than a missing file
// (`error`, when given, gets it).
std::optional<std::string> ReadProfileFile(const std::filesystem::path& path, int* error = nullptr) {
  std::string bytes;
  const int result = Platform::ReadWholeFile(path.string(), bytes);
  // A missing file reads as empty text, so the first write builds the file from nothing.
  if (result != 0 && result != ENOENT) {
    if (error) *error = result;
    return std::nullopt;
  }
  return bytes;
}

// Holds an exclusive flock on a file for its lifetime.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    // Blocks until any other writer releases its lock on the same lock file.
    if (RetryOnInterrupt([this] { return ::flock(fd_, LOCK_EX); }) != 0) {
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }
  // Why it is not held.
  int Error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// The changing part of a new profile's name, as mkstemp makes it.
std::string SixLetters() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  // sizeof counts the terminating NUL, so the highest index is sizeof − 2, which is 61.
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  std::string letters(6, ' ');
  for (char& c : letters) c = kLetters[pick(generator)];
  return letters;
}

// 0 when `folder` is a folder afterwards, else the errno that stopped it.
int CreateFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder; a file in the way gives ENOTDIR.
  // Parents are made first, and EEXIST from a concurrent creator counts as success.
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (const int error = CreateFolders(folder.parent_path()); error != 0) return error;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

}  // namespace

IniProfile::IniProfile(std::filesystem::path path) : path_(std::move(path)) {}

std::optional<std::string> IniProfile::Read(const std::string& section, const std::string& key) const {
  // The file is only ever replaced whole, so a reader needs no lock.
  std::optional<std::string> bytes = ReadProfileFile(path_);
  if (!bytes) return std::nullopt;
  return ProfileText(*bytes).Get(section, key);
}

bool IniProfile::Write(const std::string& section, const std::string& key, const std::string& value) {
  const int error = Store(section, key, value);
  if (error == 0) return true;
  // The mutex guards only lastFailure_. A later success leaves the last failure in place.
  std::lock_guard<std::mutex> lock(failureMutex_);
  lastFailure_ = {path_.string(), error};
  return false;
}

int IniProfile::Store(const std::string& section, const std::string& key, const std::string& value) {
  if (!ProfileText::IsValidSectionName(section) || !ProfileText::IsValidKeyName(key)) return EINVAL;
  if (const int error = CreateFolders(path_.parent_path()); error != 0) return error;

  // The lock sits on a side file because the profile itself is replaced by a new file. A lock held
  // on the old file would not exclude a writer that opens the new one.
  FileLock lock(std::filesystem::path(path_.string() + ".lock"));
  if (!lock.Held()) return lock.Error();

  int error = 0;
  std::optional<std::string> before = ReadProfileFile(path_, &error);
  if (!before) return error;
  ProfileText text(*before);
  text.Set(section, key, value);
  std::string after = text.Serialize();
  // Set's result is ignored because both names were checked above. Writing the value already
  // stored ends here without touching the file.
  if (after == *before) return 0;

  // Readers take no lock, so the file is only ever replaced whole.
  CReplacementFile file;
  CReplacementFile::Options options;
  options.prefix = path_.filename().string() + ".";
  options.unique = SixLetters;
  options.syncFolder = false;
  if (file.Create(path_.string(), options) && file.Write(after) && file.Commit()) return 0;
  // Falls back to EIO, so a failure is never recorded with error 0.
  return file.GetErrorNumber() != 0 ? file.GetErrorNumber() : EIO;
}

ProfileStore::WriteFailure IniProfile::GetLastWriteFailure() const {
  std::lock_guard<std::mutex> lock(failureMutex_);
  return lastFailure_;
}

std::string IniProfile::GetProfileString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue) {
  return Read(section, key).value_or(defaultValue);
}

int IniProfile::GetProfileInt(const std::string& section, const std::string& key, int defaultValue) {
  std::optional<std::string> text = Read(section, key);
  if (!text) return defaultValue;
  std::optional<std::int64_t> number = ParseInt64(Trim(*text));
  // Out-of-range values such as "3000000000" read as the default, not truncated.
  if (!number || *number < INT32_MIN || *number > INT32_MAX) return defaultValue;
  return static_cast<int>(*number);
}

bool IniProfile::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  return Write(section, key, value);
}

bool IniProfile::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  return Write(section, key, std::to_string(value));
}

std::filesystem::path DefaultProfilePath() {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored. An empty HOME falls back to the password database; if
  // that also fails, base becomes the relative ".config".
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    std::string homeFolder = (home && *home) ? home : "";
    if (homeFolder.empty()) {
      if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) homeFolder = pw->pw_dir;
    }
    base = std::filesystem::path(homeFolder) / ".config";
  }
  return base / "Halvern" / "VAD.ini";
}

namespace {
std::mutex g_applicationProfileMutex;
std::shared_ptr<ProfileStore> g_applicationProfile;
}  // namespace

void SetApplicationProfile(std::shared_ptr<ProfileStore> profile) {
  std::lock_guard<std::mutex> lock(g_applicationProfileMutex);
  g_applicationProfile = std::move(profile);
}

std::shared_ptr<ProfileStore> GetApplicationProfile() {
  std::lock_guard<std::mutex> lock(g_applicationProfileMutex);
  return g_applicationProfile;
}

}  // namespace Platform
