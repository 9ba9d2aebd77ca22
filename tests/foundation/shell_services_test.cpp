#include "foundation/shell_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "foundation/string_table.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

TEST(LanguageChoice, TheJapaneseSettingLoadsTheLanguageFile) {
  // "Option"/"UserDefaultLangID" is cached for the process after its first
  // read, so this is the one test that reads it.
  VadTest::ScratchFolder folder;
  auto profile = std::make_shared<Platform::IniProfile>(folder / "VAD.ini");
  ASSERT_TRUE(profile->WriteProfileInt("Option", "UserDefaultLangID", 1041));
  Platform::SetApplicationProfile(profile);

  EXPECT_EQ(WideUse::GetChosenLanguageId(), 1041);
  EXPECT_TRUE(WideUse::IsJapaneseLanguageChosen());

  std::string programFolder = (folder / "bin").string() + "/";
  std::filesystem::create_directory(folder / "bin");
  // Missing beside the program, the file one folder up is taken.
  VadTest::WriteFile(folder / "String.jpn", Platform::Utf8ToCp932("[Text]\r\nIt ended normally.=正常終了\r\n"));
  EXPECT_TRUE(WideUse::LoadChosenLanguage(programFolder));
  EXPECT_EQ(WideUse::CStringTable::GetInstance().Translate("It ended normally."), "正常終了");

  // Empty the process's table again for the other tests.
  VadTest::WriteFile(folder / "bin" / "String.jpn", "");
  WideUse::CStringTable::GetInstance().LoadFile((folder / "bin" / "String.jpn").string(), false);
  EXPECT_EQ(WideUse::CStringTable::GetInstance().Translate("It ended normally."), "It ended normally.");
  Platform::SetApplicationProfile(nullptr);
}

class FixedFolder : public WideUse::IWaveCacheFolderProvider {
 public:
  explicit FixedFolder(std::string path) : path_(std::move(path)) {}
  std::string GetWaveCacheFolderPath() const override { return path_; }

 private:
  std::string path_;
};

TEST(WaveCacheFolder, ComesFromTheRegisteredProvider) {
  EXPECT_EQ(WideUse::GetWaveCacheFolderPath(), "");
  WideUse::SetWaveCacheFolderProvider(std::make_shared<FixedFolder>("/tmp/VAD-1000/WVCache/"));
  EXPECT_EQ(WideUse::GetWaveCacheFolderPath(), "/tmp/VAD-1000/WVCache/");

  // A cache builder reads it while the shell replaces it.
  std::atomic<bool> stop{false};
  std::atomic<int> odd{0};
  std::thread reader([&] {
    while (!stop) {
      std::string path = WideUse::GetWaveCacheFolderPath();
      if (path != "/tmp/VAD-1000/WVCache/" && path != "/srv/cache/") ++odd;
    }
  });
  for (int i = 0; i < 200; ++i)
    WideUse::SetWaveCacheFolderProvider(
        std::make_shared<FixedFolder>(i % 2 ? "/tmp/VAD-1000/WVCache/" : "/srv/cache/"));
  stop = true;
  reader.join();
  EXPECT_EQ(odd.load(), 0);

  WideUse::SetWaveCacheFolderProvider(nullptr);
  EXPECT_EQ(WideUse::GetWaveCacheFolderPath(), "");
}

}  // namespace
