// The dialogs the document shows: the function a scope put in place, else the
// standard one (the program's modal dialogs), else the answer of a program
// without windows, which gives nothing up unasked.

#include <gtest/gtest.h>

#include <string>

#include "document/file_dialog.h"
#include "document/message_box.h"

namespace {

using Dialog::MessageBoxAnswer;
using Dialog::MessageBoxButtons;

// Puts `function` in place as the standard boxes for the scope.
using ScopedStandardBoxes = Dialog::CScopedDialogFunction<Dialog::MessageBoxFunction,
                                                          &Dialog::SetStandardMessageBoxFunction>;
using ScopedStandardOpenDialog = Dialog::CScopedDialogFunction<Dialog::OpenFileDialogFunction,
                                                               &Dialog::SetStandardOpenFileDialogFunction>;
using ScopedStandardSaveDialog = Dialog::CScopedDialogFunction<Dialog::SaveFileDialogFunction,
                                                               &Dialog::SetStandardSaveFileDialogFunction>;

// With nullptr as the standard function, ShowMessageBox prints the text and a newline to standard
// error. It returns the answer a closed box gives: Ok, No or Cancel, depending on the buttons.
TEST(DialogFunctions, WithoutWindowsABoxGoesToStandardErrorAndIsAnsweredAsClosed) {
  ScopedStandardBoxes none{nullptr};
  const struct {
    MessageBoxButtons buttons;
    MessageBoxAnswer answer;
  } cases[] = {
      {MessageBoxButtons::Ok, MessageBoxAnswer::Ok},
      {MessageBoxButtons::YesNo, MessageBoxAnswer::No},
      {MessageBoxButtons::YesNoCancel, MessageBoxAnswer::Cancel},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    const MessageBoxAnswer answer = Dialog::ShowMessageBox("保存しますか?", c.buttons);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "保存しますか?\n");
    EXPECT_EQ(answer, c.answer);
  }
}

TEST(DialogFunctions, AScopedBoxGoesBeforeTheStandardOneWhichComesBackAfterIt) {
  std::string shownBy;
  ScopedStandardBoxes standard{[&](const std::string&, MessageBoxButtons) {
    shownBy = "standard";
    return MessageBoxAnswer::Yes;
  }};
  EXPECT_EQ(Dialog::ShowMessageBox("a", MessageBoxButtons::YesNo), MessageBoxAnswer::Yes);
  EXPECT_EQ(shownBy, "standard");
  {
    // A CScopedMessageBoxFunction takes precedence over the standard function only while it lives;
    // once it leaves scope, the standard one answers again.
    Dialog::CScopedMessageBoxFunction scoped{[&](const std::string&, MessageBoxButtons) {
      shownBy = "scoped";
      return MessageBoxAnswer::No;
    }};
    EXPECT_EQ(Dialog::ShowMessageBox("b", MessageBoxButtons::YesNo), MessageBoxAnswer::No);
    EXPECT_EQ(shownBy, "scoped");
  }
  EXPECT_EQ(Dialog::ShowMessageBox("c", MessageBoxButtons::YesNo), MessageBoxAnswer::Yes);
  EXPECT_EQ(shownBy, "standard");
}

TEST(DialogFunctions, FileDialogsWithoutWindowsAreCancelledAndOtherwiseTheStandardOrScopedOneChooses) {
  Dialog::COpenFileRequest open;
  open.defaultExtension = "txt";
  Dialog::CSaveFileRequest save;
  save.defaultExtension = "wav";
  std::string path = "unchanged";
  {
    ScopedStandardOpenDialog noOpen{nullptr};
    ScopedStandardSaveDialog noSave{nullptr};
    // With no function in place, both dialogs return false and leave the path untouched.
    EXPECT_FALSE(Dialog::ShowOpenFileDialog(path, open));
    EXPECT_FALSE(Dialog::ShowSaveFileDialog(path, save));
    EXPECT_EQ(path, "unchanged");
  }
  ScopedStandardOpenDialog standardOpen{[](const Dialog::COpenFileRequest&) { return std::string("/rec/a"); }};
  ScopedStandardSaveDialog standardSave{[](const Dialog::CSaveFileRequest&) { return std::string("/rec/b"); }};
  ASSERT_TRUE(Dialog::ShowOpenFileDialog(path, open));
  // A chosen path without an extension gets the request's defaultExtension appended after a dot.
  EXPECT_EQ(path, "/rec/a.txt");
  ASSERT_TRUE(Dialog::ShowSaveFileDialog(path, save));
  EXPECT_EQ(path, "/rec/b.wav");
  // The scoped open function takes precedence over the standard one; the default extension is
  // still added to its answer.
  Dialog::CScopedOpenFileDialogFunction scoped{[](const Dialog::COpenFileRequest&) { return std::string("/rec/c"); }};
  ASSERT_TRUE(Dialog::ShowOpenFileDialog(path, open));
  EXPECT_EQ(path, "/rec/c.txt");
}

}  // namespace
