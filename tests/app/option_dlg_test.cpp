/*
 * Tests the options dialog against a scratch INI profile and a simulated playback-device system.
 * Each test writes the profile bytes, builds a COptionDlg, reaches its widgets through Controls by
 * object name and drives them. It then checks the fields shown, the exact profile bytes written,
 * the messages logged and the dialog's result. OptionDlgTest swaps the process-wide profile and
 * wave-out system in its constructor and restores them in its destructor. OptionsCommandTest opens
 * the dialog through the main frame's options command in a started application and checks that the
 * folders, device and key setting reach caching, playback and zooming.
 */
#include "app/option_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/main_frame.h"
#include "audio/spectrogram_viewer.h"
#include "document/command_ids.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/waveout/simulated_wave_out.h"
#include "tests/app/app_test_support.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Dialog::COptionDlg;

// The dialog's widgets by their names.
struct Controls {
  // Each widget is found with findChild by the object name the dialog exports; a missing or
  // renamed widget leaves its pointer null here instead of failing, and Complete reports that.
  explicit Controls(COptionDlg& dialog)
      : wavePath(dialog.findChild<QLineEdit*>(COptionDlg::kWaveCachePath)),
        spectrogramPath(dialog.findChild<QLineEdit*>(COptionDlg::kSpectrogramCachePath)),
        device(dialog.findChild<QComboBox*>(COptionDlg::kPlayDevice)),
        turnOver(dialog.findChild<QCheckBox*>(COptionDlg::kTurnOverUpDownKey)),
        ok(dialog.findChild<QPushButton*>(COptionDlg::kOk)),
        cancel(dialog.findChild<QPushButton*>(COptionDlg::kCancel)),
        waveSelect(dialog.findChild<QPushButton*>(COptionDlg::kWaveCachePathSelect)),
        spectrogramSelect(dialog.findChild<QPushButton*>(COptionDlg::kSpectrogramCachePathSelect)) {}
  // Tests assert this before touching any pointer, so a missing widget fails the test instead of
  // crashing it.
  bool Complete() const {
    return wavePath && spectrogramPath && device && turnOver && ok && cancel && waveSelect && spectrogramSelect;
  }
  // Entries are read in combo-box order and converted to UTF-8; the placeholder text is not an
  // item, so it never appears in this list.
  std::vector<std::string> Devices() const {
    std::vector<std::string> names;
    for (int i = 0; i < device->count(); ++i) names.push_back(device->itemText(i).toStdString());
    return names;
  }

  // Non-owning pointers into the dialog's child tree, valid only while that dialog lives.
  QLineEdit* wavePath;
  QLineEdit* spectrogramPath;
  QComboBox* device;
  QCheckBox* turnOver;
  QPushButton* ok;
  QPushButton* cancel;
  QPushButton* waveSelect;
  QPushButton* spectrogramSelect;
};

// A profile file in a scratch folder as the application profile, and the
// simulated playback devices the test adds.
class OptionDlgTest : public ::testing::Test {
 protected:
  // The previous profile and wave-out system are saved before the test's own are installed, so the
  // destructor can put them back; members are already built when this body runs.
  OptionDlgTest() {
    previousProfile_ = Platform::GetApplicationProfile();
    Platform::SetApplicationProfile(profile_);
    previousOutput_ = Platform::SetWaveOutSystem(&devices_);
  }
  // Restores in the reverse order of installation.
  ~OptionDlgTest() override {
    Platform::SetWaveOutSystem(previousOutput_);
    Platform::SetApplicationProfile(previousProfile_);
  }
  void AddDevices(const std::vector<std::string>& names) {
    for (const std::string& name : names) devices_.AddDevice({name, ""});
  }
  // Overwrites the whole profile file, so a case starts from exactly the given bytes.
  void Store(const std::string& bytes) { VadTest::WriteFile(profilePath_, bytes); }
  std::string Stored() const { return VadTest::ReadFile(profilePath_); }

  VadTest::ScratchFolder scratch_;
  // Depends on member declaration order: scratch_ is built first, then this path, then profile_,
  // which is constructed from this path.
  fs::path profilePath_ = scratch_ / "VAD.ini";
  std::shared_ptr<Platform::IniProfile> profile_ = std::make_shared<Platform::IniProfile>(profilePath_);
  Platform::CSimulatedWaveOutSystem devices_;

 private:
  std::shared_ptr<Platform::ProfileStore> previousProfile_;
  Platform::CWaveOutSystem* previousOutput_ = nullptr;
};

TEST_F(OptionDlgTest, TheFieldsShowTheSavedSettings) {
  devices_.AddDevice({"Speakers", ""});
  // The test expects the unreadable device to be left out of the list, which moves Headphones from
  // the third slot to index 1.
  devices_.AddDevice({"Broken", "", Platform::WaveOutError::kError});  // its record cannot be read
  devices_.AddDevice({"Headphones", ""});
  // A value of 7 still shows the box checked, as asserted below.
  Store("[Option]\nWVCacheFolderPath=/data/wv\nSVCacheFolderPath=/data/sv\nPlayDevice=Headphones\n"
        "TurnOverUpDownKey=7\n");
  COptionDlg dialog;
  const Controls controls(dialog);
  ASSERT_TRUE(controls.Complete());
  EXPECT_EQ(dialog.windowTitle().toStdString(), "環境設定");
  EXPECT_EQ(controls.wavePath->text().toStdString(), "/data/wv");
  EXPECT_EQ(controls.spectrogramPath->text().toStdString(), "/data/sv");
  EXPECT_EQ(controls.Devices(), (std::vector<std::string>{"Speakers", "Headphones"}));
  EXPECT_EQ(controls.device->currentIndex(), 1);
  EXPECT_TRUE(controls.turnOver->isChecked());
}

TEST_F(OptionDlgTest, WithoutSettingsTheFieldsShowTheDefaults) {
  AddDevices({"Speakers"});
  COptionDlg dialog;
  const Controls controls(dialog);
  ASSERT_TRUE(controls.Complete());
  // With no [Option] section, both folders fall back to defaults built from the temp folder, and
  // no device is selected even though one exists.
  EXPECT_EQ(controls.wavePath->text().toStdString(), WideUse::GetTempFolder() + "WVCache");
  EXPECT_EQ(controls.spectrogramPath->text().toStdString(), WideUse::GetTempFolder() + "SVCache");
  EXPECT_EQ(controls.device->currentIndex(), -1);
  EXPECT_FALSE(controls.turnOver->isChecked());
}

TEST_F(OptionDlgTest, OkWritesTheFourSettingsInOrder) {
  AddDevices({"Speakers", "Headphones"});
  // An unrelated section must survive; the expected bytes keep it and append [Option] after a
  // blank line.
  Store("[Recent File List]\nFile1=/a.wav\n");
  COptionDlg dialog;
  const Controls controls(dialog);
  ASSERT_TRUE(controls.Complete());
  // Folders that do not exist yet are made.
  const std::string wave = (scratch_ / "caches" / "波形").string(), spectrogram = (scratch_ / "sv").string();
  controls.wavePath->setText(QString::fromStdString(wave));
  controls.spectrogramPath->setText(QString::fromStdString(spectrogram));
  controls.device->setCurrentIndex(1);
  controls.turnOver->setChecked(true);
  controls.ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Keys are written in this order; the checked box is stored as 1 and the second entry's name is
  // stored for the device.
  EXPECT_EQ(Stored(), "[Recent File List]\nFile1=/a.wav\n\n[Option]\nWVCacheFolderPath=" + wave +
                          "\nSVCacheFolderPath=" + spectrogram + "\nPlayDevice=Headphones\nTurnOverUpDownKey=1\n");
  EXPECT_TRUE(fs::is_directory(wave));
  EXPECT_TRUE(fs::is_directory(spectrogram));
  // The trial file the check made is gone.
  EXPECT_TRUE(fs::is_empty(wave));
}

// Run as root too: the folders fail for reasons permissions do not lift.
TEST_F(OptionDlgTest, OkRefusesACacheFolderThatCannotBeUsedAndStaysOpen) {
  // A regular file named plain makes plain/wv impossible to create (ENOTDIR) and makes plain
  // itself not a folder.
  VadTest::WriteFile(scratch_ / "plain", "a file");
  const std::string before = "[Option]\nWVCacheFolderPath=/before/wv\n";
  struct Case {
    const char* what;
    std::string wave;
    std::string spectrogram;
    std::string named;   // the folder the message names
    std::string reason;
  };
  const std::string good = (scratch_ / "good").string();
  // The /proc case leaves the reason empty, so only its presence is checked, not its exact text.
  const Case cases[] = {
      {"a file where a folder would go", (scratch_ / "plain" / "wv").string(), good,
       (scratch_ / "plain" / "wv").string(), std::generic_category().message(ENOTDIR)},
      {"the field names a file", good, (scratch_ / "plain").string(), (scratch_ / "plain").string(),
       std::generic_category().message(ENOTDIR)},
      // A folder no file can be made in, whoever asks.
      {"a folder that takes no files", "/proc", good, "/proc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The profile is reset for each case, so the final comparison shows that this case alone wrote
    // nothing.
    Store(before);
    // Collects the texts of the messages raised while it lives.
    DocTest::MessageLog log;
    COptionDlg dialog;
    // Showing the dialog first lets isVisible below prove that the refusal kept it open.
    dialog.show();
    const Controls controls(dialog);
    ASSERT_TRUE(controls.Complete());
    controls.wavePath->setText(QString::fromStdString(c.wave));
    controls.spectrogramPath->setText(QString::fromStdString(c.spectrogram));
    controls.ok->click();
    ASSERT_EQ(log.texts.size(), 1u);
    const std::string head = std::string(COptionDlg::kCacheFolderUnusable) + c.named + "\n";
    // rfind at position 0 is a starts-with test: the message is the fixed prefix, the folder, a
    // newline, then the reason.
    EXPECT_EQ(log.texts[0].rfind(head, 0), 0u) << log.texts[0];
    if (!c.reason.empty()) {
      EXPECT_EQ(log.texts[0], head + c.reason);
    }
    EXPECT_GT(log.texts[0].size(), head.size()) << "the reason is given";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(), before);
  }
}

// The profile's folder is a file: no write can succeed, root or not.
TEST_F(OptionDlgTest, OkSaysWhichFileCouldNotBeWrittenAndWhyAndStaysOpen) {
  VadTest::WriteFile(scratch_ / "plain", "a file");
  const std::string path = (scratch_ / "plain" / "VAD.ini").string();
  // Replaces the fixture's profile with one whose folder is a file; the fixture destructor still
  // restores the profile saved before the test.
  Platform::SetApplicationProfile(std::make_shared<Platform::IniProfile>(path));
  DocTest::MessageLog log;
  COptionDlg dialog;
  dialog.show();
  const Controls controls(dialog);
  ASSERT_TRUE(controls.Complete());
  controls.wavePath->setText(QString::fromStdString((scratch_ / "wv").string()));
  controls.ok->click();
  EXPECT_EQ(log.texts, std::vector<std::string>{std::string(COptionDlg::kNotStored) + path + "\n" +
                                                std::generic_category().message(ENOTDIR)});
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // The blocking file keeps its bytes, so the failed save did not touch it.
  EXPECT_EQ(VadTest::ReadFile(scratch_ / "plain"), "a file");
}

TEST_F(OptionDlgTest, TheDeviceListAndWhatOkWritesForIt) {
  struct Case {
    const char* what;
    std::vector<std::string> devices;
    const char* saved;  // nullptr: no saved device
    int shown;          // the selected entry
    const char* placeholder;  // shown without a selection
    int chosen;         // the entry the user picks, -1 none
    const char* written;
  };
  // When the saved name matches no device, nothing is selected and the placeholder shows that name
  // with a suffix. OK then writes the saved name back unchanged. Names compare case-sensitively.
  const Case cases[] = {
      {"no device", {}, nullptr, -1, "（指定なし）", -1, nullptr},
      {"no device, one saved", {}, "Speakers", -1, "Speakers（見つかりません）", -1, "Speakers"},
      {"a saved device that has vanished", {"Speakers", "Headphones"}, "USB Audio", -1, "USB Audio（見つかりません）", -1,
       "USB Audio"},
      {"the saved device is there", {"Speakers", "Headphones"}, "Headphones", 1, nullptr, -1, "Headphones"},
      {"names compare exactly", {"Speakers", "Headphones"}, "headphones", -1, "headphones（見つかりません）", -1,
       "headphones"},
      {"the user picks another", {"Speakers", "Headphones"}, "Headphones", 1, nullptr, 0, "Speakers"},
      {"the user picks where nothing was saved", {"Speakers", "Headphones"}, nullptr, -1, "（指定なし）", 1,
       "Headphones"},
      {"a name that is not UTF-8 is written back as it was", {"Speakers", "Card \xff"}, nullptr, -1, "（指定なし）", 1,
       "Card \xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case installs its own device system; the fixture's devices_ is put back after the loop.
    Platform::CSimulatedWaveOutSystem devices;
    for (const std::string& name : c.devices) devices.AddDevice({name, ""});
    Platform::SetWaveOutSystem(&devices);
    // With no saved device, the profile file is emptied so no PlayDevice key exists.
    Store(c.saved != nullptr ? std::string("[Option]\nPlayDevice=") + c.saved + "\n" : std::string());
    {
      // The dialog lives only in this block, so it is destroyed before the profile is inspected.
      COptionDlg dialog;
      const Controls controls(dialog);
      ASSERT_TRUE(controls.Complete());
      std::vector<std::string> shownNames;  // a name that does not decode shows replacement characters
      // Expected names go through the same UTF-8 decoding as the combo box, so an invalid byte
      // shows as a replacement character, while the written value checked below keeps the original
      // bytes.
      for (const std::string& name : c.devices) shownNames.push_back(QString::fromUtf8(name).toStdString());
      EXPECT_EQ(controls.Devices(), shownNames);
      EXPECT_EQ(controls.device->currentIndex(), c.shown);
      if (c.placeholder != nullptr) {
        EXPECT_EQ(controls.device->placeholderText().toStdString(), c.placeholder);
      }
      if (c.chosen >= 0) controls.device->setCurrentIndex(c.chosen);
      controls.ok->click();
    }
    if (c.written != nullptr) {
      // The default value distinguishes an absent key from an empty one.
      EXPECT_EQ(profile_->GetProfileString("Option", "PlayDevice", "-"), c.written);
    } else {
      // With no device saved and none chosen, OK writes no PlayDevice key at all.
      EXPECT_EQ(Stored().find("PlayDevice"), std::string::npos);
    }
  }
  // Reinstalls the fixture's system so the global does not keep pointing at the last case's
  // destroyed local object.
  Platform::SetWaveOutSystem(&devices_);
}

TEST_F(OptionDlgTest, AnEmptiedFolderFieldIsWrittenEmptyAndReadsAsTheDefault) {
  const std::string sv = (scratch_ / "sv").string();
  Store("[Option]\nWVCacheFolderPath=/data/wv\nSVCacheFolderPath=" + sv + "\n");
  {
    COptionDlg dialog;
    const Controls controls(dialog);
    ASSERT_TRUE(controls.Complete());
    controls.wavePath->clear();
    controls.ok->click();
  }
  // The emptied field is stored as an empty value, no PlayDevice key is written, and the unchecked
  // box is stored as 0.
  EXPECT_EQ(Stored(), "[Option]\nWVCacheFolderPath=\nSVCacheFolderPath=" + sv + "\nTurnOverUpDownKey=0\n");
  // An empty stored value reads back as the default, while the other folder keeps its stored path.
  EXPECT_EQ(Dialog::GetWaveCacheFolderSetting(), WideUse::GetTempFolder() + "WVCache");
  EXPECT_EQ(Dialog::GetSpectrogramCacheFolderSetting(), sv);
  COptionDlg again;
  EXPECT_EQ(Controls(again).wavePath->text().toStdString(), WideUse::GetTempFolder() + "WVCache");
}

TEST_F(OptionDlgTest, CancelTheCloseBoxAndEscapeWriteNothing) {
  AddDevices({"Speakers", "Headphones"});
  const std::string before = "[Option]\nWVCacheFolderPath=/data/wv\nPlayDevice=Speakers\n";
  // Three ways of ending the dialog, each expected to reject it without saving.
  const std::vector<std::pair<const char*, std::function<void(COptionDlg&, const Controls&)>>> ways = {
      {"cancel", [](COptionDlg&, const Controls& controls) { controls.cancel->click(); }},
      {"close box", [](COptionDlg& dialog, const Controls&) { dialog.close(); }},
      {"escape",
       [](COptionDlg& dialog, const Controls&) {
         // QDialog treats an Escape key press as reject.
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&dialog, &escape);
       }},
  };
  for (const auto& [what, end] : ways) {
    SCOPED_TRACE(what);
    Store(before);
    COptionDlg dialog;
    dialog.show();
    const Controls controls(dialog);
    ASSERT_TRUE(controls.Complete());
    controls.wavePath->setText(QStringLiteral("/elsewhere"));
    controls.device->setCurrentIndex(1);
    controls.turnOver->setChecked(true);
    end(dialog, controls);
    EXPECT_FALSE(dialog.isVisible());
    // Every way ends in Rejected with the edited fields discarded.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(Stored(), before);
  }
}

TEST_F(OptionDlgTest, TheFolderButtonsBrowseFromTheFieldAndTakeTheChoice) {
  Store("[Option]\nWVCacheFolderPath=/data/wv\nSVCacheFolderPath=/data/sv\n");
  COptionDlg dialog;
  const Controls controls(dialog);
  ASSERT_TRUE(controls.Complete());
  struct Asked {
    QWidget* owner;
    std::string title;
    std::string start;
  };
  std::vector<Asked> asked;
  std::optional<std::string> answer;
  // Replaces the real folder dialog with a recorder; returning nullopt models the user cancelling.
  dialog.SetFolderPicker([&](QWidget* owner, const std::string& title, const std::string& start) {
    asked.push_back({owner, title, start});
    return answer;
  });
  struct Case {
    QPushButton* button;
    QLineEdit* field;
    QLineEdit* other;
    std::string start;
  };
  const Case cases[] = {{controls.waveSelect, controls.wavePath, controls.spectrogramPath, "/data/wv"},
                        {controls.spectrogramSelect, controls.spectrogramPath, controls.wavePath, "/data/sv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    const QString other = c.other->text();
    asked.clear();
    // A cancelled pick must leave the field as it was.
    answer = std::nullopt;  // the user cancels
    c.button->click();
    EXPECT_EQ(c.field->text().toStdString(), c.start);
    answer = "/chosen/フォルダ";
    c.button->click();
    EXPECT_EQ(c.field->text().toStdString(), "/chosen/フォルダ");
    // Each button updates only its own field.
    EXPECT_EQ(c.other->text(), other);
    ASSERT_EQ(asked.size(), 2u);
    for (const Asked& a : asked) {
      EXPECT_EQ(a.owner, &dialog);
      EXPECT_EQ(a.title, "キャッシュ用フォルダの指定");
      // Both requests start from the stored path, because the cancelled first pick left the field
      // unchanged.
      EXPECT_EQ(a.start, c.start);
    }
  }
  // The dialog was never shown, so still being hidden means picking a folder neither showed nor
  // ended it.
  EXPECT_TRUE(dialog.isHidden()) << "browsing does not end the dialog";
  EXPECT_EQ(Stored(), "[Option]\nWVCacheFolderPath=/data/wv\nSVCacheFolderPath=/data/sv\n");
}

// The options command in the running application: what the dialog sets is
// what the next playback, the next opening and the next key press use.
class OptionsCommandTest : public AppTestSupport::AppWorldTest {
 protected:
  OptionsCommandTest() { previousOutput_ = Platform::SetWaveOutSystem(&devices_); }
  ~OptionsCommandTest() override {
    // The application is shut down and released before the wave-out system is restored, so it
    // stops using devices_ first.
    if (app_) app_->ExitInstance();
    app_.reset();
    Platform::SetWaveOutSystem(previousOutput_);
  }
  // Runs the options command; `answer` fills the dialog once it shows.
  bool RunOptions(const std::function<void(const Controls&)>& answer) {
    // The zero-delay timer runs once an event loop spins, which here is expected to be the modal
    // loop of the dialog opened below; seen stays false if no complete COptionDlg is the active
    // modal widget.
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<COptionDlg*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      const Controls controls(*dialog);
      if (!controls.Complete()) return;
      seen = true;
      answer(controls);
    });
    // Should the dialog not be found, it is closed all the same.
    QTimer::singleShot(20000, [] {
      // A fallback that closes whatever modal box is open, so a dialog that is never answered
      // cannot block the test forever.
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    // Returns only after the dialog closes, by which time the first timer has run or been skipped.
    app_->GetMainFrame()->OnCommand(CommandId::ID_OPTIONS, 0);
    return seen;
  }
  // The error_code overload makes a missing folder yield no entries instead of throwing; the
  // extension passed must include its dot.
  static bool HasFileEndingIn(const fs::path& folder, const std::string& extension) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (entry.path().extension() == extension) return true;
    return false;
  }

  Platform::CSimulatedWaveOutSystem devices_;

 private:
  Platform::CWaveOutSystem* previousOutput_ = nullptr;
};

TEST_F(OptionsCommandTest, TheChosenDeviceFoldersAndKeysTakeEffect) {
  devices_.AddDevice({"Speakers", ""});
  devices_.AddDevice({"Headphones", ""});
  StartApp({});
  CVuruzeDoc& doc = *app_->GetDocument();
  const fs::path wv = scratch_ / "wv", sv = scratch_ / "sv";
  ASSERT_TRUE(RunOptions([&](const Controls& controls) {
    controls.wavePath->setText(QString::fromStdString(wv.string()));
    controls.spectrogramPath->setText(QString::fromStdString(sv.string()));
    controls.device->setCurrentIndex(1);
    controls.turnOver->setChecked(true);
    controls.ok->click();
  }));

  // Opening a file starts building both caches; waiting until neither is building ensures their
  // files exist.
  ASSERT_TRUE(app_->OpenDocumentFile(Write("take.wav", DocTest::Recording(1, 16000, 16, 64000))));
  ASSERT_TRUE(VadTest::PumpEventsUntil([&] {
    return !doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding() &&
           !doc.GetPictures().GetSpectrogram().GetCache().IsBuilding();
  }));
  // The stored folder is reported with a trailing separator appended.
  EXPECT_EQ(CMainFrame::GetWaveCacheFolderPath(), wv.string() + "/");
  EXPECT_TRUE(HasFileEndingIn(wv, ".wvc"));
  EXPECT_TRUE(HasFileEndingIn(sv, ".svc"));

  // Drains earlier entries, so the log holds only what the play command does.
  devices_.TakeLog();
  doc.OnCmdMsg(CommandId::ID_PLAY, 0, nullptr);
  const std::vector<std::string> log = devices_.TakeLog();
  ASSERT_FALSE(log.empty());
  // The first entry is expected to open index 1, the entry chosen in the dialog.
  EXPECT_EQ(log.front().rfind("open 1 pcm", 0), 0u) << log.front();
  doc.OnCmdMsg(CommandId::ID_STOP, 0, nullptr);

  // Up now zooms out, as Down did.
  const int before = doc.GetPictures().GetWaveViewer().GetSamplesPerPixel();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(app_->GetMainFrame()->GetView(CMainFrame::ViewRow::Waveform), &up);
  // With the setting turned on, Up doubles samples per pixel, which zooms out.
  EXPECT_EQ(doc.GetPictures().GetWaveViewer().GetSamplesPerPixel(), before * 2);
}

TEST_F(OptionsCommandTest, ACancelledDialogChangesNothing) {
  devices_.AddDevice({"Speakers", ""});
  devices_.AddDevice({"Headphones", ""});
  StartApp({});
  // Baseline taken after start-up, so only the dialog's effect is compared.
  const std::string before = VadTest::ReadFile(scratch_ / "VAD.ini");
  const std::string folder = CMainFrame::GetWaveCacheFolderPath();
  ASSERT_TRUE(RunOptions([&](const Controls& controls) {
    controls.wavePath->setText(QString::fromStdString((scratch_ / "wv").string()));
    controls.device->setCurrentIndex(1);
    controls.cancel->click();
  }));
  EXPECT_EQ(VadTest::ReadFile(scratch_ / "VAD.ini"), before);
  // A cancelled dialog leaves the cache folder the main frame reports unchanged.
  EXPECT_EQ(CMainFrame::GetWaveCacheFolderPath(), folder);
}

}  // namespace
