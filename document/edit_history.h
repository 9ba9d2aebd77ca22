#pragma once
// The undo history: whole copies of an edited object, oldest to newest, with
// the entry whose state the object shows at present. Pushing after an undo
// drops the undone states; at most kLimit states are kept, the oldest going
// first. The document keeps the states of its working WAVE model here;
// copies of that model share the marks and labels they have in common, so
// states that differ by an edit cost about one copy, not one each.
// One entry may be marked as the state last saved, so that stepping back
// or forward to it can tell the document that nothing is left to save.
// UI thread only.

#include <cstddef>
#include <deque>
#include <optional>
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
    if (HasCurrent()) {
      states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(current_ + 1), states_.end());
      if (saved_ && *saved_ > current_) saved_.reset();
    }
    while (states_.size() >= kLimit) {
      states_.pop_front();
      if (saved_) saved_ = *saved_ > 0 ? std::optional<std::size_t>(*saved_ - 1) : std::nullopt;
    }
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

  void Clear() {
    states_.clear();
    saved_.reset();
  }
  // Exchanges the states and current and saved entries of two histories.
  void Swap(CHistory2Base& other) noexcept {
    states_.swap(other.states_);
    std::swap(current_, other.current_);
    std::swap(saved_, other.saved_);
  }

  // The current entry is the state last saved; no entry is after Clear, or
  // once the marked one has been dropped.
  void MarkCurrentSaved() {
    if (HasCurrent()) saved_ = current_;
  }
  bool IsCurrentSaved() const { return HasCurrent() && saved_ == current_; }

  std::size_t GetCount() const { return states_.size(); }
  bool HasCurrent() const { return !states_.empty(); }

 private:
  // Newest last; a non-empty list always has a current entry.
  std::deque<T> states_;
  std::size_t current_ = 0;
  std::optional<std::size_t> saved_;
};

}  // namespace WideUse
