#pragma once
// Snapshots of values that an operation puts back only when it fails; unlike a
// scope guard nothing is restored unless Restore is called.

#include <memory>
#include <vector>

namespace WideUse {

struct CRestorerBase {
  virtual void Restore() = 0;
  // Destroying a restorer restores nothing.
  virtual ~CRestorerBase() = default;
};

template <typename T>
class CRestorer : public CRestorerBase {
 public:
  explicit CRestorer(T& target) : target_(&target), saved_(target) {}
  void Restore() override { *target_ = saved_; }
  const T& GetSaved() const { return saved_; }

 private:
  T* target_;
  T saved_;
};

// A local collection of restorers, restored in insertion order on request.
class CRestorerSet {
 public:
  CRestorerSet() = default;
  CRestorerSet(const CRestorerSet&) = delete;
  CRestorerSet& operator=(const CRestorerSet&) = delete;

  // Snapshots `value`. On allocation failure throws std::bad_alloc and the
  // set stays as it was.
  template <typename T>
  bool Add(T& value) {
    auto restorer = std::make_unique<CRestorer<T>>(value);
    restorers_.push_back(std::move(restorer));
    return true;
  }

  // First added, first restored: a variable added twice ends with the later snapshot.
  void RestoreAll() {
    for (auto& r : restorers_) r->Restore();
  }

 private:
  std::vector<std::unique_ptr<CRestorerBase>> restorers_;
};

}  // namespace WideUse
