// The modal message box the program shows for the document.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <chrono>
#include <string>

#include "document/message_box.h"
#include "views/modal_dialogs.h"

namespace {

struct ShownBox {
  bool found = false;
  int height = 0;
  int screenHeight = 0;
  std::string text;
  std::string detail;
};

// Shows `text` in the standard box and answers what it looked like once
// shown; the box is closed with its OK button.
ShownBox Show(const std::string& text) {
  Dialog::InstallModalDialogs();
  ShownBox shown;
  QObject guard;
  QTimer::singleShot(0, &guard, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    shown.found = true;
    shown.height = box->frameGeometry().height();
    shown.screenHeight = box->screen()->availableGeometry().height();
    shown.text = box->text().toStdString();
    shown.detail = box->detailedText().toStdString();
    if (QAbstractButton* ok = box->escapeButton()) {
      ok->click();
    } else {
      box->reject();
    }
  });
  // A box the test did not find is closed all the same.
  QTimer::singleShot(std::chrono::seconds(20), &guard, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  });
  EXPECT_EQ(Dialog::ShowMessageBox(text), Dialog::MessageBoxAnswer::Ok);
  return shown;
}

// Hundreds of lines would make a box taller than any screen, its OK button
// out of reach: the box shows the first lines and keeps the whole text in
// its scrolling detail area. A short text is shown as it is.
TEST(ModalMessageBox, ATextTallerThanTheScreenScrollsInTheDetailArea) {
  std::string tall = "/recordings/take.wav";
  for (int i = 0; i < 600; ++i) tall += "\n保存の記録 (ジャーナル) の名前に、使用できないファイルがありました。 " + std::to_string(i);
  const ShownBox big = Show(tall);
  ASSERT_TRUE(big.found);
  EXPECT_LE(big.height, big.screenHeight);
  EXPECT_EQ(big.detail, tall);
  EXPECT_EQ(big.text.rfind("/recordings/take.wav\n保存の記録", 0), 0u) << big.text;
  EXPECT_LT(big.text.size(), tall.size() / 4);

  const std::string small = "/recordings/take.wav\nファイルが存在しません。";
  const ShownBox few = Show(small);
  ASSERT_TRUE(few.found);
  EXPECT_EQ(few.text, small);
  EXPECT_EQ(few.detail, "");
}

}  // namespace
