// The label files' dialogs start in the recording's folder, whatever the
// process's working folder is.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <string>

#include "document/command_ids.h"
#include "document/vuruze_doc.h"
#include "tests/views/views_test_support.h"
#include "views/modal_dialogs.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each command opens a modal file dialog inside OnCmdMsg, so the timer below reads its folder from
// within that dialog's own event loop.
TEST(LabelDialogFolder, ExportAndImportStartBesideTheRecording) {
  Dialog::InstallModalDialogs();
  VadTest::ScratchFolder scratch;
  const fs::path takes = scratch / "takes";
  fs::create_directories(takes);
  const std::string path = (takes / "take.wav").string();
  VadTest::WriteFile(path, DocTest::Recording(1, 16000, 16, 1600, {{10, "a"}}));
  DocTest::ScratchDoc doc;
  ViewTest::RecordingHost host;
  doc.SetHost(&host);
  DocTest::MessageLog log;
  ASSERT_TRUE(doc.OnOpenDocument(path));
  doc.SetPathName(path, false);
  // Without this check the test could pass just because the dialog started in the working folder.
  ASSERT_NE(QDir::currentPath().toStdString(), takes.string());

  for (const std::uint32_t id : {CommandId::ID_LABEL_EXPORT, CommandId::ID_LABEL_IMPORT}) {
    SCOPED_TRACE(id);
    std::string shown = "(no dialog)";
    QObject guard;
    // A zero-delay shot fires once the dialog's modal loop is running; it records the folder and
    // rejects, which ends OnCmdMsg.
    QTimer::singleShot(0, &guard, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        shown = dialog->directory().absolutePath().toStdString();
        dialog->reject();
      }
    });
    // A dialog the test did not find is closed all the same.
    QTimer::singleShot(std::chrono::seconds(20), &guard, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    EXPECT_TRUE(doc.OnCmdMsg(id, 0, nullptr));
    EXPECT_EQ(shown, takes.string());
  }
  // A rejected export or import shows no message and leaves the document unmodified.
  EXPECT_TRUE(log.texts.empty());
  EXPECT_FALSE(doc.IsModified());
}

}  // namespace
