#pragma once
// The per-user settings profile: sections of named values, kept in an INI file
// ("[section]" lines followed by "key=value" lines, UTF-8).
//
// Names of sections and keys compare without regard to ASCII case, as the
// settings store of the original platform did. Values are kept exactly; a
// backslash, line feed or carriage return inside a value is written escaped
// (\\ \n \r) so a value can never open a section or add a key.
//
// Every write takes an exclusive lock (flock on "<file>.lock"), re-reads the
// file, changes one key and replaces the file by rename, so two programs that
// write different keys at the same time lose neither, and a reader always sees
// a whole file.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

// The text of a profile file as lines, so that a change of one key keeps every
// other line (comments and unknown lines included) as it was.
class ProfileText {
 public:
  ProfileText() = default;
  explicit ProfileText(std::string_view bytes) { Parse(bytes); }

  // Lines end at LF; a CR before it is dropped.
  void Parse(std::string_view bytes);
  // The value of the last "key=" line of the section (any block of that name).
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // Replaces the value of the key, or adds the key at the end of the section's
  // last block, or adds the section at the end. False for a name that cannot be
  // stored (see IsValidSectionName / IsValidKeyName); nothing changes then.
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // The file bytes: LF after every line (CR LF after a line ending in CR).
  std::string Serialize() const;

  static bool IsValidSectionName(std::string_view name);
  static bool IsValidKeyName(std::string_view name);

 private:
  struct Line {
    enum class Kind { Other, Section, Key } kind = Kind::Other;
    std::string text;   // the line as written to the file
    std::string name;   // section or key name, trimmed
    std::string value;  // unescaped value of a Key line
  };
  std::vector<Line> lines_;
};

// What reads and writes the profile: the file below, or a fake in tests.
// Reads answer the default when the key is missing or unreadable; writes answer
// whether the value was stored. Callable from any thread.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;
  virtual std::string GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) = 0;
  // A value that is not a whole decimal number in the int range reads as the
  // default, as a value of another type did in the original store.
  virtual int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) = 0;
  virtual bool WriteProfileString(const std::string& section, const std::string& key,
                                  const std::string& value) = 0;
  virtual bool WriteProfileInt(const std::string& section, const std::string& key, int value) = 0;

  // Why the last write that answered false failed: the file it could not
  // write and the errno. An empty file when no write has failed, or the
  // store cannot tell.
  struct WriteFailure {
    std::string file;
    int error = 0;
  };
  virtual WriteFailure GetLastWriteFailure() const { return {}; }
};

// The profile as a file at a given path. Missing folders are created (0700) by
// the first write; the file is written 0600.
class IniProfile final : public ProfileStore {
 public:
  explicit IniProfile(std::filesystem::path path);

  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override;
  int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override;
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override;
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override;
  WriteFailure GetLastWriteFailure() const override;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  bool Write(const std::string& section, const std::string& key, const std::string& value);
  // 0 when stored, else the errno that stopped it.
  int Store(const std::string& section, const std::string& key, const std::string& value);

  std::filesystem::path path_;
  mutable std::mutex failureMutex_;
  WriteFailure lastFailure_;
};

// $XDG_CONFIG_HOME/Halvern/VAD.ini, with ~/.config in place of an unset or
// relative XDG_CONFIG_HOME.
std::filesystem::path DefaultProfilePath();

// The application's profile, set once at start-up before any setting is read;
// null before that (and in tests that set none). Any thread.
void SetApplicationProfile(std::shared_ptr<ProfileStore> profile);
std::shared_ptr<ProfileStore> GetApplicationProfile();

}  // namespace Platform
