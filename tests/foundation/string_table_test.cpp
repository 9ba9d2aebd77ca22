/*
 * Tests for CStringTable, which loads CP932 language files and translates through their [Text] and
 * [Window] sections. Translate looks up message texts. TranslateWindow walks a tree of
 * IWindowTextNode and replaces each window text that has an entry. Files are written from UTF-8 by
 * WriteLanguageFile, and FakeNode logs every text it reads so the order of the walk can be
 * checked. Further cases cover replacing and merging on reload, the lookup one folder up, one
 * table per process, and lookups that run during a reload.
 */
#include "foundation/string_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

using WideUse::CStringTable;
using WideUse::IWindowTextNode;

// A language file as the translators write it: UTF-8 here, stored as CP932.
// "ソ" and "表" have 0x5C as their trail byte.
const char* const kLanguageFile =
    "; language file\r\n"
    "[Text]\r\n"
    "An error has occurred. The command will be cancelled.\\r\\n=エラーが発生しました。\\\\nコマンドを中止します。\r\n"
    "Single escape=一行目\\n二行目\r\n"
    "Quoted=\\\"引用\\\"\r\n"
    "Doubled quote=\\\\\\\"引用\\\\\\\"\r\n"
    "Backslash=C:\\\\\\\\temp\r\n"
    "Software=ソフトウェアの表示\r\n"
    "Trail bytes=ソn表t能\"\r\n"
    "表示=Display\r\n"
    "Cancel=Text section\r\n"
    "a?=question\r\n"
    "=empty key\r\n"
    "[Window]\r\n"
    "Progress=進行状況\r\n"
    "Cancel=キャンセル\r\n"
    "Reading=読み込み中\\\\n\r\n"
    "=empty key\r\n";

// The exact flag fails the test when a character has no CP932 form, so no case can pass only
// because a character was replaced in conversion.
std::string WriteLanguageFile(const std::filesystem::path& path, const char* utf8 = kLanguageFile) {
  bool exact = false;
  std::string cp932 = Platform::Utf8ToCp932(utf8, &exact);
  EXPECT_TRUE(exact);
  VadTest::WriteFile(path, cp932);
  return path.string();
}

TEST(StringTable, TranslatesMessagesFromACp932File) {
  VadTest::ScratchFolder folder;
  CStringTable table;
  ASSERT_TRUE(table.LoadFile(WriteLanguageFile(folder / "String.jpn"), false));

  // Worked example for "Backslash": the C++ literal puts four backslashes before "temp" in the
  // file, and the lookup must give one. In "Doubled quote" the file holds backslash, backslash,
  // backslash, quote on each side, and the quotes survive.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"escaped CR LF in a key matches a real CR LF",
       "An error has occurred. The command will be cancelled.\r\n",
       "エラーが発生しました。\nコマンドを中止します。"},
      {"single escape gives a line feed", "Single escape", "一行目\n二行目"},
      {"an escaped quote is gone after the second pass", "Quoted", "引用"},
      {"a doubled escape keeps the quote", "Doubled quote", "\"引用\""},
      {"four backslashes give one", "Backslash", "C:\\temp"},
      {"trail byte 0x5C survives both passes", "Software", "ソフトウェアの表示"},
      // Taken for backslashes, these trail bytes would turn "n", "t" and the
      // quote after them into escapes.
      {"trail byte 0x5C is never an escape", "Trail bytes", "ソn表t能"},
      {"Japanese key", "表示", "Display"},
      {"differs in case", "cancel", "cancel"},
      {"differs by a trailing space", "Cancel ", "Cancel "},
      {"missing entry comes back not unescaped", "no\\nentry", "no\\nentry"},
      {"character CP932 lacks matches no '?' key", "a😀", "a😀"},
      {"Window entries are not messages", "Progress", "Progress"},
  };
  // The name goes out with the failure, so the case that broke can be told from the others.
  for (const auto& c : cases) EXPECT_EQ(table.Translate(c.text), c.expected) << c.name;
}

TEST(StringTable, NothingLoadedPassesTextsUnchanged) {
  VadTest::ScratchFolder folder;
  CStringTable table;
  EXPECT_EQ(table.Translate("Cancel"), "Cancel");
  // With nothing loaded there is nothing to walk against, and a null node gives false.
  EXPECT_FALSE(table.TranslateWindow(nullptr));

  // A file without the sections translates nothing either.
  ASSERT_TRUE(table.LoadFile(WriteLanguageFile(folder / "other.jpn", "[Other]\r\nCancel=x\r\n"), false));
  // A file with only other sections still loads as true. The empty file in
  // LaterLoadsReplaceOrMerge loads as false.
  EXPECT_EQ(table.Translate("Cancel"), "Cancel");
}

TEST(StringTable, LoadFileLooksOneFolderUp) {
  VadTest::ScratchFolder folder;
  // A directory is put where the file would be, so the loader must pass it over and take
  // folder/String.jpn.
  std::filesystem::create_directories(folder / "bin" / "String.jpn");  // a folder, not the file
  std::filesystem::create_directories(folder / "lib");
  WriteLanguageFile(folder / "String.jpn");

  struct Case {
    const char* name;
    std::filesystem::path path;
    bool loaded;
  } cases[] = {
      {"missing beside the executable", folder / "lib" / "String.jpn", true},
      {"a folder of that name", folder / "bin" / "String.jpn", true},
      {"missing in both places", folder / "lib" / "Other.jpn", false},
  };
  for (const auto& c : cases) {
    // A fresh table for each case keeps an earlier load from making a later lookup pass.
    CStringTable table;
    EXPECT_EQ(table.LoadFile(c.path.string(), false), c.loaded) << c.name;
    EXPECT_EQ(table.Translate("表示"), c.loaded ? "Display" : "表示") << c.name;
  }
}

TEST(StringTable, LaterLoadsReplaceOrMerge) {
  VadTest::ScratchFolder folder;
  std::string first = WriteLanguageFile(folder / "String.jpn");
  std::string second = WriteLanguageFile(folder / "More.jpn", "[Text]\r\nCancel=取消\r\nExtra=追加\r\n");
  std::string empty = (folder / "Empty.jpn").string();
  VadTest::WriteFile(empty, "");

  CStringTable table;
  ASSERT_TRUE(table.LoadFile(first, false));
  // Merging overwrites Cancel with the second file's value and adds Extra, while 表示 from the first
  // file stays.
  ASSERT_TRUE(table.LoadFile(second, true));
  EXPECT_EQ(table.Translate("Cancel"), "取消");
  EXPECT_EQ(table.Translate("表示"), "Display");
  EXPECT_EQ(table.Translate("Extra"), "追加");

  // Loading with false replaces the whole table: 表示 exists only in the first file and is now
  // untranslated.
  ASSERT_TRUE(table.LoadFile(second, false));
  EXPECT_EQ(table.Translate("表示"), "表示");

  // An empty file loads as false, yet the table is still emptied: Extra is untranslated
  // afterwards.
  EXPECT_FALSE(table.LoadFile(empty, false));
  EXPECT_EQ(table.Translate("Extra"), "Extra");
}

// A window tree in memory; every node logs its reads so the walk order shows.
struct FakeWindow {
  std::string text;
  std::vector<FakeWindow> children;
  // Counts SetText calls, so a window that was skipped can be told from one written with the same
  // text.
  int sets = 0;
};

// A node is a vector plus an index, not a pointer to the window. The next sibling is index + 1 in
// the same vector, and the first child is index 0 of the window's children. The vectors are never
// resized during a walk, so the stored pointers stay valid.
class FakeNode : public IWindowTextNode {
 public:
  FakeNode(std::vector<FakeWindow>* list, size_t index, std::vector<std::string>* log)
      : list_(list), index_(index), log_(log) {}
  std::string GetText() const override {
    log_->push_back(Window().text);
    return Window().text;
  }
  void SetText(const std::string& utf8) override {
    Window().text = utf8;
    ++Window().sets;
  }
  std::unique_ptr<IWindowTextNode> GetFirstChild() const override {
    if (Window().children.empty()) return nullptr;
    return std::make_unique<FakeNode>(&Window().children, 0, log_);
  }
  std::unique_ptr<IWindowTextNode> GetNextSibling() const override {
    if (index_ + 1 >= list_->size()) return nullptr;
    return std::make_unique<FakeNode>(list_, index_ + 1, log_);
  }

 private:
  // Const, yet returning a mutable window: it reaches through the stored pointer, which lets the
  // const getters build nodes over the same data.
  FakeWindow& Window() const { return (*list_)[index_]; }
  std::vector<FakeWindow>* list_;
  size_t index_;
  std::vector<std::string>* log_;
};

TEST(StringTable, TranslatesAWindowAndEverythingInside) {
  VadTest::ScratchFolder folder;
  CStringTable table;
  ASSERT_TRUE(table.LoadFile(WriteLanguageFile(folder / "String.jpn"), false));

  // Two dialogs of one owner; the first holds a panel with a nested label.
  std::vector<FakeWindow> dialogs = {
      {"Progress", {{"Cancel", {}}, {"Panel", {{"Reading", {}}, {"", {}}}}, {"Cancel", {}}}},
      {"Progress", {{"Cancel", {}}}},
  };
  std::vector<std::string> log;
  FakeNode first(&dialogs, 0, &log);
  EXPECT_TRUE(table.TranslateWindow(&first));

  // A depth-first walk: each window is read before its children, in sibling order, and only the
  // first dialog's subtree is read, never the second dialog.
  EXPECT_EQ(log, (std::vector<std::string>{"Progress", "Cancel", "Panel", "Reading", "", "Cancel"}));
  const FakeWindow& done = dialogs[0];
  EXPECT_EQ(done.text, "進行状況");
  // Cancel takes the [Window] value, not the [Text] one ("Text section").
  EXPECT_EQ(done.children[0].text, "キャンセル");
  EXPECT_EQ(done.children[1].text, "Panel");
  // Panel has no [Window] entry and stays as it was. For Reading the literal puts a backslash and
  // n in the file, and they become one line feed.
  EXPECT_EQ(done.children[1].children[0].text, "読み込み中\n");
  EXPECT_EQ(done.children[1].children[1].sets, 0);  // an empty text is never looked up
  EXPECT_EQ(done.children[2].text, "キャンセル");
  // The sibling dialog is left alone.
  EXPECT_EQ(dialogs[1].text, "Progress");
  EXPECT_EQ(dialogs[1].children[0].text, "Cancel");
}

TEST(StringTable, WindowTextsAreComparedAsReadIntoTheBuffer) {
  // 1100 characters: the key written in full does not match, the key cut the
  // way the text is read does; a double-byte character is not split.
  const std::string longText = std::string(1022, 'x') + "表" + std::string(76, 'y');
  const std::string longText2 = std::string(1100, 'z');
  VadTest::ScratchFolder folder;
  std::string file = WriteLanguageFile(
      folder / "String.jpn",
      ("[Window]\r\n" + std::string(1022, 'x') + "=cut\r\n" + longText2 + "=full\r\n").c_str());
  CStringTable table;
  ASSERT_TRUE(table.LoadFile(file, false));

  std::vector<FakeWindow> windows = {{"top", {{longText, {}}, {longText2, {}}}}};
  std::vector<std::string> log;
  FakeNode top(&windows, 0, &log);
  ASSERT_TRUE(table.TranslateWindow(&top));
  EXPECT_EQ(windows[0].children[0].text, "cut");
  // The 1100-character key is stored in full but never matches, because the window's text is
  // compared only as far as it is read.
  EXPECT_EQ(windows[0].children[1].text, longText2);
}

TEST(StringTable, ProcessTableIsOneObjectForEveryThread) {
  CStringTable* mine = &CStringTable::GetInstance();
  auto other = std::async(std::launch::async, [] { return &CStringTable::GetInstance(); });
  // The async thread gets the same address, so GetInstance is one object for the process, not one
  // per thread.
  EXPECT_EQ(other.get(), mine);
}

TEST(StringTable, ThreadsTranslateWhileTheTableIsReloaded) {
  VadTest::ScratchFolder folder;
  std::string file = WriteLanguageFile(folder / "String.jpn");
  CStringTable table;
  ASSERT_TRUE(table.LoadFile(file, false));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (table.Translate("表示") != "Display") ++wrong;
      }
    });
  }
  // Four threads make 200 lookups each while the same file is reloaded 20 times. Every lookup must
  // still see Display, so a reload may never show a partly filled table.
  for (int i = 0; i < 20; ++i) table.LoadFile(file, false);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
