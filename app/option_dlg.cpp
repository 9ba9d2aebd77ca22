/*
 * Builds the options dialog, fills it from the application profile, and checks and stores its
 * settings when "ok" is pressed. Each cache-folder setting falls back to a named folder under the
 * temporary folder when it is missing or empty. OnOK uses the same fallback for an emptied field,
 * and that folder must pass a create-and-probe test before anything is written. CreateControls
 * must run before FillFields, because FillFields fills the widgets CreateControls makes. Folder
 * browsing goes through m_picker, which the constructor sets to the file dialog and a test can
 * replace.
 */
#include "app/option_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/dialog_units.h"
#include "audio/wave_out_device_list.h"
#include "document/message_box.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/profile.h"

namespace Dialog {

namespace {

// The temporary folder and folderName are joined as given, with no separator added here; when no
// temporary folder is known the result is empty.
std::string DefaultCacheFolder(const char* folderName) {
  const std::string temp = WideUse::GetTempFolder();
  return temp.empty() ? std::string() : temp + folderName;
}

// The fallback is worked out first, so it is ready both when there is no profile and when the
// stored value is empty.
std::string CacheFolderSetting(const char* key, const char* folderName) {
  const std::string fallback = DefaultCacheFolder(folderName);
  const std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile();
  if (!profile) return fallback;
  const std::string value = profile->GetProfileString(COptionDlg::kSection, key, fallback);
  // An empty stored value falls back too, so a field saved empty reads back as the default folder.
  return value.empty() ? fallback : value;
}

// Why the caches could not use `folder`: "" when it is a folder, or has
// been made one, in which a new file can be made.
std::string WhyFolderUnusable(const std::string& folder) {
  // An empty path is refused with the "not found" message and is never tried.
  if (folder.empty()) return std::generic_category().message(ENOENT);
  std::error_code error;
  // This succeeds when the folder already exists; only a failure to make a missing part sets
  // error.
  std::filesystem::create_directories(folder, error);
  if (error) return error.message();
  // The path exists but is not a folder, for example a plain file of that name.
  if (!std::filesystem::is_directory(folder, error)) return std::generic_category().message(ENOTDIR);
  // Permissions, a read-only mount, a full disk: only a file made there tells.
  std::string probe = WideUse::AddBackslash(folder) + ".vad-probe-XXXXXX";
  // mkostemp replaces the six X's in probe's buffer with a unique name and creates that file
  // exclusively; O_CLOEXEC keeps the descriptor out of child processes.
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  ::close(fd);
  ::unlink(probe.c_str());
  // The probe file has been closed and removed, so a usable folder is left as it was found.
  return {};
}

// The length is passed, so the whole string is converted; QString::fromUtf8 replaces bytes that
// are not valid UTF-8.
QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::optional<std::string> PickFolder(QWidget* owner, const std::string& title, const std::string& start) {
  const QString chosen =
      QFileDialog::getExistingDirectory(owner, Utf8(title), Utf8(start), QFileDialog::ShowDirsOnly);
  // The file dialog returns an empty string when the user cancels.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace

// Key and folder name match the wave entry OnOK checks, so the default shown and the default
// checked are the same folder.
std::string GetWaveCacheFolderSetting() { return CacheFolderSetting(COptionDlg::kWaveCacheKey, "WVCache"); }

std::string GetSpectrogramCacheFolderSetting() {
  return CacheFolderSetting(COptionDlg::kSpectrogramCacheKey, "SVCache");
}

// The real file dialog is the picker until SetFolderPicker replaces it.
COptionDlg::COptionDlg(QWidget* parent) : QDialog(parent), m_picker(&PickFolder) {
  setWindowTitle(QString::fromUtf8(kCaption));
  CreateControls();
  FillFields();
}

void COptionDlg::CreateControls() {
  // This dialog's template names the 8-point size of the dialog font.
  QFont font = GetDialogFont();
  font.setPointSize(8);
  setFont(font);
  // Dialog units come from this 8-point font, so the size in DLUs follows the font.
  const CDialogUnits units(font);
  resize(units.X(kWidthDlu), units.Y(kHeightDlu));

  auto named = [](QWidget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  };
  m_waveCachePath = new QLineEdit(this);
  m_spectrogramCachePath = new QLineEdit(this);
  m_playDevice = new QComboBox(this);
  m_turnOver = new QCheckBox(QString::fromUtf8("上下キーの動作を入れ替える"), this);
  named(m_waveCachePath, kWaveCachePath);
  named(m_spectrogramCachePath, kSpectrogramCachePath);
  named(m_playDevice, kPlayDevice);
  named(m_turnOver, kTurnOverUpDownKey);

  auto* folders = new QGroupBox(QString::fromUtf8("キャッシュ用フォルダ"), this);
  auto* folderGrid = new QGridLayout(folders);
  auto addFolderRow = [&](int row, const char* label, QLineEdit* field, const char* buttonName) {
    auto* caption = new QLabel(QString::fromUtf8(label), folders);
    caption->setBuddy(field);
    auto* select = new QPushButton(QString::fromUtf8("参照..."), folders);
    named(select, buttonName);
    // Without auto-default, a browse button that has focus does not take Enter away from the
    // default "ok" button.
    select->setAutoDefault(false);
    // Each button captures its own field, so a chosen folder goes back to the row it was picked
    // for.
    connect(select, &QPushButton::clicked, this, [this, field] { BrowseFolder(field); });
    folderGrid->addWidget(caption, row, 0);
    folderGrid->addWidget(field, row, 1);
    folderGrid->addWidget(select, row, 2);
  };
  addFolderRow(0, "波形", m_waveCachePath, kWaveCachePathSelect);
  addFolderRow(1, "スペクトログラム", m_spectrogramCachePath, kSpectrogramCachePathSelect);
  // Only the path column stretches, so the label and the button keep their natural widths.
  folderGrid->setColumnStretch(1, 1);

  auto* playback = new QGroupBox(QString::fromUtf8("再生"), this);
  auto* playbackGrid = new QGridLayout(playback);
  auto* deviceCaption = new QLabel(QString::fromUtf8("再生デバイス"), playback);
  deviceCaption->setBuddy(m_playDevice);
  playbackGrid->addWidget(deviceCaption, 0, 0);
  playbackGrid->addWidget(m_playDevice, 0, 1);
  playbackGrid->setColumnStretch(1, 1);

  auto* keys = new QGroupBox(QString::fromUtf8("キー操作"), this);
  auto* keysLayout = new QVBoxLayout(keys);
  keysLayout->addWidget(m_turnOver);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"), this);
  named(ok, kOk);
  named(cancel, kCancel);
  ok->setDefault(true);
  // "ok" goes through OnOK, so nothing is accepted before the checks pass; cancel only rejects and
  // writes nothing.
  connect(ok, &QPushButton::clicked, this, &COptionDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(folders);
  layout->addWidget(playback);
  layout->addWidget(keys);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

void COptionDlg::FillFields() {
  const Wave::CWaveOutDeviceList devices;
  // Each entry keeps the name's own bytes, which "ok" writes back even when
  // they are not valid UTF-8.
  for (int i = 0; i < devices.GetCount(); ++i)
    m_playDevice->addItem(Utf8(devices.GetName(i)), QByteArray::fromStdString(devices.GetName(i)));
  const std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile();
  // With no profile the saved name is empty, and the list shows the "no device chosen" text.
  const std::string saved = profile ? profile->GetProfileString(kSection, kPlayDeviceKey, "") : std::string();
  // A saved device that is not there now, or none saved, leaves the list
  // without a selection, so "ok" keeps the saved name; the empty list says
  // which it is.
  m_playDevice->setCurrentIndex(devices.Find(saved));
  // For example, a saved name "X" that no device has now shows "X（見つかりません）".
  m_playDevice->setPlaceholderText(saved.empty() ? QString::fromUtf8(kNoDeviceChosen)
                                                 : Utf8(saved) + QString::fromUtf8(kDeviceMissing));
  m_waveCachePath->setText(Utf8(GetWaveCacheFolderSetting()));
  m_spectrogramCachePath->setText(Utf8(GetSpectrogramCacheFolderSetting()));
  // A missing profile or a stored 0 leaves the box unchecked.
  m_turnOver->setChecked(profile && profile->GetProfileInt(kSection, kTurnOverKey, 0) != 0);
}

// Both folders are checked before any write, so a bad second folder leaves the profile untouched.
void COptionDlg::OnOK() {
  // An emptied field stands for the default folder, which must be usable too.
  const struct {
    QLineEdit* field;
    const char* defaultName;
  } folders[] = {{m_waveCachePath, "WVCache"}, {m_spectrogramCachePath, "SVCache"}};
  for (const auto& entry : folders) {
    const std::string text = entry.field->text().toStdString();
    // An empty field is checked as the default folder, which is where the caches will go.
    const std::string folder = text.empty() ? DefaultCacheFolder(entry.defaultName) : text;
    if (const std::string why = WhyFolderUnusable(folder); !why.empty()) {
      ShowMessageBox(std::string(kCacheFolderUnusable) + folder + "\n" + why);
      // Focus moves to the failing field and the dialog stays open for a correction.
      entry.field->setFocus();
      return;
    }
  }
  // Without a profile nothing is written, yet the dialog is still accepted.
  if (const std::shared_ptr<Platform::ProfileStore> profile = Platform::GetApplicationProfile()) {
    // Written as they stand: an emptied folder field reads as the default
    // folder. The first write that fails stops the rest.
    const bool stored =
        profile->WriteProfileString(kSection, kWaveCacheKey, m_waveCachePath->text().toStdString()) &&
        profile->WriteProfileString(kSection, kSpectrogramCacheKey, m_spectrogramCachePath->text().toStdString()) &&
        (m_playDevice->currentIndex() < 0 ||
         profile->WriteProfileString(kSection, kPlayDeviceKey,
                                     m_playDevice->currentData().toByteArray().toStdString())) &&
        profile->WriteProfileInt(kSection, kTurnOverKey, m_turnOver->isChecked() ? 1 : 0);
    if (!stored) {
      // The failure gives the file and an errno-style code; a code of 0 is shown as "unknown
      // error".
      const Platform::ProfileStore::WriteFailure failure = profile->GetLastWriteFailure();
      const std::string reason =
          failure.error != 0 ? std::generic_category().message(failure.error) : std::string("unknown error");
      ShowMessageBox(std::string(kNotStored) + failure.file + "\n" + reason);
      return;
    }
  }
  // Reached only when both folders are usable and every write succeeded, or when there is no
  // profile.
  accept();
}

void COptionDlg::BrowseFolder(QLineEdit* field) {
  // An empty picker, for example one set through SetFolderPicker, makes the button do nothing.
  if (!m_picker) return;
  const std::optional<std::string> chosen =
      m_picker(this, kBrowseTitle, field->text().toStdString());
  // Cancelling the picker leaves the field's text as it was.
  if (chosen) field->setText(Utf8(*chosen));
}

}  // namespace Dialog
