/*
 * Checks a block-based list of strings against std::vector, which serves as the reference, and
 * checks how its blocks are shared. The list type uses blocks of four elements. One test applies
 * random operations to the list and to snapshots of it, and other tests cover construction,
 * copy-on-write block sharing, equality across different block layouts, iterator category and an
 * appender that reuses another list's blocks. BlocksOf and SharedBlocks compare block identities
 * to count sharing. ExpectSame checks every read path against the reference. Each test builds its
 * own lists, and the random test uses fixed seeds.
 */
#include "foundation/shared_block_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Small blocks, so that a few dozen elements split, share and drop blocks.
using Small = WideUse::CSharedBlockVector<std::string, 4>;
using Reference = std::vector<std::string>;

// Gathers the identity of every block into an ordered set, so that two lists' blocks can be
// intersected and equal identities count once.
std::set<const void*> BlocksOf(const Small& list) {
  std::set<const void*> blocks;
  for (std::size_t b = 0; b < list.GetBlockCount(); ++b) blocks.insert(list.GetBlockIdentity(b));
  return blocks;
}

// Counts blocks whose identity appears in both lists. For example, a copy of a 10-block list with
// one written element gives 9.
std::size_t SharedBlocks(const Small& a, const Small& b) {
  std::set<const void*> both;
  const std::set<const void*> x = BlocksOf(a), y = BlocksOf(b);
  std::set_intersection(x.begin(), x.end(), y.begin(), y.end(), std::inserter(both, both.begin()));
  return both.size();
}

void ExpectSame(const Small& list, const Reference& reference, const std::string& step) {
  // ASSERT returns from this helper on a size mismatch, so the indexed loop below never reads past
  // either container.
  ASSERT_EQ(list.size(), reference.size()) << step;
  EXPECT_EQ(list.empty(), reference.empty()) << step;
  // Through const iterators, operator[] and at, and backwards.
  EXPECT_TRUE(std::equal(list.begin(), list.end(), reference.begin(), reference.end())) << step;
  // ASSERT stops at the first differing index, which keeps a bad step from flooding the output
  // with one failure per element.
  for (std::size_t i = 0; i < reference.size(); ++i) {
    ASSERT_EQ(list[i], reference[i]) << step << " at " << i;
    ASSERT_EQ(list.at(i), reference[i]) << step << " at " << i;
  }
  EXPECT_TRUE(std::equal(list.rbegin(), list.rend(), reference.rbegin(), reference.rend())) << step;
  // front and back are only compared when elements exist, since calling them on an empty
  // std::vector is undefined.
  if (!reference.empty()) {
    EXPECT_EQ(list.front(), reference.front()) << step;
    EXPECT_EQ(list.back(), reference.back()) << step;
  }
}

// The name only labels failure messages. Because apply takes its positions from the reference's
// size, both containers always get the same arguments.
struct Operation {
  const char* name;
  // Applies the same change to both; `r` picks places and values.
  std::function<void(Small&, Reference&, std::mt19937&)> apply;
};

// Draws uniformly from 0 to count-1, so a count of 5 gives 0..4. A count of 0 returns 0 instead of
// building an invalid distribution.
std::size_t Pick(std::mt19937& r, std::size_t count) {
  return count == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, count - 1)(r);
}

// Only 50 distinct values, so duplicates are common and sorting, stability and erase_if meet equal
// elements.
std::string Value(std::mt19937& r) { return "v" + std::to_string(r() % 50); }

const Operation kOperations[] = {
    {"push_back",
     [](Small& s, Reference& v, std::mt19937& r) {
       const std::string x = Value(r);
       s.push_back(x);
       v.push_back(x);
     }},
    {"emplace_back",
     [](Small& s, Reference& v, std::mt19937& r) {
       const std::string x = Value(r);
       EXPECT_EQ(s.emplace_back(x), x);
       v.emplace_back(x);
     }},
    {"insert at a place",
     [](Small& s, Reference& v, std::mt19937& r) {
       // A range of size+1 lets the insert land at the end as well as before any element.
       const std::size_t at = Pick(r, v.size() + 1);
       const std::string x = Value(r);
       const auto it = s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), x);
       // The returned iterator must point at the new element's position.
       EXPECT_EQ(it - s.begin(), static_cast<std::ptrdiff_t>(at));
       v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), x);
     }},
    {"insert a range",
     [](Small& s, Reference& v, std::mt19937& r) {
       const std::size_t at = Pick(r, v.size() + 1);
       // Five elements are more than one block holds, so the insert must spread over blocks.
       const Reference xs = {Value(r), Value(r), Value(r), Value(r), Value(r)};
       s.insert(s.cbegin() + static_cast<std::ptrdiff_t>(at), xs.begin(), xs.end());
       v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), xs.begin(), xs.end());
     }},
    {"erase one",
     [](Small& s, Reference& v, std::mt19937& r) {
       if (v.empty()) return;
       const std::size_t at = Pick(r, v.size());
       const auto it = s.erase(s.begin() + static_cast<std::ptrdiff_t>(at));
       EXPECT_EQ(it - s.begin(), static_cast<std::ptrdiff_t>(at));
       v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
     }},
    {"erase a range",
     [](Small& s, Reference& v, std::mt19937& r) {
       // from lies in [0,size] and to in [from,size], so empty ranges occur. For example, with
       // size 6 and from 4, Pick(r,3) gives 0..2 and to becomes 4..6.
       const std::size_t from = Pick(r, v.size() + 1);
       const std::size_t to = from + Pick(r, v.size() - from + 1);
       s.erase(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to));
       v.erase(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to));
     }},
    {"erase_if",
     [](Small& s, Reference& v, std::mt19937& r) {
       const std::string x = Value(r);
       const auto hit = [&x](const std::string& e) { return e < x; };
       // Both must remove the same elements and report the same count.
       EXPECT_EQ(erase_if(s, hit), std::erase_if(v, hit));
     }},
    {"write through operator[]",
     [](Small& s, Reference& v, std::mt19937& r) {
       if (v.empty()) return;
       const std::size_t at = Pick(r, v.size());
       const std::string x = Value(r);
       s[at] = x;
       v[at] = x;
     }},
    {"write through an iterator",
     [](Small& s, Reference& v, std::mt19937& r) {
       if (v.empty()) return;
       const std::size_t at = Pick(r, v.size());
       (s.begin() + static_cast<std::ptrdiff_t>(at))->append("+");
       v[at].append("+");
     }},
    {"write front and back",
     [](Small& s, Reference& v, std::mt19937&) {
       if (v.empty()) return;
       s.front() += "<";
       v.front() += "<";
       s.back() += ">";
       v.back() += ">";
     }},
    {"pop_back",
     [](Small& s, Reference& v, std::mt19937&) {
       if (v.empty()) return;
       s.pop_back();
       v.pop_back();
     }},
    {"resize",
     [](Small& s, Reference& v, std::mt19937& r) {
       // The new size lies in [0,size+7], so the list both shrinks and grows, padding with "r".
       const std::size_t count = Pick(r, v.size() + 8);
       s.resize(count, "r");
       v.resize(count, "r");
     }},
    {"stable_sort",
     [](Small& s, Reference& v, std::mt19937&) {
       // Only the first two characters are compared, so "v1" and "v17" tie and stable_sort must
       // keep their relative order as the vector does.
       const auto firstLetters = [](const std::string& a, const std::string& b) { return a.substr(0, 2) < b.substr(0, 2); };
       std::stable_sort(s.begin(), s.end(), firstLetters);
       std::stable_sort(v.begin(), v.end(), firstLetters);
     }},
    {"sort",
     [](Small& s, Reference& v, std::mt19937&) {
       std::sort(s.begin(), s.end());
       std::sort(v.begin(), v.end());
     }},
    {"rotate",
     [](Small& s, Reference& v, std::mt19937& r) {
       const std::size_t from = Pick(r, v.size() + 1);
       const std::size_t to = from + Pick(r, v.size() - from + 1);
       // middle is drawn within [from,to], as std::rotate requires.
       const std::size_t middle = from + Pick(r, to - from + 1);
       std::rotate(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(middle),
                   s.begin() + static_cast<std::ptrdiff_t>(to));
       std::rotate(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(middle),
                   v.begin() + static_cast<std::ptrdiff_t>(to));
     }},
    {"assign from a range",
     [](Small& s, Reference& v, std::mt19937& r) {
       if (r() % 4 != 0) return;  // now and then, so that the lists grow long
       // Up to 29 fresh elements replace the whole contents.
       Reference xs(Pick(r, 30));
       for (std::string& x : xs) x = Value(r);
       s.assign(xs.begin(), xs.end());
       v = xs;
     }},
    {"clear",
     [](Small& s, Reference& v, std::mt19937& r) {
       // Clears about one step in eight so lists still grow between clears.
       if (r() % 8 != 0) return;
       s.clear();
       v.clear();
     }},
};

// Random runs of the operations, each followed by a check against
// std::vector; copies taken along the way must keep what they held while
// the original goes on changing (and the original what it holds while the
// copies change).
TEST(SharedBlockVector, BehavesAsStdVectorAndCopiesStayApart) {
  // Fixed seeds make every failure reproducible from the seed and step in the message.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 r(seed);
    Small list;
    Reference reference;
    std::vector<std::pair<Small, Reference>> copies;
    for (int step = 0; step < 120; ++step) {
      const Operation& operation = kOperations[Pick(r, std::size(kOperations))];
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + operation.name;
      // About one step in five snapshots the list with its reference. The snapshot shares blocks
      // with the list until either side writes.
      if (r() % 5 == 0) copies.emplace_back(list, reference);
      // When snapshots exist, about one step in three changes a snapshot instead of the list.
      if (!copies.empty() && r() % 3 == 0) {
        // Change a copy instead; the original must not see it.
        auto& [copy, copyReference] = copies[Pick(r, copies.size())];
        operation.apply(copy, copyReference, r);
        ExpectSame(copy, copyReference, where + " (on a copy)");
      } else {
        operation.apply(list, reference, r);
      }
      // The original is checked even after a step that only changed a copy, so a write leaking
      // through a shared block shows up at once.
      ExpectSame(list, reference, where);
      // Fatal assertions inside ExpectSame only leave that helper, so the test stops here rather
      // than running on with a broken state.
      if (testing::Test::HasFatalFailure()) return;
    }
    // Every snapshot must still match its own reference after all later changes to the list and to
    // other snapshots.
    for (const auto& [copy, copyReference] : copies) ExpectSame(copy, copyReference, "copy at the end, seed " + std::to_string(seed));
  }
}

TEST(SharedBlockVector, ConstructsAndAssignsLikeAVector) {
  const Reference abc = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  ExpectSame(Small{"a", "b", "c", "d", "e", "f", "g", "h", "i"}, abc, "initializer list");
  ExpectSame(Small(abc.begin(), abc.end()), abc, "iterator range");
  ExpectSame(Small(3, "x"), Reference(3, "x"), "count and value");
  Small list;
  list = {"a", "b"};
  ExpectSame(list, {"a", "b"}, "assigned list");
  // After the move, the moved-to list holds the contents, and the next lines check the moved-from
  // one.
  Small moved = std::move(list);
  ExpectSame(moved, {"a", "b"}, "moved to");
  EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  // The empty moved-from list must not report the same version as the list that took its contents.
  EXPECT_NE(list.GetVersion(), moved.GetVersion());
  Small other = {"z"};
  swap(other, moved);
  ExpectSame(other, {"a", "b"}, "swapped");
  ExpectSame(moved, {"z"}, "swapped back");
  // other holds two elements after the swap, so index 2 is out of range.
  EXPECT_THROW(static_cast<void>(other.at(2)), std::out_of_range);
}

TEST(SharedBlockVector, CopyingSharesAndOnlyTheWrittenBlockIsCopied) {
  Small original;
  // Forty push_backs into blocks of four fill exactly 10 blocks, which the assertion below
  // requires.
  for (int i = 0; i < 40; ++i) original.push_back(std::to_string(i));
  const std::size_t blocks = original.GetBlockCount();
  ASSERT_EQ(blocks, 10u);

  Small copy = original;
  EXPECT_EQ(SharedBlocks(original, copy), blocks);
  // A fresh copy reports the same version as its source.
  EXPECT_EQ(copy.GetVersion(), original.GetVersion());

  // Reading through a const view copies nothing.
  const Small& view = copy;
  std::size_t letters = 0;
  for (const std::string& e : view) letters += e.size();
  for (std::size_t i = 0; i < view.size(); ++i) letters += view[i].size();
  EXPECT_GT(letters, 0u);
  EXPECT_EQ(SharedBlocks(original, copy), blocks);
  EXPECT_EQ(copy.GetVersion(), original.GetVersion());

  // One write: one block of its own, the rest still shared; the original
  // keeps its value.
  copy[21] = "changed";
  // Element 21 lies in the block holding 20..23, and only that block becomes the copy's own.
  EXPECT_EQ(SharedBlocks(original, copy), blocks - 1);
  EXPECT_EQ(original[21], "21");
  // A write changes the copy's version away from the original's.
  EXPECT_NE(copy.GetVersion(), original.GetVersion());

  // An insert copies and splits its block only.
  copy.insert(copy.begin() + 2, "new");
  // Position 2 lies in the first block, so one more block stops being shared.
  EXPECT_EQ(SharedBlocks(original, copy), blocks - 2);
  EXPECT_EQ(original.size(), 40u);

  // Erasing whole blocks drops them without copying any other; erase_if
  // leaves the blocks it erases nothing from shared.
  Small erased = original;
  // Elements 8..15 fill exactly the third and fourth blocks, so both are dropped and the other 8
  // stay shared.
  erased.erase(erased.begin() + 8, erased.begin() + 16);
  EXPECT_EQ(SharedBlocks(original, erased), blocks - 2);
  Small filtered = original;
  // "35" lies in the last block (32..35), which is the only one copied.
  EXPECT_EQ(erase_if(filtered, [](const std::string& e) { return e == "35"; }), 1u);
  EXPECT_EQ(SharedBlocks(original, filtered), blocks - 1);
  // The original still reads 0..39 after all of its copies changed.
  ExpectSame(original, [] {
    Reference v;
    for (int i = 0; i < 40; ++i) v.push_back(std::to_string(i));
    return v;
  }(), "the original after its copies changed");
}

// Equal contents are equal however the blocks are cut and whether they are
// shared; one differing element anywhere makes them unequal.
TEST(SharedBlockVector, EqualityAcrossSharedAndUnsharedBlocks) {
  Small appended;
  for (int i = 0; i < 30; ++i) appended.push_back(std::to_string(i));
  Small inserted;  // the same elements in blocks cut elsewhere
  // Front inserts build the same elements through different splits. The assertion only confirms
  // the two lists share no block.
  for (int i = 29; i >= 0; --i) inserted.insert(inserted.begin(), std::to_string(i));
  ASSERT_NE(BlocksOf(appended), BlocksOf(inserted));
  EXPECT_TRUE(appended == inserted);

  Small copy = appended;
  EXPECT_TRUE(copy == appended);
  // Tests the first, a middle and the last element.
  for (std::size_t at : {0u, 13u, 29u}) {
    Small changed = appended;
    changed[at] = "x";
    EXPECT_FALSE(changed == appended) << at;
    EXPECT_FALSE(changed == inserted) << at;
    changed[at] = std::to_string(at);  // back to equal, now in a block of its own
    EXPECT_TRUE(changed == appended) << at;
    EXPECT_TRUE(changed == inserted) << at;
  }
  Small shorter = appended;
  shorter.pop_back();
  EXPECT_FALSE(shorter == appended);
  // Two empty lists compare equal.
  EXPECT_TRUE(Small() == Small());
}

TEST(SharedBlockVector, IteratorsAreRandomAccess) {
  Small list = {"a", "b", "c", "d", "e", "f", "g"};
  Small::const_iterator first = list.begin();  // a mutable iterator converts
  const Small::const_iterator last = list.cend();
  EXPECT_EQ(last - first, 7);
  EXPECT_EQ(first[5], "f");
  EXPECT_EQ(*(last - 1), "g");
  EXPECT_TRUE(first < last);
  // The elements are sorted, so lower_bound for "d" lands at index 3 through random-access
  // iterator arithmetic.
  EXPECT_EQ(std::lower_bound(list.cbegin(), list.cend(), std::string("d")) - list.cbegin(), 3);
  auto it = list.begin();
  it += 4;
  // Post-decrement yields "e" and leaves the iterator on "d".
  EXPECT_EQ(*it--, "e");
  EXPECT_EQ(*it, "d");
  EXPECT_EQ(it->size(), 1u);
  EXPECT_TRUE(list.begin() + 3 == it);
  // Checked at compile time, so standard algorithms that need random access accept both iterator
  // types.
  static_assert(std::random_access_iterator<Small::iterator>);
  static_assert(std::random_access_iterator<Small::const_iterator>);
}

}  // namespace

// A list read back after it was written takes the blocks of the list it was
// written from wherever a whole block reads alike, whatever the blocks' sizes;
// what it holds is what was read.
TEST(SharedBlockVector, AReadAlikeTakesTheBlocksItMatchesShared) {
  // Blocks of 1 to 4 elements, as edits leave them.
  Small like;
  for (int i = 0; i < 30; ++i) like.push_back(std::to_string(i));
  like.insert(like.begin() + 5, "x");
  like.erase(like.begin() + 12, like.begin() + 14);
  like.insert(like.begin() + 20, "y");
  // The contents as written, which each case below changes before reading them back.
  Reference written(like.begin(), like.end());
  ASSERT_GT(like.GetBlockCount(), 8u);
  // Walks the blocks until one ends past the index, treating GetBlockEnd as one past a block's
  // last index. The index must be below the size, or the walk runs off the end.
  const auto blockOf = [&like](std::size_t index) {
    std::size_t b = 0;
    while (like.GetBlockEnd(b) <= index) ++b;
    return b;
  };
  const std::size_t lastBlock = like.GetBlockCount() - 1;
  const struct {
    const char* name;
    std::function<void(Reference&)> change;
    std::set<std::size_t> ownBlocks;  // `like`'s blocks the read cannot share
  } cases[] = {
      {"read as written", [](Reference&) {}, {}},
      {"one element differs", [](Reference& r) { r[9] = "changed"; }, {blockOf(9)}},
      {"first and last differ", [](Reference& r) { r.front() = "a"; r.back() = "z"; }, {0, lastBlock}},
      {"cut inside a block", [&](Reference& r) { r.resize(like.GetBlockEnd(3) - 1); }, {3}},
      {"longer", [](Reference& r) { r.push_back("more"); r.push_back("and more"); }, {}},
      {"nothing read", [](Reference& r) { r.clear(); }, {}},
  };
  for (const auto& c : cases) {
    Reference read = written;
    c.change(read);
    Small list;
    // The appender fills the empty list from Add calls, comparing elements with those of like.
    WideUse::CBlockSharingAppender appender(list, like, std::equal_to<std::string>{});
    for (std::string item : read) appender.Add(std::move(item));
    // Finish comes after the last Add, before the list is checked.
    appender.Finish();
    ExpectSame(list, read, c.name);
    std::set<const void*> shared;
    // The expected sharing is every block of like that lies wholly within the read and holds no
    // changed element. For "longer", that is all of like's blocks.
    for (std::size_t b = 0; b < like.GetBlockCount(); ++b) {
      const bool wholeInRead = like.GetBlockEnd(b) <= read.size();
      if (wholeInRead && c.ownBlocks.count(b) == 0) shared.insert(like.GetBlockIdentity(b));
    }
    // The count must match exactly, so the list shares no block beyond the expected ones.
    EXPECT_EQ(SharedBlocks(list, like), shared.size()) << c.name;
    for (const void* block : shared) EXPECT_EQ(BlocksOf(list).count(block), 1u) << c.name;
    // A write to the read list leaves the list it shares with as it was.
    if (!list.empty()) {
      // Writing a shared element must copy its block first, leaving like's first element as
      // written.
      list[0] = "written";
      EXPECT_EQ(like[0], written[0]) << c.name;
    }
  }

  // Where elements are alike without being equal, the list holds `like`'s.
  Small shout;
  for (const std::string& item : written) shout.push_back(item + "!");
  Small list;
  // Elements are alike when the first is one character shorter, so "12" matches "12!". The result
  // must then hold shout's elements, not the read ones.
  WideUse::CBlockSharingAppender byLength(list, shout, [](const std::string& a, const std::string& b) {
    return a.size() + 1 == b.size();
  });
  for (std::string item : written) byLength.Add(std::move(item));
  byLength.Finish();
  EXPECT_EQ(Reference(list.begin(), list.end()), Reference(shout.begin(), shout.end()));

  Small notEmpty{"one"};
  // The appender accepts only an empty target list. A list holding "one" throws logic_error.
  EXPECT_THROW(WideUse::CBlockSharingAppender(notEmpty, like, std::equal_to<std::string>{}), std::logic_error);
}
