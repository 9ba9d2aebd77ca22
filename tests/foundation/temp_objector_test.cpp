/*
 * Tests for CTempObjector, which borrows an object from the CTempObjectorPool singleton of its
 * type for one scope and returns it when destroyed. A returned object keeps its contents. The pool
 * grows to the largest number borrowed at once and keeps that many, and concurrent borrowers never
 * get the same object.
 */
#include "foundation/temp_objector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

// Each test borrows its own type so pools of earlier tests do not interfere.
template <int N>
struct Scratch {
  std::vector<int> data;
};

TEST(TempObjector, ReturnedObjectKeepsItsContentsForTheNextBorrower) {
  using T = Scratch<1>;
  int* firstStorage = nullptr;
  {
    WideUse::CTempObjector<T> a;
    a->data.assign(1000, 7);
    firstStorage = a->data.data();
  }
  EXPECT_EQ(WideUse::CTempObjectorPool<T>::GetInstance().GetSize(), 1u);
  WideUse::CTempObjector<T> b;
  ASSERT_EQ(b->data.size(), 1000u);
  EXPECT_EQ(b->data[999], 7);
  // The same buffer address shows that the object itself went back to the pool, capacity included,
  // not a copy.
  EXPECT_EQ(b->data.data(), firstStorage);  // capacity kept, nothing reallocated
}

TEST(TempObjector, SimultaneousBorrowsGetDistinctObjectsAndLowestIndexIsReused) {
  using T = Scratch<2>;
  T* first = nullptr;
  {
    WideUse::CTempObjector<T> a;
    WideUse::CTempObjector<T> b;
    WideUse::CTempObjector<T> c;
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_NE(b.Get(), c.Get());
    first = a.Get();
  }
  auto& pool = WideUse::CTempObjectorPool<T>::GetInstance();
  EXPECT_EQ(pool.GetSize(), 3u);
  {
    WideUse::CTempObjector<T> again;
    // Of three free objects, the one borrowed first (the lowest index) is handed out again.
    EXPECT_EQ(again.Get(), first);
  }
  EXPECT_EQ(pool.GetSize(), 3u);  // never shrinks
}

TEST(TempObjector, ReleaseOfAForeignPointerChangesNothing) {
  using T = Scratch<3>;
  auto& pool = WideUse::CTempObjectorPool<T>::GetInstance();
  const size_t before = pool.GetSize();
  T* lent = pool.Acquire();
  T foreign;
  // A pointer the pool never lent is ignored: lent stays lent, so the next Acquire gives a
  // different object.
  pool.Release(&foreign);
  T* second = pool.Acquire();
  EXPECT_NE(second, lent);  // still lent, so another object is handed out
  // At least two objects exist now, but an earlier run may have left more.
  EXPECT_EQ(pool.GetSize(), std::max<size_t>(before, 2));
  pool.Release(second);
  pool.Release(lent);
}

TEST(TempObjector, ThreadsNeverShareAnObject) {
  using T = Scratch<4>;
  std::atomic<bool> shared{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        WideUse::CTempObjector<T> s;
        s->data.assign(4, t);
        std::this_thread::yield();
        for (int v : s->data)
          if (v != t) shared = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(shared);
  // Four threads hold at most one object each at a time, so the pool never needs more than four.
  EXPECT_LE(WideUse::CTempObjectorPool<T>::GetInstance().GetSize(), 4u);
}

}  // namespace
