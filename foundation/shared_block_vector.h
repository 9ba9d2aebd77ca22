#pragma once
// A sequence with std::vector's interface whose elements lie in blocks of
// at most kBlockSize that copies of it share: a copy copies the block
// pointers, and writing copies only the block written to, so many copies
// that differ in a few elements cost about one copy. Made for the mark and
// label lists of a model that the undo history keeps many states of.
//
// Differences from std::vector:
// - the elements are not contiguous (no data());
// - mutable access (non-const operator[], at, front, back, a non-const
//   iterator's dereference) first gives the block written to a copy of its
//   own when another container shares it; const access never copies, so a
//   loop that only reads should go through a const container;
// - a reference or a mutable iterator stays valid for writing only until
//   the container is next copied, as well as until it is next resized;
// - every mutable access gives the container a new version, and copies
//   keep it: equal versions mean equal contents (GetVersion).
// Copies may be read on different threads; one container is not
// thread-safe for writing, as std::vector is not.

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace WideUse {

namespace SharedBlockVectorDetail {

inline std::uint64_t NextVersion() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace SharedBlockVectorDetail

template <typename T, std::size_t kBlockSize = 512>
class CSharedBlockVector {
  static_assert(kBlockSize >= 2, "a block splits into two halves");
  using BlockPtr = std::shared_ptr<std::vector<T>>;

 public:
  using Block = std::vector<T>;
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;

  template <bool kConst>
  class Iterator {
    using Owner = std::conditional_t<kConst, const CSharedBlockVector, CSharedBlockVector>;

   public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<kConst, const T*, T*>;
    using reference = std::conditional_t<kConst, const T&, T&>;

    Iterator() = default;
    Iterator(Owner* owner, std::size_t index) : m_owner(owner), m_index(index) {}
    // A mutable iterator converts to a const one.
    template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
    Iterator(const Iterator<kOther>& other) : m_owner(other.m_owner), m_index(other.m_index) {}

    reference operator*() const {
      // The block found last is kept, so that a walk finds each block once.
      if (m_index < m_first || m_index >= m_last) m_base = m_owner->template Find<kConst>(m_index, m_first, m_last);
      return m_base[m_index - m_first];
    }
    pointer operator->() const { return &**this; }
    reference operator[](difference_type n) const { return *(*this + n); }

    Iterator& operator++() {
      ++m_index;
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++m_index;
      return was;
    }
    Iterator& operator--() {
      --m_index;
      return *this;
    }
    Iterator operator--(int) {
      Iterator was = *this;
      --m_index;
      return was;
    }
    Iterator& operator+=(difference_type n) {
      m_index = static_cast<std::size_t>(static_cast<difference_type>(m_index) + n);
      return *this;
    }
    Iterator& operator-=(difference_type n) { return *this += -n; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
    friend std::strong_ordering operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    std::size_t GetIndex() const { return m_index; }

   private:
    template <bool>
    friend class Iterator;

    Owner* m_owner = nullptr;
    std::size_t m_index = 0;
    mutable pointer m_base = nullptr;
    mutable std::size_t m_first = 0;
    mutable std::size_t m_last = 0;
  };

  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  CSharedBlockVector() = default;
  CSharedBlockVector(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  template <typename InputIt, typename = std::enable_if_t<!std::is_integral_v<InputIt>>>
  CSharedBlockVector(InputIt first, InputIt last) {
    assign(first, last);
  }
  explicit CSharedBlockVector(std::size_t count, const T& value = T()) { resize(count, value); }
  CSharedBlockVector(const CSharedBlockVector&) = default;
  CSharedBlockVector& operator=(const CSharedBlockVector&) = default;
  // The container moved from is left empty, with a version of its own.
  CSharedBlockVector(CSharedBlockVector&& other) noexcept
      : m_blocks(std::move(other.m_blocks)), m_ends(std::move(other.m_ends)), m_version(other.m_version) {
    other.Reset();
  }
  CSharedBlockVector& operator=(CSharedBlockVector&& other) noexcept {
    if (this != &other) {
      m_blocks = std::move(other.m_blocks);
      m_ends = std::move(other.m_ends);
      m_version = other.m_version;
      other.Reset();
    }
    return *this;
  }
  CSharedBlockVector& operator=(std::initializer_list<T> items) {
    assign(items.begin(), items.end());
    return *this;
  }

  template <typename InputIt, typename = std::enable_if_t<!std::is_integral_v<InputIt>>>
  void assign(InputIt first, InputIt last) {
    CSharedBlockVector built;
    for (; first != last; ++first) built.push_back(*first);
    *this = std::move(built);
  }
  void assign(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
  void assign(std::size_t count, const T& value) {
    clear();
    resize(count, value);
  }

  // ---- Size ----
  std::size_t size() const { return m_ends.empty() ? 0 : m_ends.back(); }
  bool empty() const { return size() == 0; }
  std::size_t max_size() const { return std::vector<T>().max_size(); }
  // Only the table of blocks is sized ahead: blocks are made as they fill.
  void reserve(std::size_t count) {
    const std::size_t blocks = (count + kBlockSize - 1) / kBlockSize;
    m_blocks.reserve(blocks);
    m_ends.reserve(blocks);
  }
  void shrink_to_fit() {}
  void resize(std::size_t count, const T& value = T()) {
    if (count < size()) {
      erase(begin() + static_cast<difference_type>(count), end());
      return;
    }
    while (size() < count) push_back(value);
  }
  void clear() {
    m_blocks.clear();
    m_ends.clear();
    Touch();
  }

  // ---- Access ----
  const T& operator[](std::size_t index) const {
    const std::size_t b = BlockOf(index);
    return (*m_blocks[b])[index - BlockStart(b)];
  }
  T& operator[](std::size_t index) {
    const std::size_t b = BlockOf(index);
    return MutableBlock(b)[index - BlockStart(b)];
  }
  const T& at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("CSharedBlockVector::at");
    return (*this)[index];
  }
  T& at(std::size_t index) {
    if (index >= size()) throw std::out_of_range("CSharedBlockVector::at");
    return (*this)[index];
  }
  const T& front() const { return m_blocks.front()->front(); }
  T& front() { return MutableBlock(0).front(); }
  const T& back() const { return m_blocks.back()->back(); }
  T& back() { return MutableBlock(m_blocks.size() - 1).back(); }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size()); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  const_reverse_iterator crbegin() const { return rbegin(); }
  const_reverse_iterator crend() const { return rend(); }

  // ---- Changes ----
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (m_blocks.empty() || m_blocks.back()->size() >= kBlockSize) {
      GrowTables();
      auto block = std::make_shared<Block>();
      block->reserve(kBlockSize);
      block->emplace_back(std::forward<Args>(args)...);
      m_blocks.push_back(std::move(block));
      m_ends.push_back(size() + 1);
      Touch();
      return m_blocks.back()->back();
    }
    Block& last = MutableBlock(m_blocks.size() - 1);
    last.emplace_back(std::forward<Args>(args)...);
    ++m_ends.back();
    return last.back();
  }
  void pop_back() { erase(end() - 1); }

  iterator insert(const_iterator pos, const T& value) { return emplace(pos, value); }
  iterator insert(const_iterator pos, T&& value) { return emplace(pos, std::move(value)); }
  template <typename InputIt, typename = std::enable_if_t<!std::is_integral_v<InputIt>>>
  iterator insert(const_iterator pos, InputIt first, InputIt last) {
    const std::size_t at = pos.GetIndex();
    std::size_t to = at;
    for (; first != last; ++first) emplace(const_iterator(this, to++), *first);
    return iterator(this, at);
  }
  iterator insert(const_iterator pos, std::initializer_list<T> items) { return insert(pos, items.begin(), items.end()); }
  template <typename... Args>
  iterator emplace(const_iterator pos, Args&&... args) {
    const std::size_t at = pos.GetIndex();
    if (at == size()) {
      emplace_back(std::forward<Args>(args)...);
      return iterator(this, at);
    }
    GrowTables();
    const std::size_t b = BlockOf(at);
    Block& block = MutableBlock(b);
    block.emplace(block.begin() + static_cast<difference_type>(at - BlockStart(b)), std::forward<Args>(args)...);
    for (std::size_t k = b; k < m_ends.size(); ++k) ++m_ends[k];
    if (block.size() > kBlockSize) Split(b);
    return iterator(this, at);
  }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  // Blocks wholly inside the range are dropped without being copied.
  iterator erase(const_iterator first, const_iterator last) {
    const std::size_t from = first.GetIndex();
    const std::size_t to = last.GetIndex();
    if (from >= to) return iterator(this, from);
    std::size_t b = BlockOf(from);
    const std::size_t firstBlock = b;
    while (b < m_blocks.size() && BlockStart(b) < to) {
      const std::size_t start = BlockStart(b);
      const std::size_t low = std::max(from, start) - start;
      const std::size_t high = std::min(to, m_ends[b]) - start;
      if (low == 0 && high == m_blocks[b]->size()) {
        m_blocks[b].reset();
      } else {
        Block& block = MutableBlock(b);
        block.erase(block.begin() + static_cast<difference_type>(low), block.begin() + static_cast<difference_type>(high));
      }
      ++b;
    }
    // The ends from the first block on follow from the sizes left.
    std::size_t write = firstBlock;
    std::size_t end = BlockStart(firstBlock);
    for (std::size_t k = firstBlock; k < m_blocks.size(); ++k) {
      if (!m_blocks[k] || m_blocks[k]->empty()) continue;
      end += m_blocks[k]->size();
      if (write != k) m_blocks[write] = std::move(m_blocks[k]);
      m_ends[write] = end;
      ++write;
    }
    m_blocks.resize(write);
    m_ends.resize(write);
    Touch();
    return iterator(this, from);
  }

  // Erases the elements `pred` holds for, keeping the others in order. A
  // block without any is left shared. Answers how many were erased.
  template <typename Pred>
  friend std::size_t erase_if(CSharedBlockVector& list, Pred pred) {
    std::size_t erased = 0;
    bool emptied = false;
    for (std::size_t b = 0; b < list.m_blocks.size(); ++b) {
      const Block& shared = *list.m_blocks[b];
      const auto hit = std::find_if(shared.begin(), shared.end(), pred);
      if (hit == shared.end()) continue;
      // `pred` is asked once per element, as std::erase_if asks it.
      std::size_t write = static_cast<std::size_t>(hit - shared.begin());
      Block& block = list.MutableBlock(b);
      for (std::size_t read = write + 1; read < block.size(); ++read) {
        if (!pred(block[read])) block[write++] = std::move(block[read]);
      }
      erased += block.size() - write;
      block.erase(block.begin() + static_cast<difference_type>(write), block.end());
      emptied = emptied || block.empty();
    }
    if (erased > 0) list.RecountEnds(emptied);
    return erased;
  }

  void swap(CSharedBlockVector& other) noexcept {
    m_blocks.swap(other.m_blocks);
    m_ends.swap(other.m_ends);
    std::swap(m_version, other.m_version);
  }
  friend void swap(CSharedBlockVector& a, CSharedBlockVector& b) noexcept { a.swap(b); }

  // Element by element; blocks both share are not walked.
  friend bool operator==(const CSharedBlockVector& a, const CSharedBlockVector& b) {
    if (a.size() != b.size()) return false;
    if (a.m_version == b.m_version) return true;
    std::size_t ba = 0, bb = 0, oa = 0, ob = 0;
    while (ba < a.m_blocks.size() && bb < b.m_blocks.size()) {
      const Block& x = *a.m_blocks[ba];
      const Block& y = *b.m_blocks[bb];
      if (oa == 0 && ob == 0 && &x == &y) {
        ++ba;
        ++bb;
        continue;
      }
      const std::size_t run = std::min(x.size() - oa, y.size() - ob);
      if (!std::equal(x.begin() + static_cast<difference_type>(oa), x.begin() + static_cast<difference_type>(oa + run),
                      y.begin() + static_cast<difference_type>(ob))) {
        return false;
      }
      oa += run;
      ob += run;
      if (oa == x.size()) {
        ++ba;
        oa = 0;
      }
      if (ob == y.size()) {
        ++bb;
        ob = 0;
      }
    }
    return true;
  }

  // ---- Sharing ----
  // Equal versions mean equal contents: a copy keeps the version, every
  // mutable access makes a new one.
  std::uint64_t GetVersion() const { return m_version; }
  std::size_t GetBlockCount() const { return m_blocks.size(); }
  // Stands for block `b`'s storage: equal in two containers when they share it.
  const void* GetBlockIdentity(std::size_t b) const { return m_blocks[b].get(); }
  // Block `b`'s elements and the index one past its last.
  const Block& GetBlock(std::size_t b) const { return *m_blocks[b]; }
  std::size_t GetBlockEnd(std::size_t b) const { return m_ends[b]; }
  // Appends block `b` of `from`, shared.
  void AppendBlockOf(const CSharedBlockVector& from, std::size_t b) {
    GrowTables();
    m_blocks.push_back(from.m_blocks[b]);
    m_ends.push_back(size() + from.m_blocks[b]->size());
    Touch();
  }
  // Appends `items` (1 to kBlockSize of them) as a block of their own.
  void AppendBlock(Block&& items) {
    if (items.empty()) return;
    if (items.size() > kBlockSize) throw std::length_error("CSharedBlockVector::AppendBlock");
    GrowTables();
    m_blocks.push_back(std::make_shared<Block>(std::move(items)));
    m_ends.push_back(size() + m_blocks.back()->size());
    Touch();
  }

 private:
  template <bool>
  friend class Iterator;

  void Reset() {
    m_blocks.clear();
    m_ends.clear();
    Touch();
  }
  void Touch() { m_version = SharedBlockVectorDetail::NextVersion(); }

  std::size_t BlockStart(std::size_t b) const { return b == 0 ? 0 : m_ends[b - 1]; }
  // The block holding `index` (< size()).
  std::size_t BlockOf(std::size_t index) const {
    return static_cast<std::size_t>(std::upper_bound(m_ends.begin(), m_ends.end(), index) - m_ends.begin());
  }
  Block& MutableBlock(std::size_t b) {
    Touch();
    if (m_blocks[b].use_count() > 1) {
      m_blocks[b] = std::make_shared<Block>(*m_blocks[b]);
    } else {
      // Another thread's copy may have just let go of the block: its reads
      // come before these writes.
      std::atomic_thread_fence(std::memory_order_acquire);
    }
    return *m_blocks[b];
  }
  // The start of the block holding `index`, its range [first, last), for an
  // iterator: a mutable one gets a block of this container's own.
  template <bool kConst>
  std::conditional_t<kConst, const T*, T*> Find(std::size_t index, std::size_t& first, std::size_t& last) const {
    const std::size_t b = BlockOf(index);
    first = BlockStart(b);
    last = m_ends[b];
    if constexpr (kConst) {
      return m_blocks[b]->data();
    } else {
      return const_cast<CSharedBlockVector*>(this)->MutableBlock(b).data();
    }
  }
  // Room for one more block in both tables, so that adding one cannot
  // leave them apart.
  void GrowTables() {
    if (m_blocks.size() == m_blocks.capacity()) m_blocks.reserve(2 * m_blocks.size() + 1);
    if (m_ends.size() == m_ends.capacity()) m_ends.reserve(2 * m_ends.size() + 1);
  }
  // The tables have room for one more block (GrowTables).
  void Split(std::size_t b) {
    Block& full = *m_blocks[b];
    const std::size_t half = full.size() / 2;
    auto upper = std::make_shared<Block>();
    upper->reserve(kBlockSize);
    upper->insert(upper->end(), std::make_move_iterator(full.begin() + static_cast<difference_type>(half)),
                  std::make_move_iterator(full.end()));
    full.erase(full.begin() + static_cast<difference_type>(half), full.end());
    m_blocks.insert(m_blocks.begin() + static_cast<difference_type>(b + 1), std::move(upper));
    m_ends.insert(m_ends.begin() + static_cast<difference_type>(b), BlockStart(b) + half);
  }
  void RecountEnds(bool dropEmpty) {
    if (dropEmpty) {
      std::erase_if(m_blocks, [](const BlockPtr& block) { return block->empty(); });
    }
    m_ends.resize(m_blocks.size());
    std::size_t end = 0;
    for (std::size_t k = 0; k < m_blocks.size(); ++k) m_ends[k] = end += m_blocks[k]->size();
  }

  // Every block holds at least one element; m_ends[b] is one past the
  // index of block b's last element.
  std::vector<BlockPtr> m_blocks;
  std::vector<std::size_t> m_ends;
  std::uint64_t m_version = SharedBlockVectorDetail::NextVersion();
};

// Appends what a read yields to an empty `list` as push_back would, except
// that each block of `like` matched element for element (by `same`) is
// taken shared instead of as a copy: a list read back after it was written
// costs only the blocks that differ, and one block being compared. Where
// an element is taken shared, `list` holds `like`'s element, so `same`
// decides what of an element may come from `like` rather than the read.
// Call Finish once everything is added.
template <typename T, std::size_t kBlockSize, typename Same>
class CBlockSharingAppender {
 public:
  using List = CSharedBlockVector<T, kBlockSize>;

  CBlockSharingAppender(List& list, const List& like, Same same) : m_list(list), m_like(like), m_same(std::move(same)) {
    if (!m_list.empty()) throw std::logic_error("CBlockSharingAppender: the list is not empty");
  }
  CBlockSharingAppender(const CBlockSharingAppender&) = delete;
  CBlockSharingAppender& operator=(const CBlockSharingAppender&) = delete;

  void Add(T&& value) {
    if (m_block >= m_like.GetBlockCount()) {
      // Blocks of their own: added to `like`'s last, they would copy it.
      if (m_pending.empty()) m_pending.reserve(kBlockSize);
      m_pending.push_back(std::move(value));
      if (m_pending.size() == kBlockSize) Flush();
      return;
    }
    const typename List::Block& like = m_like.GetBlock(m_block);
    m_alike = m_alike && m_same(value, like[m_pending.size()]);
    if (m_pending.empty()) m_pending.reserve(like.size());
    m_pending.push_back(std::move(value));
    if (m_pending.size() < like.size()) return;
    if (m_alike) {
      m_list.AppendBlockOf(m_like, m_block);
      m_pending.clear();
    } else {
      Flush();
    }
    m_alike = true;
    ++m_block;
  }
  // Appends the elements of a block that the read left unfinished.
  void Finish() {
    Flush();
    m_block = m_like.GetBlockCount();
  }

 private:
  void Flush() {
    m_list.AppendBlock(std::move(m_pending));
    m_pending = {};
  }

  List& m_list;
  const List& m_like;
  Same m_same;
  std::size_t m_block = 0;  // `like`'s block the pending elements match
  typename List::Block m_pending;
  bool m_alike = true;
};

}  // namespace WideUse
