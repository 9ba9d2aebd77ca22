// Saving: the file model takes the working marks and labels, the background
// saver writes it (in place into the recording's own file, or as a whole
// new file) while the host keeps the window responsive, the caches of
// samples the save kept take the file's new key, the document follows what
// was written (a working copy and all made from it stay; a recording that
// is its own working file is reopened), and its side label file follows.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "audio/wave_format_converter.h"
#include "document/command_ids.h"
#include "document/file_dialog.h"
#include "document/label_export.h"
#include "document/label_file.h"
#include "document/message_box.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "platform/text.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/record_index.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"

namespace {

const char* const kSaveWhileCaching = "キャッシュ作成中に保存をすることはできません。";
const char* const kSaveWhileSaving = "保存中に新たな保存をすることはできません。";
const char* const kFreeSpaceQueryFailed = "保存先ディレクトリの空き容量確認に失敗しました。\n保存を強行しますか?";
const char* const kCannotOpenForSave =
    "保存用にファイルを開くことができません。\nファイルが他で使用されていないか確認して下さい。"
    "エクスプローラーがファイルを開いている可能性があります。";
const char* const kWriteFailed = "\nファイルを保存できませんでした。";
const char* const kEditsKept = "編集内容はそのまま残っています。";
const char* const kNothingWritten = "このファイルには何も書き込んでいません。";

const char* const kInUseElsewhere =
    "他のプログラムがこのファイルをロックしているため、保存できません (保存中の場合もあります)。"
    "そのプログラムがロックを解除してから、もう一度保存して下さい。";
const char* const kJournalInUseElsewhere =
    "他のプログラムがこのファイルの保存の記録 (ジャーナル) を使用しています。"
    "その使用が終わってから、もう一度保存して下さい。";
const char* const kFolderNotCommitted =
    "\nファイルは保存しましたが、フォルダーの内容をディスクに書き込むことができませんでした。"
    "システムが書き込む前に電源が切れると、次に開いたときにファイルが保存前の状態に戻ることがあります。\n";
const char* const kChangedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって変更されたため、保存できません。"
    "元のファイルは変更されていません。\n名前を付けて保存しますか?";
const char* const kReplacedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって別のファイルに置き換えられたため、保存できません。"
    "置き換えられたファイルは変更されていません。\n名前を付けて保存しますか?";
const char* const kFileUnchanged = "元のファイルは変更されていません。\n編集内容はそのまま残っています。";
const char* const kSaveElsewhere = "\n「名前を付けて保存」で別の名前を付けて保存して下さい。";
const char* const kNameChanged =
    "保存を始めた後に、この名前に別のファイルやリンクが置かれたため、保存しませんでした。"
    "どのファイルにも何も書き込んでいません。\n編集内容はそのまま残っています。";

const char* const kNoSafeReplace =
    "\nこのファイルのあるボリュームは、二つのファイルを一度の操作で入れ替えることができず、このフォルダーには"
    "他のユーザーも書き込めるため、置き換えている間に置かれた別のファイルを守れません。保存しませんでした。";

const char* const kCutOnDisk =
    "\nファイルが開かれた後に他のプログラムによって切り詰められたため、音声データを読み出すことができません。"
    "Waveファイルとして保存することはできません。\nマークとラベルをラベルファイルに書き出して残しますか?";

const char* const kReplaceSideLabelFile =
    "\nこのラベルファイルは保存時に書き出されたものではありません。現在のマークとラベルで置き換えますか?\n"
    "「いいえ」ではラベルファイルをそのまま残します (Waveファイルは保存されています)。";
const char* const kRewrittenOnDisk =
    "\nファイルが開かれた後に他のプログラムによって書き換えられ、音声データの位置または形式が変わったため、"
    "Waveファイルとして保存することはできません。\nマークとラベルをラベルファイルに書き出して残しますか?";
const char* const kNoSamples =
    "\n音声データ (dataチャンク) を読み取ることができなかったため、Waveファイルとして保存することはできません。"
    "\nマークとラベルをラベルファイルに書き出して残しますか?";
const char* const kNotReadBack =
    "保存後に読み返したファイルのマークとラベルが、書き込んだものと一致しませんでした。";
const char* const kSamplesChangedOnDisk =
    "\nファイルが開かれた後に他のプログラムによって書き換えられました。このまま保存すると、"
    "書き換えられた後の音声データにマークとラベルを付けて保存します。\n"
    "「はい」: このまま保存します。\n「いいえ」: 保存せずに、マークとラベルをラベルファイルに書き出します。\n"
    "「キャンセル」: 保存しません。";
const char* const kNoTargetFolder = "\n保存先のフォルダが存在しません。";
const char* const kLinkedTarget =
    "\nこのファイルには別の名前 (ハードリンク) があります。ファイル全体を新しく書き直すため、"
    "保存すると別の名前のほうは元の内容のまま残ります。\n保存しますか?";

// Whether the side label file of the recording at `path` may be written
// without asking: there is none, or a save wrote it, dating it as the
// recording. Asked before the save changes the recording's date.
bool IsOwnSideLabelFile(const std::string& path) {
  struct stat label {}, recording {};
  if (::stat(GetSideLabelFilePath(path).c_str(), &label) != 0) return errno == ENOENT;
  return ::stat(path.c_str(), &recording) == 0 && label.st_mtim.tv_sec == recording.st_mtim.tv_sec &&
         label.st_mtim.tv_nsec == recording.st_mtim.tv_nsec;
}

std::optional<std::uint64_t> BytesFree(int answer, const struct statvfs& info) {
  if (answer != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<std::uint64_t> QueryFreeSpace(const std::string& folder) {
  struct statvfs info {};
  return BytesFree(::statvfs(folder.c_str(), &info), info);
}

std::optional<std::uint64_t> QueryFreeSpace(int folder) {
  struct statvfs info {};
  return BytesFree(::fstatvfs(folder, &info), info);
}

// m_saving is true for the whole save, on every way out.
class CSavingFlag {
 public:
  explicit CSavingFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~CSavingFlag() { flag_ = false; }
  CSavingFlag(const CSavingFlag&) = delete;
  CSavingFlag& operator=(const CSavingFlag&) = delete;

 private:
  bool& flag_;
};

std::string DescribeFailure(const CBackgroundSaver::CFailure& failure) {
  if (failure.notReadBack) return kNotReadBack;
  if (failure.errorNumber != 0) return std::generic_category().message(failure.errorNumber);
  return RiffWave::GetErrorMessage(failure.formatError);
}

// Orders marks by id, then by working frame. An object, not a function:
// the sorts of a million marks call it inline.
struct CByMark {
  template <typename Mark>
  bool operator()(const Mark& a, const Mark& b) const {
    return a.id != b.id ? a.id < b.id : a.work < b.work;
  }
};

// Hands out the entries of a list sorted by CByMark, each once: marks that
// share an id and a working frame take the entries of theirs in turn.
template <typename Mark>
class CMarkTaker {
 public:
  explicit CMarkTaker(const std::vector<Mark>& marks) : m_marks(marks), m_taken(marks.size(), false) {}

  // An entry of the mark `id` at working frame `work` not yet handed out;
  // null when there is none.
  const Mark* Take(std::uint32_t id, std::uint32_t work) {
    const auto [first, last] = std::equal_range(m_marks.begin(), m_marks.end(), Mark{id, work, 0}, CByMark{});
    // Those handed out come first.
    const auto at = std::partition_point(first, last, [this](const Mark& mark) { return m_taken[Index(mark)]; });
    if (at == last) return nullptr;
    m_taken[Index(*at)] = true;
    return &*at;
  }

 private:
  std::size_t Index(const Mark& mark) const { return static_cast<std::size_t>(&mark - m_marks.data()); }

  const std::vector<Mark>& m_marks;
  std::vector<bool> m_taken;
};

// A frame of the file at the working rate, where opening the file shows it.
std::uint32_t AtWorkingRate(std::uint32_t frame, std::int64_t workRate, std::int64_t fileRate) {
  if (fileRate <= 0 || workRate <= 0 || fileRate == workRate) return frame;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(Wave::ScaleToRate(frame, workRate, fileRate),
                                                           std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

bool CVuruzeDoc::OnSaveDocument(const std::string& path) {
  m_failureAtSave = {};
  m_targetAtSave.clear();
  m_fileWrittenAtSave = false;
  if (m_pictures.GetWaveViewer().GetOverviewCache().IsBuilding()) {
    Dialog::ShowMessageBox(kSaveWhileCaching);
    return false;
  }
  if (m_saving) {
    Dialog::ShowMessageBox(kSaveWhileSaving);
    return false;
  }
  const bool ownFile = IsDocumentFile(path);
  // Written over or cut by another program: what the file holds now is not
  // what was opened, and a save would pass it off as the recording. A file
  // moved over its name is another program's: never written over. Asked
  // here to spare the save; the saver asks again under the file's lock.
  if (ownFile && m_fileWave.data.HasSourceChanged()) return RefuseChangedFile(path, kChangedOnDisk);
  if (ownFile && IsReplacedOnDisk(path)) return RefuseChangedFile(path, kReplacedOnDisk);
  if (const char* why = WhySamplesCannotBeSaved(ownFile)) {
    // No whole file can be written from samples that are gone; the marks
    // and labels can still be kept.
    const bool exportLabels = Dialog::ShowMessageBox(GetPathName() + why, Dialog::MessageBoxButtons::YesNo) ==
                              Dialog::MessageBoxAnswer::Yes;
    if (exportLabels) ExportLabels();
    return false;
  }
  // Another file gets the samples the recording holds now, which are not
  // those the user saw: only when the user says so.
  if (m_fileWave.data.HasSourceChanged()) {
    const Dialog::MessageBoxAnswer answer =
        Dialog::ShowMessageBox(GetPathName() + kSamplesChangedOnDisk, Dialog::MessageBoxButtons::YesNoCancel);
    if (answer == Dialog::MessageBoxAnswer::No) ExportLabels();
    if (answer != Dialog::MessageBoxAnswer::Yes) return false;
  }
  const char* onDisk = nullptr;
  bool saved = false;
  {
    CSavingFlag saving(m_saving);
    const bool ownLabelFile = IsOwnSideLabelFile(path);
    // The marks the user saves, whatever reading the written file back gives.
    const CLabelExportContext marks(m_workWave, GetPathName());
    // Resolved once for the whole save: every step of it, the side label
    // file's too, works in the folder held here.
    const WideUse::CSaveName name = RiffWave::ResolveSaveTarget(path);
    saved = SaveWaveFile(path, name, &onDisk);
    if (saved) WriteSideLabelFile(path, name, ownLabelFile, marks);
  }
  // Save As is a save of its own: offered once this one has ended.
  if (onDisk != nullptr) return RefuseChangedFile(path, onDisk);
  return saved;
}

bool CVuruzeDoc::RefuseChangedFile(const std::string& path, const char* refusal) {
  const bool saveAs =
      Dialog::ShowMessageBox(path + refusal, Dialog::MessageBoxButtons::YesNo) == Dialog::MessageBoxAnswer::Yes;
  if (saveAs) OnFileSaveAs();
  return false;
}

bool CVuruzeDoc::OnFileSaveAs() {
  if (GetPathName().empty()) return false;
  const WideUse::CSplitPath split(GetPathName());
  Dialog::CSaveFileRequest request;
  request.initialFolder = split.GetFolder();
  request.initialName = split.GetFileName();
  request.defaultExtension = "wav";
  request.filters = {{"Waveファイル", "*.wav"}};
  request.owner = GetHost() ? GetHost()->GetMainWindow() : nullptr;
  std::string path;
  if (!Dialog::ShowSaveFileDialog(path, request)) return false;
  // The reload reads any other name as a label file: the recording written
  // under it would come back as marks.
  if (!WideUse::HasExtension(path, ".wav")) path += ".wav";
  if (!OnSaveDocument(path)) return false;
  SetPathName(path, true);
  return true;
}

const char* CVuruzeDoc::WhySamplesCannotBeSaved(bool ownFile) const {
  // Opened without them (a save cut short, a file under another name):
  // the file would lose whatever samples it still holds.
  if (!m_fileWave.data.present) return kNoSamples;
  if (ownFile) return nullptr;
  switch (GetSampleLayoutChange()) {
    case SampleLayoutChange::kMoved: return kRewrittenOnDisk;
    case SampleLayoutChange::kShrunk: return kCutOnDisk;
    case SampleLayoutChange::kNone: break;
  }
  return m_fileWave.data.HasSourceShrunk() ? kCutOnDisk : nullptr;
}

CVuruzeDoc::SampleLayoutChange CVuruzeDoc::GetSampleLayoutChange() const {
  const RiffWave::CDataChunk& data = m_fileWave.data;
  if (!data.HasSourceChanged()) return SampleLayoutChange::kNone;
  // The samples are copied from where they lay when the file was opened:
  // a header rewritten at another length moves them.
  Model now;
  try {
    RiffWave::ReadRiffWave(now, data.GetPath());
  } catch (...) {
    return SampleLayoutChange::kMoved;
  }
  const RiffWave::CFormatChunk& was = m_fileWave.format;
  const RiffWave::CFormatChunk& is = now.format;
  const bool sameFormat = was.wFormatTag == is.wFormatTag && was.nChannels == is.nChannels &&
                          was.nSamplesPerSec == is.nSamplesPerSec && was.nBlockAlign == is.nBlockAlign &&
                          was.wBitsPerSample == is.wBitsPerSample && was.extension == is.extension;
  if (!sameFormat || !now.data.present || now.data.GetIdentity() != data.GetIdentity() ||
      now.data.GetRegionStart() != data.GetRegionStart()) {
    return SampleLayoutChange::kMoved;
  }
  return now.data.GetCopyLength() < data.GetCopyLength() ? SampleLayoutChange::kShrunk : SampleLayoutChange::kNone;
}

bool CVuruzeDoc::IsDocumentFile(const std::string& path) const {
  return !GetPathName().empty() && WideUse::IsSamePath(path, GetPathName(), true);
}

void CVuruzeDoc::PrepareFileModel() {
  RiffWave::SortCuePoints(m_workWave.cue.points);
  m_pictures.ReselectMark();
  m_fileWave.voza.present = true;
  // The file records the last change the edits stamped.
  if (m_workWave.voza.present) {
    m_fileWave.voza.date = m_workWave.voza.date;
    m_fileWave.voza.time = m_workWave.voza.time;
    m_fileWave.voza.comment = m_workWave.voza.comment;
  }
  TransferMarksToFile();
  // Marks that the file's rate puts on one frame keep their labels apart:
  // the file never holds a label without its mark.
  RiffWave::KeepLabelledMarksApart(
      m_fileWave.cue, m_fileWave.adtl,
      std::min<std::int64_t>(m_fileWave.GetFrameCount(), std::numeric_limits<std::uint32_t>::max()));
  std::erase_if(m_fileWave.others,
                [](const RiffWave::CRawChunk& chunk) { return chunk.code == RiffWave::kFourCCFiller; });
  m_fileWave.adtl.others.clear();
}

bool CVuruzeDoc::SaveWaveFile(const std::string& path, const char** onDisk) {
  return SaveWaveFile(path, RiffWave::ResolveSaveTarget(path), onDisk);
}

bool CVuruzeDoc::SaveWaveFile(const std::string& path, const WideUse::CSaveName& name, const char** onDisk) {
  PrepareFileModel();
  // Every edit leaves the samples as they are: the file they are read from
  // takes only what changed, in place under the saver's journal. Any other
  // target gets the whole file, its samples read through the descriptor
  // the file model holds.
  // What stands at the name, looked at once for the choice and the room.
  struct stat info {};
  const bool there =
      name.folder && ::fstatat(name.folder->Descriptor(), name.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
  bool inPlace = there && m_fileWave.data.GetIdentity().Matches(info);
  std::uint64_t length = 0;
  if (inPlace) {
    try {
      length = CBackgroundSaver::GetSaveSize(m_fileWave, true);
    } catch (RiffWave::RiffWaveError) {
      inPlace = false;  // the format no longer fits its slot
    }
  }
  if (!inPlace) length = CBackgroundSaver::GetSaveSize(m_fileWave, false);
  // An in-place save needs room for what the file grows by, and for its
  // journal beside it.
  std::uint64_t need = length;
  if (inPlace) {
    const auto now = static_cast<std::uint64_t>(info.st_size);
    need = (length > now ? length - now : 0) + RiffWave::GetJournalSpace(now, length, m_fileWave.data.size);
  }
  if (!CheckFreeSpace(path, name, need)) return false;
  // The caches of samples a save keeps stay theirs under the file's new key.
  const bool ownFile = IsDocumentFile(path);
  const std::string cacheKey = GetCacheKeyToCarry();
  // What is written: an edit refused while the save runs is not.
  const RiffWave::CCueChunk savedCue = m_workWave.cue;
  const RiffWave::CAssociatedDataList savedLabels = m_workWave.adtl;

  CBackgroundSaver::CFailure failure;
  bool failed = false;
  // The file as the saver read it back: the document follows it without
  // reading it once more.
  std::optional<Model> written;
  RiffWave::CJournalNotice notice;
  if (!RunSaver(path, name, inPlace, false, ownFile, failed, failure, written, notice)) return false;
  if (failed && failure.linked) {
    // Asked only now: the in-place save keeps the links, and only the saver
    // knows whether it could be made.
    if (Dialog::ShowMessageBox(path + kLinkedTarget, Dialog::MessageBoxButtons::YesNo) !=
        Dialog::MessageBoxAnswer::Yes) {
      return false;
    }
    if (!RunSaver(path, name, inPlace, true, ownFile, failed, failure, written, notice)) return false;
  }
  if (failed && (failure.changedOnDisk || failure.replacedOnDisk)) {
    if (onDisk != nullptr) *onDisk = failure.replacedOnDisk ? kReplacedOnDisk : kChangedOnDisk;
    return false;
  }
  if (failed) {
    Dialog::ShowMessageBox(DescribeSaveName(path) + DescribeSaveFailure(failure, notice));
    // What the file holds now is our own save's doing (or its rollback's,
    // or that of the rollback of an earlier save of ours the job began
    // with), which its journal settles before the next one: no other
    // program changed it. The job checked the file under its lock first.
    const bool touched = failure.putBack || failure.notSettled || failure.holds != RiffWave::TargetHolds::kOld ||
                         notice.recovery == RiffWave::JournalRecovery::kRolledBack;
    if (touched && failure.holds != RiffWave::TargetHolds::kOther && IsHeldFile(name)) {
      m_fileWave.data.AdoptSourceVersion();
    }
    return false;
  }
  if (!cacheKey.empty()) CarryCaches(cacheKey, path, ownFile);
  // A save changes chunks, never samples: a converted recording keeps its
  // working copy and everything made from it.
  if (!m_workingCopy.empty() && FollowSavedFile(path, savedCue, savedLabels, std::move(written))) return true;

  const bool wasPlaying = m_playback.IsPlaying();
  std::string workPath = path;
  PrepareConvertedCopy(workPath, m_sourceRate, m_sourceBits, m_sourceChannels);
  bool result = false;
  if (LoadWaveFile(path, workPath, true, std::move(written))) {
    m_pictures.RedrawWaveform();
    UpdateAllViews();
    SetModifiedFlag(false);
    result = true;
  }
  if (wasPlaying && GetHost()) GetHost()->SendCommandToMainWindow(CommandId::ID_PLAY, 0);
  return result;
}

bool CVuruzeDoc::RunSaver(const std::string& path, const WideUse::CSaveName& name, bool inPlace, bool replaceLinked,
                          bool ownFile, bool& failed, CBackgroundSaver::CFailure& failure,
                          std::optional<Model>& written, RiffWave::CJournalNotice& notice) {
  // The user waits for this save: it runs at normal priority.
  if (!m_saver.Start(name, path, m_fileWave, inPlace, WideUse::ThreadPriority::Normal, replaceLinked, ownFile)) {
    Dialog::ShowMessageBox(kCannotOpenForSave);
    return false;
  }
  WaitForSaver();
  failed = m_saver.HasFailed();
  failure = m_saver.GetFailure();
  written = m_saver.TakeReadBack();
  notice = m_saver.GetJournalNotice();
  const int folderError = m_saver.GetFolderSyncError();
  m_failureAtSave = failed ? failure : CBackgroundSaver::CFailure{};
  m_targetAtSave = m_saver.GetTarget();
  m_fileWrittenAtSave = !failed;
  m_saver.Reset();
  // The journal the save failed for is told with the failure, once.
  const bool toldWithFailure = failed && (failure.notSettled || failure.journalInTheWay || failure.busy);
  if (!toldWithFailure) TellJournalNotice(notice);
  if (!failed && folderError != 0) {
    Dialog::ShowMessageBox(m_targetAtSave + kFolderNotCommitted + std::generic_category().message(folderError));
  }
  return true;
}

std::string CVuruzeDoc::DescribeSaveFailure(const CBackgroundSaver::CFailure& failure,
                                            const RiffWave::CJournalNotice& notice) {
  using Recovery = RiffWave::JournalRecovery;
  if (failure.accessNotKept) return kWriteFailed + (kFileUnchanged + DescribeTwinFault(failure.twin)) + kSaveElsewhere;
  if (failure.nameChanged && failure.nameHoldsNew) {
    return "\n保存を始めた後に、この名前に別のファイルが置かれました。ファイルはこの名前に保存しましたが、"
           "置かれていたファイルを元に戻せなかったため、そのファイルは " +
           failure.displaced + " にあります。";
  }
  if (failure.nameChanged && !failure.displaced.empty()) {
    return kWriteFailed + std::string(kNameChanged) + "\nその間に他のプログラムが置いたファイルが " +
           failure.displaced + " に残っています (削除していません)。";
  }
  if (failure.nameChanged) return kWriteFailed + std::string(kNameChanged);
  if (failure.noSafeReplace) return kWriteFailed + (kNoSafeReplace + (kFileUnchanged + std::string(kSaveElsewhere)));
  if (failure.linkRefused) return kWriteFailed + DescribeRefusedLink(failure.link, failure.linkOwner) + kSaveElsewhere;
  if (failure.notSettled) {
    RiffWave::CJournalNotice tried = notice;
    if (tried.recovery != Recovery::kFailed) {
      tried = {};
      tried.recovery = Recovery::kFailed;
      tried.journal = failure.journal;
      tried.error = failure.errorNumber;
    }
    tried.holds = failure.holds;
    return kWriteFailed + DescribeFailedRollBack(tried) + "\n" + kEditsKept;
  }
  if (failure.journalInTheWay && notice.recovery == Recovery::kRolledBack) {
    // This job put the file back first: something was written after all.
    return kWriteFailed + DescribeJournalNotice(notice) + "\n" + kEditsKept;
  }
  if (failure.journalInTheWay) {
    // Every rollback the job made before it was refused changed the file.
    std::string changes;
    for (const RiffWave::CJournalNotice& other : notice.more) {
      if (other.recovery == Recovery::kRolledBack) changes += DescribeJournalNotice(other);
    }
    // The save wrote the file, then put it back: what a journal of the
    // folder could take was never left.
    if (failure.putBack) changes += "\n" + DescribeTargetHolds(failure.holds, true, false, failure.putBackStep);
    const RiffWave::CJournalNotice* blocking = notice.Blocking();
    RiffWave::CJournalNotice stays = blocking != nullptr ? *blocking : notice;
    stays.more.clear();
    // One left alone is told only now, as what keeps the save from being made.
    if (stays.recovery == Recovery::kNone && blocking != nullptr) stays.recovery = Recovery::kKept;
    if (stays.recovery != Recovery::kKept) {
      // The journal of this very save, which could not be made, nor
      // removed or moved once it took the journal's name.
      stays = {};
      stays.recovery = Recovery::kKept;
      stays.reason = RiffWave::JournalReason::kUnused;
      stays.journal = failure.journal;
      stays.error = failure.errorNumber;
    }
    stays.saves = RiffWave::JournalSaves::kRefuses;
    if (!changes.empty()) return kWriteFailed + changes + DescribeJournalNotice(stays) + "\n" + kEditsKept;
    return kWriteFailed + (kNothingWritten + DescribeJournalNotice(stays));
  }
  if (failure.busy && !failure.journal.empty()) {
    return kWriteFailed + (kNothingWritten + ("\n" + std::string(kJournalInUseElsewhere))) + "\n記録: " +
           WideUse::GetFullPath(failure.journal);
  }
  if (failure.busy) return kWriteFailed + (kNothingWritten + ("\n" + std::string(kInUseElsewhere)));
  const bool journalStays = failure.journalStays && !failure.journalInTheWay;
  const bool touched = failure.putBack || failure.holds != RiffWave::TargetHolds::kOld;
  return kWriteFailed + DescribeTargetHolds(failure.holds, failure.putBack, journalStays, failure.putBackStep) +
         (touched ? kEditsKept : "") + "\n" + DescribeFailure(failure);
}

void CVuruzeDoc::TransferMarksToFile() {
  const std::int64_t fileRate = m_fileWave.format.nSamplesPerSec;
  const std::int64_t workRate = m_workWave.format.nSamplesPerSec;
  // Rounded to the nearest frame as the conversion rounds the other way, so
  // that marks stay put over any number of saves.
  const bool scale = fileRate > 0 && workRate > 0 && fileRate != workRate;
  const std::int64_t lastFrame =
      std::min<std::int64_t>(m_fileWave.GetFrameCount(), std::numeric_limits<std::uint32_t>::max());
  m_fileWave.cue.RemoveAll();
  m_fileWave.adtl.labels.clear();
  if (!scale) {
    // At the working rate the file takes the marks as they are, sharing them.
    m_fileWave.cue.points = m_workWave.cue.points;
  } else {
    CMarkTaker<CMarkFilePosition> filePositions(m_markFilePositions);
    for (RiffWave::CCuePoint point : std::as_const(m_workWave.cue.points)) {
      if (const CMarkFilePosition* kept = filePositions.Take(point.id, point.dwSampleOffset)) {
        point.dwSampleOffset = kept->file;
      } else {
        const std::int64_t offset = Wave::ScaleToRate(point.dwSampleOffset, fileRate, workRate);
        point.dwSampleOffset = static_cast<std::uint32_t>(std::min(offset, std::max<std::int64_t>(lastFrame, 0)));
      }
      m_fileWave.cue.points.push_back(point);
    }
  }
  if (!m_fileWave.cue.points.empty()) m_fileWave.cue.present = true;
  m_fileWave.adtl.labels = m_workWave.adtl.labels;
  if (!m_fileWave.adtl.labels.empty()) {
    m_fileWave.adtl.present = true;
    m_fileWave.adtl.hasLabels = true;
  }
}

bool CVuruzeDoc::CheckFreeSpace(const std::string& path, const WideUse::CSaveName& name, std::uint64_t need) {
  // A link the save never follows is told as what stops it, before any
  // question about the disk beyond it.
  if (name.error == EACCES && !name.refusedLink.empty()) {
    m_failureAtSave = {};
    m_failureAtSave.errorNumber = EACCES;
    m_failureAtSave.linkRefused = true;
    m_failureAtSave.link = name.refusedLink;
    m_failureAtSave.linkOwner = name.linkOwner;
    Dialog::ShowMessageBox(DescribeSaveName(path) + kWriteFailed +
                           DescribeRefusedLink(name.refusedLink, name.linkOwner) + kSaveElsewhere);
    return false;
  }
  // Nothing to ask about a folder that is not there.
  if (name.error == ENOENT || name.error == ENOTDIR) {
    const std::string folder = WideUse::CSplitPath(WideUse::GetFullPath(path)).GetFolder();
    Dialog::ShowMessageBox(WideUse::RemoveBackslash(folder) + kNoTargetFolder);
    return false;
  }
  // Any other refusal is the saver's to tell.
  if (name.error != 0 || !name.folder) return true;
  const std::string folder = name.folder->Shown().empty() ? WideUse::GetCurrentFolder() + "/" : name.folder->Shown();
  const std::optional<std::uint64_t> available =
      m_freeSpaceQuery ? m_freeSpaceQuery(folder) : QueryFreeSpace(name.folder->Descriptor());
  if (!available) {
    return Dialog::ShowMessageBox(kFreeSpaceQueryFailed, Dialog::MessageBoxButtons::YesNo) ==
           Dialog::MessageBoxAnswer::Yes;
  }
  if (need + kFreeSpaceMargin < *available) return true;
  Dialog::ShowMessageBox("保存先ディスク " + WideUse::RemoveBackslash(folder) +
                         " の空き容量が足りないため保存することができません。" + "保存には、約 " +
                         DescribeByteCount(need + kFreeSpaceMargin) + "の空き容量が必要です。");
  return false;
}

std::optional<std::uint64_t> CVuruzeDoc::FreeSpaceIn(const std::string& folder) const {
  return m_freeSpaceQuery ? m_freeSpaceQuery(folder) : QueryFreeSpace(folder);
}

std::string CVuruzeDoc::DescribeByteCount(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " バイト";
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB"};
  std::uint64_t scale = 1024;
  for (std::size_t unit = 0;; ++unit, scale *= 1024) {
    // Tenths rounded up: a need is never told smaller than it is.
    const std::uint64_t tenths = bytes / scale * 10 + ((bytes % scale) * 10 + scale - 1) / scale;
    if (tenths < 10240 || unit + 1 == std::size(kUnits)) {
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
    }
  }
}

bool CVuruzeDoc::IsHeldFile(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && m_fileWave.data.GetIdentity().Matches(info);
}

bool CVuruzeDoc::IsHeldFile(const WideUse::CSaveName& name) const {
  struct stat info {};
  return name.folder &&
         ::fstatat(name.folder->Descriptor(), name.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         m_fileWave.data.GetIdentity().Matches(info);
}

bool CVuruzeDoc::IsReplacedOnDisk(const std::string& path) const {
  struct stat info {};
  // A file deleted meanwhile is written anew.
  return m_fileWave.data.GetIdentity().valid && ::stat(path.c_str(), &info) == 0 && !IsHeldFile(path);
}

bool CVuruzeDoc::SharesSamplesWithFile() const {
  const WideUse::CFileIdentity& work = m_workWave.data.GetIdentity();
  return work.valid && work == m_fileWave.data.GetIdentity();
}

std::string CVuruzeDoc::GetCacheKeyToCarry() const {
  // A working copy's caches are named after the recording it was made from.
  if (!m_workingCopy.empty()) return m_cacheIdentity.key;
  return SharesSamplesWithFile() ? RiffWave::GetCacheFileKey(m_workWave.data) : std::string();
}

void CVuruzeDoc::CarryCaches(const std::string& oldKey, const std::string& path, bool ownFile) {
  const bool converted = !m_workingCopy.empty();
  // The written file has a stamp of its own, under an unchanged key too.
  const RiffWave::CCacheIdentity to = converted ? GetConvertedCacheIdentity(path) : RiffWave::GetCacheIdentity(path);
  if (to.key.empty()) return;
  // A cache that cannot be carried is only built again.
  m_pictures.CarryCaches(oldKey, to, !ownFile);
  if (converted) m_cacheIdentity = to;
}

bool CVuruzeDoc::FollowSavedFile(const std::string& path, const RiffWave::CCueChunk& cue,
                                 const RiffWave::CAssociatedDataList& adtl, std::optional<Model> readBack) {
  Model file;
  if (readBack) {
    file = std::move(*readBack);
    readBack.reset();
  } else {
    try {
      RiffWave::ReadRiffWave(file, path);
    } catch (...) {
      return false;
    }
  }
  DropMarksBeyondEnd(file);
  m_fileWave = std::move(file);
  // The marks written, less any the file's rate merged with a neighbour,
  // where the file holds them: what opening the file again would show.
  m_workWave.cue = cue;
  m_workWave.adtl = adtl;
  const RiffWave::CCuePointIndex written(m_fileWave.cue);
  erase_if(m_workWave.cue.points,
           [&written](const RiffWave::CCuePoint& point) { return written.Find(point.id) < 0; });
  std::vector<CMarkFilePosition> unpaired;
  std::vector<CMarkFilePosition> pairs = PairMarksWithFile(&unpaired);
  if (!unpaired.empty()) {
    // Of marks that share an id, those the file's rate merged with a
    // neighbour.
    CMarkTaker<CMarkFilePosition> surplus(unpaired);
    erase_if(m_workWave.cue.points, [&surplus](const RiffWave::CCuePoint& point) {
      return surplus.Take(point.id, point.dwSampleOffset) != nullptr;
    });
  }
  m_workWave.adtl.RemoveOrphanLabels(m_workWave.cue);
  MoveMarksToFileFrames(pairs);
  RememberMarkFilePositions(&pairs);
  m_history.Clear();
  CommitEdit(true);
  m_history.MarkCurrentSaved();
  SetModifiedFlag(false);
  return true;
}

std::vector<CVuruzeDoc::CMarkFilePosition> CVuruzeDoc::PairMarksWithFile(
    std::vector<CMarkFilePosition>* unpaired) const {
  const std::int64_t fileRate = m_fileWave.format.nSamplesPerSec;
  const std::int64_t workRate = m_workWave.format.nSamplesPerSec;
  std::vector<CMarkFilePosition> pairs;
  pairs.reserve(m_workWave.cue.points.size());
  for (const RiffWave::CCuePoint& point : std::as_const(m_workWave.cue.points))
    pairs.push_back({point.id, point.dwSampleOffset, 0});
  std::sort(pairs.begin(), pairs.end(), CByMark{});
  // The file's cue points by id and frame, each with the working frame
  // opening the file gives it.
  std::vector<CMarkFilePosition> file;
  file.reserve(m_fileWave.cue.points.size());
  for (const RiffWave::CCuePoint& point : std::as_const(m_fileWave.cue.points))
    file.push_back({point.id, AtWorkingRate(point.dwSampleOffset, workRate, fileRate), point.dwSampleOffset});
  std::sort(file.begin(), file.end(), [](const CMarkFilePosition& a, const CMarkFilePosition& b) {
    return a.id != b.id ? a.id < b.id : a.file < b.file;
  });
  const auto distance = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
  std::size_t kept = 0;
  auto in = file.begin();
  for (auto mark = pairs.begin(); mark != pairs.end();) {
    const std::uint32_t id = mark->id;
    const auto marksEnd = std::find_if(mark, pairs.end(), [id](const CMarkFilePosition& next) { return next.id != id; });
    while (in != file.end() && in->id < id) ++in;
    const auto inEnd = std::find_if(in, file.end(), [id](const CMarkFilePosition& next) { return next.id != id; });
    for (; mark != marksEnd; ++mark) {
      // Of an id the file holds fewer marks of, those its rate merged with
      // a neighbour: a mark no nearer to the file's next frame than the
      // mark after it.
      const bool merged = in == inEnd || (marksEnd - mark > inEnd - in &&
                                          distance(mark[1].work, in->work) <= distance(mark->work, in->work));
      if (!merged) {
        pairs[kept++] = {id, mark->work, (in++)->file};
      } else if (unpaired != nullptr) {
        unpaired->push_back(*mark);
      }
    }
    in = inEnd;
  }
  pairs.resize(kept);
  return pairs;
}

void CVuruzeDoc::MoveMarksToFileFrames(std::vector<CMarkFilePosition>& pairs) {
  const std::int64_t fileRate = m_fileWave.format.nSamplesPerSec;
  const std::int64_t workRate = m_workWave.format.nSamplesPerSec;
  // By id and working frame as `pairs`, `file` the working frame to go to.
  std::vector<CMarkFilePosition> moves;
  for (CMarkFilePosition& pair : pairs) {
    const std::uint32_t shown = AtWorkingRate(pair.file, workRate, fileRate);
    if (shown == pair.work) continue;
    moves.push_back({pair.id, pair.work, shown});
    // Every pair now shows its file frame, so they stay in the order of it.
    pair.work = shown;
  }
  if (moves.empty()) return;
  CMarkTaker<CMarkFilePosition> taker(moves);
  const RiffWave::CCuePointList& points = std::as_const(m_workWave.cue.points);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (const CMarkFilePosition* move = taker.Take(points[i].id, points[i].dwSampleOffset))
      m_workWave.cue.points[i].dwSampleOffset = move->file;
  }
  RiffWave::SortCuePoints(m_workWave.cue.points);
}

void CVuruzeDoc::RememberMarkFilePositions(std::vector<CMarkFilePosition>* pairs) {
  m_markFilePositions.clear();
  m_markFilePositions.shrink_to_fit();
  // At the working rate a mark's frame in the file is its working frame.
  if (m_fileWave.format.nSamplesPerSec == m_workWave.format.nSamplesPerSec) return;
  m_markFilePositions = pairs != nullptr ? std::move(*pairs) : PairMarksWithFile(nullptr);
}

void CVuruzeDoc::WaitForSaver() {
  WaitUntil([this] { return !m_saver.IsRunning(); });
}

void CVuruzeDoc::WriteSideLabelFile(const std::string& path, const WideUse::CSaveName& name, bool ownFile,
                                    const CLabelExportContext& marks) {
  const std::string labelPath = GetSideLabelFilePath(path);
  // Whoever may have written it keeps it: it is neither replaced nor
  // followed, and the recording's save stands.
  if (!SideLabelFileTrusted(path, false)) return;
  // Refused before the user is asked about a file it would not write.
  if (const std::string why = WhyLabelsCannotBeTimed(m_workWave); !why.empty()) {
    Dialog::ShowMessageBox(labelPath + why);
    return;
  }
  if (!ownFile) {
    // Asked once: a file the user keeps stays theirs.
    if (std::find(m_keptSideLabelFiles.begin(), m_keptSideLabelFiles.end(), labelPath) != m_keptSideLabelFiles.end())
      return;
    if (Dialog::ShowMessageBox(labelPath + kReplaceSideLabelFile, Dialog::MessageBoxButtons::YesNo) !=
        Dialog::MessageBoxAnswer::Yes) {
      m_keptSideLabelFiles.push_back(labelPath);
      return;
    }
  }
  // Readable by no one the recording keeps out, its group's members included;
  // a recording that cannot be asked leaves its labels to the owner alone.
  const std::string recordingPath = name.folder ? name.HeldPath() : path;
  struct stat info {};
  const bool recordingKnown = ::stat(recordingPath.c_str(), &info) == 0;
  CRecordingAccess recording = ReadRecordingAccess(recordingPath);
  // Named beside the name the user gave: in the folder the save held,
  // unless a link took the recording elsewhere.
  if (!name.throughLink) recording.folder = name.folder;
  // Dated as the recording: only a later change of the label file makes it
  // newer than the marks the recording holds.
  if (recordingKnown) recording.dated = info.st_mtim;
  bool written = false;
  std::size_t replaced = 0;
  CLabelWriteFailure failure;
  try {
    written = (marks.*GetLabelFileFormatOrFirst(labelPath).write)(
        labelPath, static_cast<int>(m_workWave.format.nSamplesPerSec), &replaced, recording, &failure);
  } catch (...) {
    written = false;
    failure.kind = CLabelWriteFailure::Kind::kFailed;
    failure.error = ENOMEM;
  }
  if (!written) {
    Dialog::ShowMessageBox(kLabelExportFailed + DescribeLabelWriteFailure(failure));
    return;
  }
  if (replaced > 0) Dialog::ShowMessageBox(DescribeReplacedLabelBreaks(replaced));
}
