/*
 * Checks that the recent file list keeps paths newest first, treats two spellings of one path as
 * the same entry, holds at most its size, and round-trips through the profile's "Recent File List"
 * section.
 */
#include "app/recent_file_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/profile.h"
#include "tests/support/test_support.h"

namespace {

using Paths = std::vector<std::string>;

TEST(RecentFileList, NewestFirstWithoutRepeatsAndAtMostItsSize) {
  CRecentFileList list(3);
  list.Add("/r/a.wav");
  list.Add("/r/b.wav");
  list.Add("/r/./a.wav");  // the same path: moves to the front
  EXPECT_EQ(list.GetEntries(), (Paths{"/r/a.wav", "/r/b.wav"}));
  list.Add("/r/c.wav");
  list.Add("/r/d.wav");
  EXPECT_EQ(list.GetEntries(), (Paths{"/r/d.wav", "/r/c.wav", "/r/a.wav"}));
  // Index 1 is c.wav, which goes; index 7 is past the end and leaves the list unchanged.
  list.Remove(1);
  list.Remove(7);
  EXPECT_EQ(list.GetEntries(), (Paths{"/r/d.wav", "/r/a.wav"}));
}

TEST(RecentFileList, SurvivesTheProfile) {
  VadTest::ScratchFolder folder;
  Platform::IniProfile profile(folder / "VAD.ini");
  CRecentFileList list(10);
  // Twelve adds into a list of ten drop 0 and 1, so File1 holds the newest entry (11) and File10
  // holds 2.
  for (int i = 0; i < 12; ++i) list.Add("/r/" + std::to_string(i) + ".wav");
  list.WriteList(profile);
  EXPECT_EQ(profile.GetProfileString("Recent File List", "File1", ""), "/r/11.wav");
  EXPECT_EQ(profile.GetProfileString("Recent File List", "File10", ""), "/r/2.wav");

  CRecentFileList shorter(10);
  shorter.Add("/r/x.wav");
  shorter.WriteList(profile);  // the slots it does not fill are emptied
  CRecentFileList read(10);
  read.ReadList(profile);
  EXPECT_EQ(read.GetEntries(), (Paths{"/r/x.wav"}));

  // File2 stays empty, and ReadList still picks up File3: an empty slot is passed over rather than
  // ending the read.
  ASSERT_TRUE(profile.WriteProfileString("Recent File List", "File3", "/r/y.wav"));
  read.ReadList(profile);
  EXPECT_EQ(read.GetEntries(), (Paths{"/r/x.wav", "/r/y.wav"}));
}

}  // namespace
