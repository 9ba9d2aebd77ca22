#pragma once
// The options dialog ("環境設定"): the folders of the waveform-overview and
// spectrogram caches, the playback device and whether Up and Down trade
// places. Its widgets carry the names of the original options page's
// elements, so a test or a style sheet finds them by those names. The fields
// are filled from the application profile when the dialog is made; "ok"
// writes them back, cancel and the close box write nothing. "ok" keeps the
// dialog open, saying why, when a cache folder cannot be used or a setting
// cannot be stored. UI thread only.

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace Dialog {

// The cache folders the settings name: "Option" / key of the application
// profile, or the private temporary folder's `folderName` when the value is
// missing or empty, so an emptied field never sends the caches to the
// working directory. Read anew at every call.
std::string GetWaveCacheFolderSetting();
std::string GetSpectrogramCacheFolderSetting();

class COptionDlg : public QDialog {
 public:
  static constexpr int kWidthDlu = 334;
  static constexpr int kHeightDlu = 162;
  static constexpr const char* kCaption = "環境設定";
  static constexpr const char* kBrowseTitle = "キャッシュ用フォルダの指定";
  // What the device list shows without a selection: no device saved, or
  // after the saved name, that no device has it now.
  static constexpr const char* kNoDeviceChosen = "（指定なし）";
  static constexpr const char* kDeviceMissing = "（見つかりません）";
  // "ok" refused: followed by the folder (the profile's file) and the reason.
  static constexpr const char* kCacheFolderUnusable = "キャッシュ用フォルダを作成できないか、書き込みできません。\n";
  static constexpr const char* kNotStored = "設定を保存できませんでした。\n";

  // The profile's section and keys.
  static constexpr const char* kSection = "Option";
  static constexpr const char* kWaveCacheKey = "WVCacheFolderPath";
  static constexpr const char* kSpectrogramCacheKey = "SVCacheFolderPath";
  static constexpr const char* kPlayDeviceKey = "PlayDevice";
  static constexpr const char* kTurnOverKey = "TurnOverUpDownKey";

  // The widgets' object names.
  static constexpr const char* kWaveCachePath = "wave_cache_path";
  static constexpr const char* kSpectrogramCachePath = "spectrogram_cache_path";
  static constexpr const char* kPlayDevice = "play_device";
  static constexpr const char* kTurnOverUpDownKey = "turn_over_up_down_key";
  static constexpr const char* kOk = "ok";
  static constexpr const char* kCancel = "cancel";
  static constexpr const char* kWaveCachePathSelect = "wave_cache_path_select";
  static constexpr const char* kSpectrogramCachePathSelect = "spectrogram_cache_path_select";

  // Asks the user for a folder: the owner, the title and the folder to start
  // in; nothing when the user cancels.
  using FolderPicker =
      std::function<std::optional<std::string>(QWidget* owner, const std::string& title, const std::string& start)>;

  // Fills the fields from the application profile and lists the playback
  // devices of Platform::GetWaveOutSystem() in device order.
  explicit COptionDlg(QWidget* parent = nullptr);

  // Replaces the folder-browse dialog (tests).
  void SetFolderPicker(FolderPicker picker) { m_picker = std::move(picker); }

  // "ok": checks that both cache folders (an empty field: the default one)
  // exist or can be made, and take new files; then writes the four settings
  // in order and ends with Accepted. A folder that cannot be used, or a
  // write that fails, is told with the folder or file and the reason, and
  // the dialog stays open.
  void OnOK();

 private:
  void CreateControls();
  void FillFields();
  // A folder button: the field's text is the start folder and, when the
  // user chooses a folder, is replaced by it.
  void BrowseFolder(QLineEdit* field);

  QLineEdit* m_waveCachePath = nullptr;
  QLineEdit* m_spectrogramCachePath = nullptr;
  QComboBox* m_playDevice = nullptr;
  QCheckBox* m_turnOver = nullptr;
  FolderPicker m_picker;
};

}  // namespace Dialog
