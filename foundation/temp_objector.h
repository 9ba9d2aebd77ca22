#pragma once
// Scratch objects borrowed per call from a process-wide pool of their type.
// A returned object keeps its contents and capacity, so large per-block
// buffers are allocated once and reused; a pool grows to the peak number of
// simultaneous borrowers and never shrinks.

#include <memory>
#include <vector>

#include "foundation/critical_section.h"

namespace WideUse {

template <typename T>
class CTempObjectorPool {
 public:
  // Created on first use (thread-safe), destroyed at process exit. Handles may
  // therefore live only inside functions, never in static objects.
  static CTempObjectorPool& GetInstance() {
    static CTempObjectorPool pool;
    return pool;
  }

  // Lends the free object of lowest index, or a new default-constructed one.
  // On allocation failure throws std::bad_alloc and the pool is unchanged.
  T* Acquire() {
    CCriticalSectionLock lock(lock_);
    for (size_t i = 0; i < inUse_.size(); ++i) {
      if (!inUse_[i]) {
        inUse_[i] = true;
        return objects_[i].get();
      }
    }
    objects_.reserve(objects_.size() + 1);
    inUse_.reserve(inUse_.size() + 1);
    auto object = std::make_unique<T>();
    T* result = object.get();
    objects_.push_back(std::move(object));
    inUse_.push_back(true);
    return result;
  }

  // Takes a lent object back as it is; a pointer from elsewhere changes nothing.
  void Release(T* object) {
    CCriticalSectionLock lock(lock_);
    for (size_t i = 0; i < objects_.size(); ++i) {
      if (objects_[i].get() == object) {
        inUse_[i] = false;
        return;
      }
    }
  }

  size_t GetSize() {
    CCriticalSectionLock lock(lock_);
    return objects_.size();
  }

 private:
  CTempObjectorPool() = default;

  std::vector<std::unique_ptr<T>> objects_;
  std::vector<bool> inUse_;
  CCriticalSectionHolder lock_;
};

class CTempObjectorBase {
 public:
  virtual ~CTempObjectorBase() = default;
};

// Borrows one T for the lifetime of the handle.
template <typename T>
class CTempObjector : public CTempObjectorBase {
 public:
  CTempObjector() : object_(CTempObjectorPool<T>::GetInstance().Acquire()) {}
  ~CTempObjector() override { CTempObjectorPool<T>::GetInstance().Release(object_); }
  CTempObjector(const CTempObjector&) = delete;
  CTempObjector& operator=(const CTempObjector&) = delete;

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }

 private:
  T* object_;
};

}  // namespace WideUse
