/*
 * Checks CProfileValue against a counting in-memory store installed as the application profile.
 * The first registration of a section and key reads the store once and fixes the value for every
 * later registration. A Set is seen at once by other instances but is written back only when an
 * instance is destroyed, and string and integer entries are cached apart. Each test runs in
 * sections suffixed with a run number because the cache outlives the test. The last test repeats
 * the round trip over a real INI file.
 */
#include "foundation/profile_value.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "tests/support/test_support.h"

namespace {

using WideUse::CProfileValue;

// A profile in memory that counts what is asked of it.
class FakeProfile : public Platform::ProfileStore {
 public:
  // Entries are keyed by section and key joined with a slash, and every read bumps a counter so
  // tests can prove the cache asked only once.
  std::string GetProfileString(const std::string& section, const std::string& key,
                               const std::string& defaultValue) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++stringReads;
    auto it = strings.find(section + "/" + key);
    return it == strings.end() ? defaultValue : it->second;
  }
  int GetProfileInt(const std::string& section, const std::string& key, int defaultValue) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++intReads;
    auto it = ints.find(section + "/" + key);
    return it == ints.end() ? defaultValue : it->second;
  }
  // Each write is also logged in order as "section/key=value", so tests can check what was written
  // back and how often.
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(mutex);
    writes.push_back(section + "/" + key + "=" + value);
    strings[section + "/" + key] = value;
    return true;
  }
  bool WriteProfileInt(const std::string& section, const std::string& key, int value) override {
    std::lock_guard<std::mutex> lock(mutex);
    writes.push_back(section + "/" + key + "=" + std::to_string(value));
    ints[section + "/" + key] = value;
    return true;
  }

  // Guards every member below, because the thread test registers from eight threads at once.
  std::mutex mutex;
  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  int stringReads = 0, intReads = 0;
  std::vector<std::string> writes;
};

// The caches live for the whole process, so every test (and every repetition
// of it) uses sections of its own.
class ProfileValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is static, so the counter keeps rising across tests and repetitions; the third run gets
    // sections ending in "#3".
    static int run = 0;
    suffix = "#" + std::to_string(++run);
    Platform::SetApplicationProfile(profile);
  }
  // Clearing the profile keeps a later test from reading through this test's store after it is
  // destroyed.
  void TearDown() override { Platform::SetApplicationProfile(nullptr); }
  std::string S(const char* section) const { return section + suffix; }

  std::shared_ptr<FakeProfile> profile = std::make_shared<FakeProfile>();
  std::string suffix;
};

TEST_F(ProfileValueTest, TheFirstRegistrationDecidesTheValue) {
  profile->strings[S("Viewer") + "/BackGroundImage"] = "stored.png";
  {
    CProfileValue<std::string> first(S("Viewer"), "BackGroundImage", "first.png");
    CProfileValue<std::string> second(S("Viewer"), "BackGroundImage", "second.png");
    EXPECT_EQ(first.Get(), "stored.png");
    EXPECT_EQ(second.Get(), "stored.png");
  }
  // Changed behind the cache's back: not seen until the next start.
  profile->strings[S("Viewer") + "/BackGroundImage"] = "changed.png";
  CProfileValue<std::string> later(S("Viewer"), "BackGroundImage", "later.png");
  EXPECT_EQ(later.Get(), "stored.png");
  // There is one read in all: the second and later registrations, and the change made behind the
  // cache, never reach the store.
  EXPECT_EQ(profile->stringReads, 1);
  EXPECT_TRUE(profile->writes.empty());
}

TEST_F(ProfileValueTest, AMissingKeyServesTheFirstDefaultAndIsNotWritten) {
  {
    CProfileValue<int> first(S("Option"), "MissingInt", 35);
    CProfileValue<int> second(S("Option"), "MissingInt", 99);
    EXPECT_TRUE(first == 35);
    EXPECT_TRUE(second == 35);
    // The second default, 99, is ignored because the key was already registered with 35.
    EXPECT_FALSE(second == 99);
    CProfileValue<std::string> text(S("Option"), "MissingText", "/tmp/WVCache");
    EXPECT_EQ(text.Get(), "/tmp/WVCache");
  }
  EXPECT_EQ(profile->intReads, 1);
  EXPECT_TRUE(profile->writes.empty());
}

TEST_F(ProfileValueTest, StringsAndIntegersAreCachedSeparately) {
  profile->strings[S("Option") + "/Both"] = "text";
  profile->ints[S("Option") + "/Both"] = 7;
  CProfileValue<std::string> text(S("Option"), "Both", "");
  CProfileValue<int> number(S("Option"), "Both", 0);
  EXPECT_EQ(text.Get(), "text");
  EXPECT_EQ(number.Get(), 7);
  EXPECT_EQ(profile->stringReads, 1);
  EXPECT_EQ(profile->intReads, 1);
  // Names are exact: another case is another key.
  CProfileValue<int> otherCase(S("option"), "both", 3);
  EXPECT_EQ(otherCase.Get(), 3);
  EXPECT_EQ(profile->intReads, 2);
}

TEST_F(ProfileValueTest, AChangedValueIsWrittenBackOnce) {
  profile->ints[S("Option") + "/Changed"] = 1;
  {
    CProfileValue<int> value(S("Option"), "Changed", 0);
    value.Set(2);
    CProfileValue<int> other(S("Option"), "Changed", 0);
    EXPECT_EQ(other.Get(), 2);
    // Set only updates the cache, so nothing reaches the store while either instance lives.
    EXPECT_TRUE(profile->writes.empty());
  }  // both destroyed: only the first writes
  // Both instances are gone, yet only one write appears.
  EXPECT_EQ(profile->writes, std::vector<std::string>{S("Option") + "/Changed=2"});
  {
    CProfileValue<std::string> path(S("Option"), "ChangedPath", "a");
    path.Set("b");
  }
  EXPECT_EQ(profile->writes, (std::vector<std::string>{S("Option") + "/Changed=2", S("Option") + "/ChangedPath=b"}));
}

TEST_F(ProfileValueTest, WithoutAnApplicationProfileNothingIsReadOrWritten) {
  Platform::SetApplicationProfile(nullptr);
  {
    CProfileValue<std::string> text(S("NoApp"), "Text", "default");
    CProfileValue<int> number(S("NoApp"), "Number", 5);
    // With no profile the given defaults are not served either: the text reads as empty and the
    // number as zero.
    EXPECT_EQ(text.Get(), "");
    EXPECT_TRUE(number == 0);
    number.Set(4);
  }
  // The fake was detached above, so neither its counters nor its write log move.
  EXPECT_EQ(profile->stringReads + profile->intReads, 0);
  EXPECT_TRUE(profile->writes.empty());
}

TEST_F(ProfileValueTest, ManyThreadsRegisteringOneKeyReadItOnce) {
  profile->ints[S("Threads") + "/Shared"] = 11;
  std::vector<std::thread> threads;
  std::vector<int> seen(8, -1);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, &seen, t] {
      for (int i = 0; i < 50; ++i) {
        // Each thread offers its own index as the default, yet all must see the stored 11.
        CProfileValue<int> value(S("Threads"), "Shared", t);
        seen[t] = value.Get();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen, std::vector<int>(8, 11));
  // Four hundred registrations race, yet the store is read once.
  EXPECT_EQ(profile->intReads, 1);
}

TEST_F(ProfileValueTest, ReadsTheIniProfile) {
  // Over the real file store: what another run wrote is read at registration.
  VadTest::ScratchFolder folder;
  auto path = folder / "VAD.ini";
  auto ini = std::make_shared<Platform::IniProfile>(path);
  ASSERT_TRUE(ini->WriteProfileString(S("Option"), "IniBacked", "/srv/cache/"));
  Platform::SetApplicationProfile(ini);
  {
    CProfileValue<std::string> value(S("Option"), "IniBacked", "");
    EXPECT_EQ(value.Get(), "/srv/cache/");
    value.Set("/srv/other/");
  }
  // A fresh IniProfile over the same path shows that the Set reached the file on destruction.
  EXPECT_EQ(Platform::IniProfile(path).GetProfileString(S("Option"), "IniBacked", ""), "/srv/other/");
}

}  // namespace
