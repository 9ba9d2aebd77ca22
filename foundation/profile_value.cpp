/*
 * Keeps, for int and for std::string, one process-wide map from "section\key" to a saved value and
 * a current value, guarded by that type's critical section. Constructing an object loads its key
 * from the application profile unless the map already holds it. Get and Set touch only the map.
 * Destruction writes current to the profile when it differs from saved. Each member holds the
 * cache lock for its whole body, so lookups, inserts and write-backs on one type's map never
 * interleave.
 */
#include "foundation/profile_value.h"

#include <map>
#include <memory>

#include "foundation/critical_section.h"
#include "platform/profile.h"

namespace WideUse::Detail {

namespace {

// The destructor writes back only when current differs from saved, and the two differ only after a
// Set.
template <typename T>
struct Entry {
  T saved{};    // last read from or written to the profile
  T current{};  // what readers get
};

// One per value type, for the whole process (never destroyed, so objects
// destroyed at exit still find it).
template <typename T>
struct Cache {
  CCriticalSectionHolder lock;
  std::map<std::string, Entry<T>> entries;  // "section\key", exact text

  static Cache& Get() {
    static Cache* cache = new Cache;
    return *cache;
  }
};

// The parts are joined with one backslash, so section "a\b" with key "c" and section "a" with key
// "b\c" share one entry.
std::string CacheKey(const std::string& section, const std::string& key) { return section + "\\" + key; }

int ReadProfile(Platform::ProfileStore& profile, const std::string& section, const std::string& key, int def) {
  return profile.GetProfileInt(section, key, def);
}
std::string ReadProfile(Platform::ProfileStore& profile, const std::string& section, const std::string& key,
                        const std::string& def) {
  return profile.GetProfileString(section, key, def);
}
void WriteProfile(Platform::ProfileStore& profile, const std::string& section, const std::string& key, int value) {
  profile.WriteProfileInt(section, key, value);
}
void WriteProfile(Platform::ProfileStore& profile, const std::string& section, const std::string& key,
                  const std::string& value) {
  profile.WriteProfileString(section, key, value);
}

}  // namespace

template <typename T>
ProfileValueBase<T>::ProfileValueBase(std::string section, std::string key, const T& defaultValue)
    : section_(std::move(section)), key_(std::move(key)) {
  Cache<T>& cache = Cache<T>::Get();
  CCriticalSectionLock lock(cache.lock);
  std::string cacheKey = CacheKey(section_, key_);
  if (cache.entries.count(cacheKey)) return;  // the first registration decided
  std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile();
  // With no profile nothing is inserted, so a later object for the same key may still read the
  // profile with its own default.
  if (!profile) return;
  T value = ReadProfile(*profile, section_, key_, defaultValue);
  cache.entries.emplace(cacheKey, Entry<T>{value, value});
}

template <typename T>
ProfileValueBase<T>::~ProfileValueBase() {
  Cache<T>& cache = Cache<T>::Get();
  CCriticalSectionLock lock(cache.lock);
  auto it = cache.entries.find(CacheKey(section_, key_));
  if (it == cache.entries.end() || it->second.current == it->second.saved) return;
  if (std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile())
    WriteProfile(*profile, section_, key_, it->second.current);
  // Saved is updated even when no profile was available, so later destructions do not write the
  // same change again.
  it->second.saved = it->second.current;
}

template <typename T>
T ProfileValueBase<T>::Get() const {
  Cache<T>& cache = Cache<T>::Get();
  CCriticalSectionLock lock(cache.lock);
  // Where construction added no entry, operator[] inserts a value-initialized one, so Get then
  // answers "" or 0.
  return cache.entries[CacheKey(section_, key_)].current;
}

template <typename T>
void ProfileValueBase<T>::Set(const T& value) {
  Cache<T>& cache = Cache<T>::Get();
  CCriticalSectionLock lock(cache.lock);
  cache.entries[CacheKey(section_, key_)].current = value;
}

template class ProfileValueBase<int>;
template class ProfileValueBase<std::string>;

}  // namespace WideUse::Detail
