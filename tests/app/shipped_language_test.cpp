// The language file the build ships beside the program.

#include <gtest/gtest.h>

#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/vuruze_app.h"
#include "daz2/fpi2_button.h"
#include "daz2/progress_dialog.h"
#include "foundation/exceptions.h"
#include "foundation/string_table.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/waveout/wave_out.h"
#include "tests/document/document_test_support.h"
#include "tests/support/test_support.h"
#include "wavefile/riff_wave_error.h"

namespace {

namespace fs = std::filesystem;

// The file is looked for in the folder named by VAD_BUILD_DIR, or in the working directory when
// that variable is unset.
std::string ShippedLanguageFile() {
  const char* build = std::getenv("VAD_BUILD_DIR");
  return std::string(build != nullptr ? build : ".") + "/String.jpn";
}

// Any byte of 0x80 or above makes the text non-ASCII, which is how a translated text is told apart
// from one left in English.
bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Every English text the program passes through the language table.
std::vector<std::string> EnglishTexts() {
  std::vector<std::string> texts;
  // Each code in this range is passed to the lookup, and every text it returns must have a
  // translation.
  for (int code = -1; code <= 6; ++code) texts.push_back(Exception::GetErrorText(code));
  texts.push_back("Immediately save the date with another name and restart the application.");
  texts.push_back("An error has occurred. The command will be cancelled.\r\n");
  for (int code = -1; code <= 19; ++code)
    texts.push_back(RiffWave::GetEnglishErrorMessage(static_cast<RiffWave::RiffWaveError>(code)));
  using namespace Platform::WaveOutError;
  // The waveout codes are listed by name, so the check covers exactly these texts.
  for (int code : {kNoError, kError, kBadDeviceId, kAllocated, kNoDriver, kNoMemory, kInvalidParameter, kBadFormat,
                   kStillPlaying, kUnprepared})
    texts.push_back(Platform::WaveOutErrorText(code));
  texts.push_back("Conversion in progress");
  texts.push_back("Cancel");
  texts.push_back(Dialog::kProgressFormat);
  return texts;
}

// The process's table holds the shipped file while a test runs.
class ShippedLanguageTest : public ::testing::Test {
 protected:
  // The file is loaded before each test body runs. A failed load leaves loaded_ false, and each
  // test stops at its first assertion.
  ShippedLanguageTest() { loaded_ = WideUse::CStringTable::GetInstance().LoadFile(ShippedLanguageFile(), false); }
  ~ShippedLanguageTest() override {
    // An empty file empties the table again.
    VadTest::WriteFile(scratch_ / "empty", "");
    WideUse::CStringTable::GetInstance().LoadFile((scratch_ / "empty").string(), false);
  }
  VadTest::ScratchFolder scratch_;
  bool loaded_ = false;
};

TEST_F(ShippedLanguageTest, EveryEnglishTextHasAJapaneseTranslation) {
  ASSERT_TRUE(loaded_);
  WideUse::CStringTable& table = WideUse::CStringTable::GetInstance();
  for (const std::string& english : EnglishTexts()) {
    const std::string shown = table.Translate(english);
    // A translation must differ from its English and contain a non-ASCII byte, so an entry that
    // only repeats English text fails.
    EXPECT_NE(shown, english);
    EXPECT_FALSE(IsAscii(shown)) << english;
  }
  // Line ends inside the texts survive both passes of unescaping, and a
  // double-byte character whose second byte is a backslash stays whole.
  EXPECT_EQ(table.Translate("An error has occurred. The command will be cancelled.\r\n"),
            "エラーが発生しました。コマンドを中止します。\r\n");
  // This message contains a line break, and it must come out intact after the unescaping.
  EXPECT_EQ(table.Translate(RiffWave::GetEnglishErrorMessage(RiffWave::RiffWaveError::kCannotOpenFile)),
            "ファイルを開けません。\nディスクが挿入されているか、ドライブが正しく接続されているか確認してください。");
  EXPECT_EQ(table.Translate("Unexpected An error has occurred."), "予期しないエラーが発生しました。");
}

TEST_F(ShippedLanguageTest, TheProgressTimeKeepsItsConversions) {
  ASSERT_TRUE(loaded_);
  // The translated format must pass Dialog::HasSameConversions against the English one, because
  // FormatProgressTime fills it with the same arguments: 65 seconds elapsed shows as 01:05 and 3
  // remaining as 00:03.
  const std::string format = WideUse::CStringTable::GetInstance().Translate(Dialog::kProgressFormat);
  EXPECT_TRUE(Dialog::HasSameConversions(format, Dialog::kProgressFormat));
  EXPECT_EQ(Dialog::FormatProgressTime(65, 3), "経過 01:05 / 残り 00:03");
}

// Opens a 44.1 kHz recording in a program started with Japanese chosen and
// the shipped language file beside it; ends with 0 when the conversion
// dialog showed its caption and its Cancel button in Japanese.
void ConvertInJapanese() {
  // The inner block closes before std::exit, which runs no destructors of locals. This way the app
  // and the scratch folder are torn down first.
  bool ok = false;
  {
    VadTest::ScratchFolder scratch;
    fs::create_directories(scratch / "bin");
    // The copy goes into bin, which becomes the program folder below, so the app finds the
    // language file beside itself.
    fs::copy_file(ShippedLanguageFile(), scratch / "bin" / "String.jpn");
    auto profile = std::make_shared<Platform::IniProfile>(scratch / "VAD.ini");
    // Language ID 1041 stored under Option is what this test relies on to make start-up choose
    // Japanese.
    profile->WriteProfileInt("Option", "UserDefaultLangID", 1041);
    CVuruzeAppSettings settings;
    settings.profile = profile;
    settings.programFolder = (scratch / "bin").string() + "/";
    settings.instanceFolder = (scratch / "bin").string() + "/";
    const std::string path = (scratch / "take.wav").string();
    VadTest::WriteFile(path, DocTest::Recording(1, 44100, 16, 441000));
    std::string caption, cancel;
    // The zero timer fires at the first pass of an event loop, which the test expects to run while
    // the conversion dialog is up. It reads the title and the Cancel button's caption (converted
    // from CP932), then cancels so that InitInstance returns. If no dialog exists by then, both
    // texts stay empty and the check fails.
    QTimer::singleShot(0, [&] {
      if (Dialog::CProgressDlg2Base* dialog = Dialog::CProgressDlg2Base::GetNewest()) {
        caption = dialog->windowTitle().toStdString();
        DAZ2::CFPI2ViewerBase* viewer = dialog->GetHostWidget().GetViewer();
        using Button = DAZ2::CFPI2Button<DAZ2::CFPI2ViewerBase>;
        if (auto* button = viewer ? dynamic_cast<Button*>(viewer->FindObject("Cancel")) : nullptr)
          cancel = Platform::Cp932ToUtf8(button->GetCaption().GetText());
        dialog->OnCancel();
      }
    });
    CVuruzeApp app(settings);
    app.InitInstance({path});
    app.ExitInstance();
    // Both the caption and the button text must match the expected Japanese texts exactly.
    ok = caption == "変換中" && cancel == "キャンセル";
    if (!ok) std::fprintf(stderr, "caption \"%s\", cancel \"%s\"\n", caption.c_str(), cancel.c_str());
  }
  std::exit(ok ? 0 : 1);
}

TEST(ShippedLanguageDeathTest, TheConversionDialogSpeaksJapanese) {
  // The threadsafe style re-runs the test binary for the child, so the child does not inherit the
  // parent's threads halfway through a fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ConvertInJapanese(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
