/*
 * Loads a string table from a CP932 file and checks that TranslateWidget swaps a dialog's title
 * and its descendants' texts for the table's values. Only texts that match a key exactly are
 * changed. Dialogs it owns and sibling dialogs of the same owner keep their text, and a null
 * widget yields false.
 */
#include "daz2/qt_window_node.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

TEST(QtWindowNode, TranslatesADialogAndTheWidgetsInsideIt) {
  VadTest::ScratchFolder folder;
  const auto file = folder / "String.jpn";
  // The file is CP932 with CRLF line ends under a "[Window]" section. The Reading value ends in an
  // escape that the check at 325 shows becoming a real newline.
  VadTest::WriteFile(file, Platform::Utf8ToCp932("[Window]\r\n"
                                                 "Progress=進行状況\r\n"
                                                 "Cancel=キャンセル\r\n"
                                                 "Options=設定\r\n"
                                                 "Skip=省略\r\n"
                                                 "Reading=読み込み中\\\\n\r\n"));
  WideUse::CStringTable table;
  ASSERT_TRUE(table.LoadFile(file.string(), false));

  QWidget owner;
  auto* dialog = new QDialog(&owner);
  dialog->setWindowTitle("Progress");
  auto* label = new QLabel("Reading", dialog);
  auto* group = new QGroupBox("Options", dialog);
  auto* check = new QCheckBox("Skip", group);
  auto* frame = new QFrame(dialog);  // shows no text, but its label is still reached
  auto* framed = new QLabel("Cancel", frame);
  auto* line = new QLineEdit("Cancel", dialog);
  auto* plain = new QPlainTextEdit("Cancel", dialog);
  auto* button = new QPushButton("Cancel", dialog);
  // No key is "Cancel later", so this button keeps its text.
  auto* unknown = new QPushButton("Cancel later", dialog);
  // A dialog the first one owns, and a second dialog of the same owner, are
  // windows of their own.
  auto* owned = new QDialog(dialog);
  owned->setWindowTitle("Progress");
  auto* sibling = new QDialog(&owner);
  sibling->setWindowTitle("Progress");
  auto* siblingButton = new QPushButton("Cancel", sibling);

  // Only the dialog is passed in. The label in the text-less frame is still reached, while owned
  // and sibling stay untouched.
  EXPECT_TRUE(DAZ2::TranslateWidget(dialog, table));

  EXPECT_EQ(dialog->windowTitle(), "進行状況");
  EXPECT_EQ(label->text(), "読み込み中\n");
  EXPECT_EQ(group->title(), "設定");
  EXPECT_EQ(check->text(), "省略");
  EXPECT_EQ(framed->text(), "キャンセル");
  EXPECT_EQ(line->text(), "キャンセル");
  EXPECT_EQ(plain->toPlainText(), "キャンセル");
  EXPECT_EQ(button->text(), "キャンセル");
  EXPECT_EQ(unknown->text(), "Cancel later");
  EXPECT_EQ(owned->windowTitle(), "Progress");
  EXPECT_EQ(sibling->windowTitle(), "Progress");
  EXPECT_EQ(siblingButton->text(), "Cancel");

  EXPECT_FALSE(DAZ2::TranslateWidget(nullptr, table));
}

}  // namespace
