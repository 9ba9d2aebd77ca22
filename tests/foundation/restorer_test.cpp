/*
 * Tests for the value restorers and section locks: a single restorer writes its snapshot back only
 * on Restore, and a set restores every added variable in the order added. A lock template is
 * checked over any type with Enter and Leave. The reentrant critical section is probed from a
 * second thread.
 */
#include "foundation/restorer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "foundation/critical_section.h"

namespace {

TEST(Restorer, RestoresOnlyWhenAsked) {
  std::string value = "before";
  {
    WideUse::CRestorer<std::string> restorer(value);
    value = "after";
  }
  EXPECT_EQ(value, "after");

  // The snapshot is taken here, while value holds "after", so Restore goes back to that and not to
  // "before".
  WideUse::CRestorer<std::string> restorer(value);
  value = "changed";
  restorer.Restore();
  EXPECT_EQ(value, "after");
}

TEST(RestorerSet, RestoresEveryVariableInInsertionOrder) {
  int blockAlign = 2, channels = 1;
  {
    WideUse::CRestorerSet set;
    set.Add(blockAlign);
    set.Add(channels);
    blockAlign = 4;
    channels = 2;
    set.RestoreAll();
    EXPECT_EQ(blockAlign, 2);
    EXPECT_EQ(channels, 1);
  }
  // The same variable twice: the later snapshot is restored last and wins.
  int v = 1;
  WideUse::CRestorerSet set;
  set.Add(v);
  v = 2;
  // Restoring runs in insertion order, so the snapshot of 1 is written first and this one, of 2,
  // overwrites it.
  set.Add(v);
  v = 3;
  set.RestoreAll();
  EXPECT_EQ(v, 2);
}

TEST(RestorerSet, DestructionWithoutRestoreKeepsNewValues) {
  int v = 1;
  {
    WideUse::CRestorerSet set;
    set.Add(v);
    v = 9;
  }
  EXPECT_EQ(v, 9);
}

// Counts entries and exits so a test can see that each lock leaves exactly once.
struct CountingSection {
  int enters = 0, leaves = 0, depth = 0;
  void Enter() { ++enters, ++depth; }
  void Leave() { ++leaves, --depth; }
};

TEST(SectionLock, UnlockThenDestructionLeavesOnce) {
  CountingSection section;
  {
    CBasicSectionLock<CountingSection> lock(section);
    EXPECT_EQ(section.depth, 1);
    lock.Unlock();
    // A second Unlock must do nothing: the destructor then leaves no more, so leaves stays at 1.
    lock.Unlock();
    EXPECT_EQ(section.depth, 0);
  }
  EXPECT_EQ(section.enters, 1);
  EXPECT_EQ(section.leaves, 1);
}

TEST(SectionLock, HandingOutLeavesTheOldLockBeforeEnteringTheNew) {
  CountingSection first, second;
  std::unique_ptr<CBasicSectionLock<CountingSection>> held;
  LockInto(held, first);
  EXPECT_EQ(first.depth, 1);
  // Handing a new section to the same holder leaves first before entering second, so first's depth
  // is back to 0.
  LockInto(held, second);
  EXPECT_EQ(first.depth, 0);
  EXPECT_EQ(second.depth, 1);
  held.reset();
  held.reset();
  EXPECT_EQ(second.leaves, 1);
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
  CCriticalSectionHolder section;
  auto otherThreadCanEnter = [&] {
    bool entered = false;
    std::thread t([&] {
      entered = section.TryEnter();
      if (entered) section.Leave();
    });
    t.join();
    return entered;
  };
  {
    CCriticalSectionLock outer(section);
    {
      CCriticalSectionLock inner(section);  // the same thread enters again
    }
    EXPECT_FALSE(otherThreadCanEnter());
  }
  EXPECT_TRUE(otherThreadCanEnter());
}

}  // namespace
