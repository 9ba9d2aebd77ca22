#pragma once
// The undo history: whole copies of an edited object, oldest to newest, with
// the entry whose state the object shows at present. Pushing after an undo
// drops the undone states; at most kLimit states are kept, the oldest going
// first. The document keeps the states of its working WAVE model here.
// UI thread only.

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <utility>

namespace WideUse {

template <typename T>
class CHistory2Base {
 public:
  static constexpr std::size_t kLimit = 21;

  CHistory2Base() = default;
  virtual ~CHistory2Base() = default;
  CHistory2Base(const CHistory2Base&) = delete;
  CHistory2Base& operator=(const CHistory2Base&) = delete;

  // Called after every push that added a state.
  virtual bool OnPushed() { return false; }

  // Records a copy of `state` as the newest entry and makes it current,
  // after dropping the entries newer than the current one and, when the
  // list is full, the oldest. False, nothing changed, when it equals the
  // current state. A copy that throws leaves the history as it was.
  bool Push(const T& state) {
    if (HasCurrent() && states_[current_] == state) return false;
    T copy(state);
    if (HasCurrent()) states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(current_ + 1), states_.end());
    while (states_.size() >= kLimit) states_.pop_front();
    states_.push_back(std::move(copy));
    current_ = states_.size() - 1;
    OnPushed();
    return true;
  }

  bool CanUndo() const { return HasCurrent() && current_ > 0; }
  bool CanRedo() const { return HasCurrent() && current_ + 1 < states_.size(); }

  // Steps the current entry back (forward) when it can, and answers the
  // current state. Raises std::logic_error when there is no current entry.
  const T& Undo() {
    if (CanUndo()) --current_;
    return GetCurrent();
  }
  const T& Redo() {
    if (CanRedo()) ++current_;
    return GetCurrent();
  }

  const T& GetCurrent() const {
    if (!HasCurrent()) throw std::logic_error("the history is empty");
    return states_[current_];
  }

  void Clear() { states_.clear(); }
  // Exchanges the states and current entries of two histories.
  void Swap(CHistory2Base& other) noexcept {
    states_.swap(other.states_);
    std::swap(current_, other.current_);
  }

  std::size_t GetCount() const { return states_.size(); }
  bool HasCurrent() const { return !states_.empty(); }

 private:
  // Newest last; a non-empty list always has a current entry.
  std::deque<T> states_;
  std::size_t current_ = 0;
};

}  // namespace WideUse
