#pragma once
// The one kind of lock of the system: a re-entrant section owned as a member,
// a scoped lock with an early Unlock, and a heap-held lock that a function can
// hand to its caller.

#include <memory>
#include <mutex>

// Owns one re-entrant section. It must not be held by any thread when destroyed.
class CCriticalSectionHolder {
 public:
  CCriticalSectionHolder() = default;
  CCriticalSectionHolder(const CCriticalSectionHolder&) = delete;
  CCriticalSectionHolder& operator=(const CCriticalSectionHolder&) = delete;

  void Enter() { mutex_.lock(); }
  bool TryEnter() { return mutex_.try_lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Enters a section for a scope; Unlock leaves it early, exactly once.
// Used by one thread only.
template <typename Section>
class CBasicSectionLock {
 public:
  explicit CBasicSectionLock(Section& section) : section_(&section) { section_->Enter(); }
  ~CBasicSectionLock() { Unlock(); }
  CBasicSectionLock(const CBasicSectionLock&) = delete;
  CBasicSectionLock& operator=(const CBasicSectionLock&) = delete;

  void Unlock() {
    if (!released_) {
      section_->Leave();
      released_ = true;
    }
  }
  bool IsReleased() const { return released_; }

 private:
  Section* section_;
  bool released_ = false;
};

using CCriticalSectionLock = CBasicSectionLock<CCriticalSectionHolder>;

// Hands a lock on `section` out through `out`: an earlier lock held there is
// left before the new one is entered. The caller releases it with reset().
template <typename Section>
void LockInto(std::unique_ptr<CBasicSectionLock<Section>>& out, Section& section) {
  out.reset();
  out = std::make_unique<CBasicSectionLock<Section>>(section);
}
