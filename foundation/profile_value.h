#pragma once
// Named settings of the application profile (Platform::GetApplicationProfile),
// read once per process and then served from a process-wide cache.
//
// The first object made for a section and key reads the profile with its
// default; that value stays the key's value for the rest of the process, and
// later objects for the same key ignore their defaults. Values written to the
// profile by other code are not seen until the next start. Destroying an
// object writes the current value back when it differs from the one last read
// or written. Strings and integers have separate caches, so one section and
// key may be cached as both. Any thread.
//
// Without an application profile registrations read nothing: a string then
// reads "", an integer 0, and nothing is written back.

#include <string>

namespace WideUse {

template <typename T>
class CProfileValue;

namespace Detail {
// The cache of one value type. T is int or std::string.
template <typename T>
class ProfileValueBase {
 public:
  ProfileValueBase(std::string section, std::string key, const T& defaultValue);
  ~ProfileValueBase();  // writes back a changed value
  ProfileValueBase(const ProfileValueBase&) = delete;
  ProfileValueBase& operator=(const ProfileValueBase&) = delete;

  // The current value.
  T Get() const;
  // Changes the current value for the whole process; it reaches the profile
  // when an object for this key is destroyed.
  void Set(const T& value);

  const std::string& Section() const { return section_; }
  const std::string& Key() const { return key_; }

 private:
  std::string section_;
  std::string key_;
};
extern template class ProfileValueBase<int>;
extern template class ProfileValueBase<std::string>;
}  // namespace Detail

template <>
class CProfileValue<std::string> : public Detail::ProfileValueBase<std::string> {
 public:
  CProfileValue(std::string section, std::string key, const std::string& defaultValue)
      : ProfileValueBase(std::move(section), std::move(key), defaultValue) {}
};

template <>
class CProfileValue<int> : public Detail::ProfileValueBase<int> {
 public:
  CProfileValue(std::string section, std::string key, int defaultValue)
      : ProfileValueBase(std::move(section), std::move(key), defaultValue) {}
  bool operator==(int value) const { return Get() == value; }
};

}  // namespace WideUse
