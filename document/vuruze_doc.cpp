#include "document/vuruze_doc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "audio/wave_format_converter.h"
#include "document/command_ids.h"
#include "document/label_file.h"
#include "document/message_box.h"
#include "document/riff_wave_helpers.h"
#include "document/user_names.h"
#include "foundation/paths.h"
#include "foundation/string_table.h"
#include "foundation/temp_folder.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"
#include "wavefile/rf64_saucer.h"

namespace {

const char* const kOpenDuringSave = "保存中にファイルを開くことはできません。";
const char* const kLabelFileReadFailed = "ラベルファイルの読み込みに失敗しました。";
const char* const kSideLabelFileRead = "録音と同じ名前のこのラベルファイルから、マークとラベルを読み込みました。";
const char* const kSideLabelFileUntrusted =
    "このラベルファイルは、この録音に書き込めないユーザーも書き込める (または、そのユーザーのものである) ため、";
const char* const kSideLabelFileNotReadEnd =
    "読み込みませんでした。保存しても、このラベルファイルは書き換えません。";
const char* const kSideLabelFileNotWrittenEnd =
    "保存時に書き出しませんでした。ラベルファイルはそのまま残してあります (Waveファイルは保存されています)。";
const char* const kSideLabelFileLinkTarget = "\nリンク先: ";
const char* const kSideLabelFileOwner = "\n所有者: ";
const char* const kNoSuchFile = "ファイルが存在しません。";
const char* const kCannotOpen = "ファイルを開けません。";
const char* const kNotRegularFile = "通常のファイルではないため開けません。";
const char* const kNotWavExtension = "wav以外の拡張子には現在対応しておりません。";
const char* const kNotPcm = "WaveファイルがPCMではありません。";
const char* const kNotMono = "Waveファイルがモノラルではありません。";
const char* const kNoWorkingCopy =
    "16000Hz 16ビット モノラルの作業用コピーを作成できないため、開くことができません。\n"
    "一時フォルダ (TMPDIR) を確認して下さい。\n";
const char* const kReadFailed = "ファイルの読み込みに失敗しました。";
// A WAVE header with its "fmt " and "data" chunk heads.
constexpr std::uint64_t kWorkingCopyHeaderBytes = 44;
const char* const kCheckTheFile = "\nファイルを確認して下さい。";

// Any program that may read the file can lock it: a save of ours is only
// one of them.
const char* const kOpenWhileSavedElsewhere =
    "他のプログラムがこのファイルをロックしているため、開くことができません (保存中の場合もあります)。"
    "そのプログラムがロックを解除してから、もう一度開いて下さい。";
const char* const kOpenWhileJournalInUse =
    "他のプログラムがこのファイルの保存の記録 (ジャーナル) を使用しているため、開くことができません。"
    "その使用が終わってから、もう一度開いて下さい。";
const char* const kJournalRolledBack = "\nこのファイルの前回の保存 (";
const char* const kJournalRolledBackEnd =
    " に開始) は途中で中断されていたため、取り消しました。ファイルのマークとラベルは、その保存の前のものです。";
const char* const kJournalRollBackFailedEnd =
    " に開始) は途中で中断されていたため、保存の記録 (ジャーナル) で保存前の状態に戻そうとしましたが、"
    "戻しきれませんでした。";
const char* const kJournalStaysAfterRollBack =
    "\n保存の記録 (ジャーナル) を削除することも無効にすることもできなかったため、残してあります。"
    "次にこのファイルを開くか保存するときに、ファイルが保存前の状態であることを確かめて、もう一度削除を試みます。";
const char* const kJournalStaysVoid =
    "\n保存の記録 (ジャーナル) はこのフォルダーから削除できなかったため、無効にして残してあります。"
    "無効にした記録がファイルを変えることはなく、上書き保存も妨げません。";
const char* const kJournalLinkedElsewhere =
    "\n保存の記録 (ジャーナル) はこのフォルダーの名前からは削除しましたが、別の名前 (リンク) がまだ付いていて、"
    "無効にすることができませんでした。ファイルが今の内容を保っている間は、その記録が元の名前に戻されてもファイルを"
    "変えることはありませんが、後の保存の後に戻されると、まれに保存を取り消すことがあります。"
    "その記録は不要なため、見つけたら削除して下さい。";
const char* const kJournalSettledStaysVoid =
    "\nこのファイルのそばにあった保存の記録 (ジャーナル) は、ファイルが保存前の状態であることを確かめたため不要になりました。";
const char* const kJournalSaveKept = "\nこのファイルの前回の保存 (";
const char* const kJournalSaveKeptEnd =
    " に開始) は最後まで書き込まれていたため、そのまま残しました。ファイルのマークとラベルは、その保存のものです。";
const char* const kJournalStaysToRetry =
    "\n記録は残してあり、次にこのファイルを開くか保存するときに、もう一度確かめます。";
const char* const kJournalNotUsed =
    "\nこのファイルのそばに保存の記録 (ジャーナル) がありましたが、使用しませんでした。";
const char* const kFileUnchanged = "ファイルは変更していません。\n";
const char* const kOnlyTimePutBack = "ファイルの更新日時を保存前のものに戻しましたが、内容は変更していません。\n";
const char* const kUntrustedAt = "\n保存の記録 (ジャーナル) の名前に、使用できないファイルがありました。";
const char* const kUntrustedOwner = "\n所有者: ";
const char* const kJournalOfOtherName = "\nこの記録は、別の名前のファイル (";
const char* const kJournalOfOtherNameEnd =
    ") の保存のものでした。ファイルのマークとラベルは、そのファイルのその保存の前のものです。";
const char* const kJournalOfOwnSave = "\n今回の保存のために作りかけた記録 (ジャーナル) を削除できなかったため、別の名前に移しました。"
    "ファイルには適用されていないため、削除してかまいません。";
const char* const kJournalOfOwnSaveKept =
    "今回の保存のために作りかけた記録 (ジャーナル) を削除することも、別の名前に移すこともできなかったため、"
    "そのままにしてあります。ファイルには適用されていません。";
const char* const kJournalSavedAt = "\n記録された保存の開始日時: ";
const char* const kJournalPath = "\n記録: ";
const char* const kJournalMovedTo = "\n記録の移動先: ";
const char* const kJournalKept = "\n記録を別の名前に移すことができなかったため、そのままにしてあります。";
const char* const kJournalWaits =
    "\nこの記録は、それが属する録音のために残してあります。その録音のファイルを開くか保存するときに、改めて確かめます。";
const char* const kJournalNeverApplied = "\nこの記録がファイルに適用されることはないため、削除してかまいません。";
const char* const kMarksMayBeOfCutSave =
    "表示するマークとラベルは、途中で中断された保存で書き込まれたものかもしれません。";
const char* const kJournalBlocksSaves =
    "この記録が残っている間は、このファイルに上書き保存できません。"
    "「名前を付けて保存」で別の場所に保存して下さい。";
const char* const kTimeUnknown = "日時不明";
const char* const kTimeNotPutBack =
    "\nファイルの更新日時は、ファイルの所有者しか戻せないため保存前のものに戻せず、取り消した時の日時になっています。";
const char* const kMatchesCutSave =
    "\nこのファイルは、その保存が途中で中断された状態と一致します。表示するマークとラベルは、"
    "途中で中断された保存で書き込まれたものかもしれません。";
const char* const kJournalBelongsTo = "\n記録が属するファイル: ";
const char* const kSaveTakenByJournal =
    "今回の保存で書き込む内容は、この記録が保存前の状態に戻すことのできるものであるため、このファイルに上書き保存できません。"
    "次のいずれかで続けて下さい。\n"
    "・記録が属するファイルをこのフォルダーで開く (その保存を確かめて片付けます)\n"
    "・「名前を付けて保存」で別の名前で保存する\n"
    "・記録 (隠しファイル) を削除する (そのファイルの中断された保存は取り消せなくなります)";
const char* const kJournalLeftItsName =
    "\n保存中に、この保存の記録 (ジャーナル) が他のプログラムによって移されたか、別の名前が付けられていました。"
    "その記録は無効にしたため、どの名前にあってもファイルを変えることはありません。保存は完了しています。";
// Put back after a later save that wrote a mix of this save's old and new
// bytes within the same second, it may take that save for this one cut
// short: only what holds is promised.
const char* const kJournalLeftItsNameNotVoid =
    "\n保存中に、この保存の記録 (ジャーナル) が他のプログラムによって移されたか、別の名前が付けられていました。"
    "その記録を無効にすることはできませんでした。ファイルがこの保存の内容を保っている間は、"
    "その記録が元の名前に戻されても、この保存が取り消されることはありません。ただし、後の保存でファイルが変わってから"
    "戻されると、まれに、後の保存とこの保存を取り消すことがあります。その記録は不要なため、見つけたら削除して下さい。"
    "保存は完了しています。";
const char* const kJournalStandInName =
    "\n保存の記録 (ジャーナル) の名前に、この保存で使うことも削除することもできないファイルがあったため、"
    "記録は別の名前で作り、ファイルにそのまま上書き保存しました (ファイルはそのままで、ハードリンクも保たれます)。"
    "その名前のファイルがある間は、以後の保存も同じようにします。このお知らせは一度だけ表示します。";
const char* const kJournalNameHeldBy = "\n記録の名前にあるファイル: ";
const char* const kJournalStandInPath = "\n代わりに使った記録の名前: ";
const char* const kMoreJournals = "\n\nほか ";
const char* const kMoreJournalsEnd = " 件の保存の記録 (ジャーナル) またはその名前のファイルについては、表示を省略しました。";

// Why a journal was not used, in the user's words.
const char* DescribeJournalReason(RiffWave::JournalReason reason) {
  using Reason = RiffWave::JournalReason;
  switch (reason) {
    case Reason::kOtherSamples:
      return "記録された保存は、今のファイルとは別の録音 (音声データが異なるもの) に対するものです。";
    case Reason::kMovesSamples:
      return "記録を使うと音声データの位置や長さが変わってしまうため (ファイルが切り詰められたか、音声データが"
             "移されています)、使用できません。";
    case Reason::kNotWhatSaveLeft:
      return "今のファイルの長さや内容は、記録された保存が途中で中断されて残るものではありません。";
    case Reason::kTorn:
      return "記録は書き込みの途中で中断されたもので、今のファイルが保存の前のものであることを確かめられませんでした。";
    case Reason::kOldLayout:
      return "記録は古い形式のもので、今のファイルに対するものであることを確かめられません。";
    case Reason::kNotJournal: return "そのファイルは保存の記録 (ジャーナル) ではありません。";
    case Reason::kNotRemoved:
      return "ファイルが保存前の状態であることは確かめましたが、記録を削除できませんでした。";
    case Reason::kUnreadable:
      return "記録を読み込むことができなかったため、ファイルが記録のどの状態にあるかを確かめられませんでした。";
    case Reason::kChangesFormat:
      return "記録を使うと録音の形式 (fmtチャンク) が変わってしまうため、使用できません。";
    case Reason::kNotCommitted:
      return "ファイルが保存前の状態であることは確かめましたが、ファイルの更新日時を戻すか、ディスクに書き込むことが"
             "できなかったため、記録を削除していません。";
    case Reason::kOfAnotherFile:
    case Reason::kCutSaveOfAnotherFile:
      return "記録は、同じ音声データを持つ別のファイルの中断された保存のもので、そのファイルのために残してあります。";
    case Reason::kNotWritable:
      return "記録によると、このファイルは途中で中断された保存のものですが、このファイルに書き込むことができないため、"
             "保存前の状態に戻していません。書き込みできる状態でこのファイルを開くと、保存前の状態に戻します。";
    case Reason::kInUse:
      return "記録を他のプログラムが使用していたため、ファイルが記録のどの状態にあるかを確かめられませんでした。";
    case Reason::kUntrusted:
      return "この名前のファイルは、この録音に書き込めるとはユーザーデータベースに記されていないユーザーも書き込める "
             "(またはそのユーザーのものである) ため、保存の記録 (ジャーナル) として扱いませんでした。"
             "ファイルには使用せず、削除も移動もしていません。";
    case Reason::kNone:
    case Reason::kUnused:
    case Reason::kLeftItsName:
    case Reason::kStandInName: break;
  }
  return "";
}

// A user or a group by name, with its id ("name (uid 1000)", or "uid 1000"
// when the system's database names none).
// Whether the file may hold part of the journal's save: nothing showed it
// to be the file before that save, nor another recording.
bool MayHoldCutSave(RiffWave::JournalReason reason) {
  using Reason = RiffWave::JournalReason;
  switch (reason) {
    case Reason::kUnreadable:
    case Reason::kMovesSamples:
    case Reason::kNotWhatSaveLeft:
    case Reason::kTorn:
    case Reason::kOldLayout:
    case Reason::kChangesFormat:
    case Reason::kNotWritable:
    case Reason::kInUse: return true;
    default: return false;
  }
}

// The errno of a step that failed on a line of its own; "" when none did.
std::string ErrorLine(int error) {
  return error != 0 ? "\n" + std::generic_category().message(error) : std::string();
}

// The step at which a rollback stopped.
const char* DescribeRollBackStep(RiffWave::RollBackStep step) {
  using Step = RiffWave::RollBackStep;
  switch (step) {
    case Step::kWriteBack: return "\n止まったのは、保存前の内容を書き戻す段階です。";
    case Step::kCutLength: return "\n止まったのは、ファイルを保存前の長さに戻す段階です。";
    case Step::kCommit: return "\n止まったのは、ファイルの更新日時を戻してディスクに書き込む段階です。";
    case Step::kNone: break;
  }
  return "";
}

// What a file holds, as read after a rollback that did not end.
const char* DescribeHoldsAfterRollBack(RiffWave::TargetHolds holds) {
  using Holds = RiffWave::TargetHolds;
  switch (holds) {
    case Holds::kOld: return "読み返したファイルは保存前の内容に戻っています。";
    case Holds::kNew: return "読み返したファイルは、中断された保存で書き込まれた内容のままです。";
    case Holds::kPart: return "読み返したファイルには、中断された保存で書き込まれた内容の一部が残っています。";
    case Holds::kOther:
      return "読み返したファイルは、保存前の内容でも、中断された保存で書き込まれた内容でもありません。";
    case Holds::kUnknown: break;
  }
  return "ファイルを読み返して内容を確かめることができませんでした。";
}

// "YYYY/MM/DD HH:MM:SS" in local time, for a time in ns since 1970.
std::string FormatSaveTime(std::int64_t ns) {
  if (ns < 0) return kTimeUnknown;
  const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
  std::tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return kTimeUnknown;
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  return text;
}

const char* const kNoDataChunk =
    "音声データ (dataチャンク) が見つかりません。保存が途中で中断されたファイルかもしれません。\n"
    "音声を読み取れないため、Waveファイルとして保存することはできません。";
const char* const kDataPastEnd =
    "音声データがファイルの終わりを越えています。ファイルが途中で切れているため、最後の部分の音声は読み取れません。";
const char* const kRiffPastEnd =
    "ファイルがRIFFヘッダーの示す長さより短くなっています。ファイルが途中で切れているかもしれません。";

const char* const kZeroRate = "fmt チャンクのサンプリング周波数が 0 です。";
const char* const kZeroBits = "fmt チャンクの量子化ビット数が 0 です。";
const char* const kZeroBlockAlign = "fmt チャンクのブロックサイズ (1フレームのバイト数) が 0 です。";
const char* const kFrameBytesWorkedOut = "1フレームのバイト数は、チャンネル数と量子化ビット数から求めました。";
const char* const kSampleBytesWorkedOut = "サンプルの大きさは、ブロックサイズから求めて読み取りました。";
const char* const kCannotShowSamples =
    "この録音の音声は表示も再生もできません。マークとラベルはファイルにあるとおりに読み込み、"
    "保存してもそのまま残ります。";
const char* const kNoFrameBytes = "1フレームのバイト数がわからないため、開くことができません。";
const char* const kNoWorkingCopyForFormat =
    "このため、16000Hz 16ビット モノラルの作業用コピーを作成できず、開くことができません。";

const char* const kMarksPastEndLeftOut = "録音の終わりより後にあるマーク ";
const char* const kMarksPastEndLeftOutEnd = " 個を、そのラベルとともに読み込みませんでした。";
const char* const kLabelsWithoutMarkLeftOut = "どのマークにも付いていないラベル ";
const char* const kLabelsWithoutMarkLeftOutEnd = " 個を読み込みませんでした。";
const char* const kLeftOutGoAtSave = "上書き保存すると、これらはファイルから削除されます。";
const char* const kSideLabelFileWithoutSamples =
    "音声データがないため、このラベルファイルは読み込みませんでした。ラベルの時刻に当たるフレームがありません。";
const char* const kNotShownWithoutSamples = "音声データがないため、このファイルにある";
const char* const kNotShownMarks = "マーク ";
const char* const kNotShownLabels = "ラベル ";
const char* const kNotShownCount = " 個";
const char* const kNotShownAnd = "と";
const char* const kNotShownEnd = "を表示していません。";
const char* const kNotShownStay =
    "これらはファイルにそのまま残ります。ラベルの付いたマークは、ファイルにあるとおりにラベルファイルに書き出すことが"
    "できます。";

constexpr int kWorkingRate = 16000;
constexpr int kWorkingBits = 16;

// Each mark's frame and label, marks on one frame in the order of their labels.
std::vector<RiffWave::CMarkWithLabel> MarksWithLabels(const RiffWave::CRiffWaveModel& model) {
  std::vector<RiffWave::CMarkWithLabel> marks = RiffWave::GetMarksWithLabels(model.cue, model.adtl);
  std::sort(marks.begin(), marks.end());
  return marks;
}

void ShowLoadRefusal(const std::string& path, const std::string& reason) {
  Dialog::ShowMessageBox(path + "\n" + reason + kCheckTheFile);
}

// The fields of the "fmt " chunk that hold 0, a line each.
std::string DescribeFormatDamage(const RiffWave::CFormatDamage& damage) {
  std::string text;
  for (const auto& [zero, line] : {std::pair{damage.zeroRate, kZeroRate}, std::pair{damage.zeroBits, kZeroBits},
                                   std::pair{damage.zeroBlockAlign, kZeroBlockAlign}}) {
    if (zero) text += (text.empty() ? "" : "\n") + std::string(line);
  }
  return text;
}

// Neither the converter nor the player takes samples without a rate or a
// frame size: such a recording is its own working file, and shows none.
bool KeepsSamplesFromView(const RiffWave::CFormatDamage& damage) { return damage.zeroRate || damage.zeroBlockAlign; }

// Tells the user, in one box, what the header of the recording at `path`
// gets wrong and whether it opened without all of its samples.
void ReportDamage(const std::string& path, const RiffWave::CFormatDamage& format, RiffWave::SampleDamage samples) {
  std::string text = DescribeFormatDamage(format);
  if (format.zeroBlockAlign) text += std::string("\n") + kFrameBytesWorkedOut;
  if (KeepsSamplesFromView(format)) {
    text += std::string("\n") + kCannotShowSamples;
  } else if (format.zeroBits) {
    text += std::string("\n") + kSampleBytesWorkedOut;
  }
  const char* sampleText = nullptr;
  switch (samples) {
    case RiffWave::SampleDamage::kNone: break;
    case RiffWave::SampleDamage::kNoDataChunk: sampleText = kNoDataChunk; break;
    case RiffWave::SampleDamage::kDataPastEnd: sampleText = kDataPastEnd; break;
    case RiffWave::SampleDamage::kRiffPastEnd: sampleText = kRiffPastEnd; break;
  }
  if (sampleText != nullptr) text += (text.empty() ? "" : "\n") + std::string(sampleText);
  if (!text.empty()) Dialog::ShowMessageBox(path + "\n" + text);
}

// Tells the user what the open of the recording at `path` left out.
void ReportLeftOutMarks(const std::string& path, const CVuruzeDoc::LeftOutMarks& leftOut,
                        std::size_t labelsNotShown) {
  if (!leftOut.Any()) return;
  std::string text = path;
  // No save writes such a file: nothing of it goes.
  if (leftOut.withoutSamples) {
    text += std::string("\n") + kNotShownWithoutSamples;
    const std::size_t marks = leftOut.cuePointsPastEnd;
    if (marks > 0) text += kNotShownMarks + std::to_string(marks) + kNotShownCount;
    if (marks > 0 && labelsNotShown > 0) text += kNotShownAnd;
    if (labelsNotShown > 0) text += kNotShownLabels + std::to_string(labelsNotShown) + kNotShownCount;
    Dialog::ShowMessageBox(text + kNotShownEnd + "\n" + kNotShownStay);
    return;
  }
  if (leftOut.cuePointsPastEnd > 0)
    text += "\n" + (kMarksPastEndLeftOut + std::to_string(leftOut.cuePointsPastEnd) + kMarksPastEndLeftOutEnd);
  if (leftOut.labelsWithoutCuePoint > 0)
    text += "\n" + (kLabelsWithoutMarkLeftOut + std::to_string(leftOut.labelsWithoutCuePoint) +
                    kLabelsWithoutMarkLeftOutEnd);
  Dialog::ShowMessageBox(text + "\n" + kLeftOutGoAtSave);
}

bool IsExistingFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Why `path` cannot be read as a file, or "" when it can be tried: also
// when nothing is there, which the loaders report in their own words. The
// descriptor is opened without waiting, since opening a FIFO or a device the
// usual way would hold the window until some writer came.
std::string WhyNotReadable(const std::string& path) {
  const auto cannotOpen = [](int error) {
    return std::string(kCannotOpen) + "\n" + std::generic_category().message(error);
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT ? std::string() : cannotOpen(errno);
  if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return cannotOpen(errno);
  // Replaced by something else since the stat.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular ? std::string() : kNotRegularFile;
}

bool IsReadableRegularFile(const std::string& path) { return IsExistingFile(path) && WhyNotReadable(path).empty(); }

// Last-write time in whole seconds; 0 when the path cannot be examined.
std::int64_t GetFileLastWriteTime(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

}  // namespace

std::string CVuruzeDoc::DescribeRefusedLink(const std::string& link, unsigned owner) {
  return "\n" + link + " は、他のユーザーも書き込めるフォルダーにある、あなたのものでもフォルダーの所有者のもの"
         "でもないシンボリックリンクです (所有者: " + DescribeOwner(owner) + ")。そのリンク先には保存しませんでした。"
         "どのファイルにも何も書き込んでいません。\n編集内容はそのまま残っています。";
}

std::string CVuruzeDoc::DescribeSaveName(const std::string& path) const {
  if (m_targetAtSave.empty() || m_targetAtSave == path) return path;
  return m_targetAtSave + " (" + path + " のリンク先)";
}

std::string CVuruzeDoc::DescribeTwinFault(const WideUse::CTwin& twin) {
  using Fault = WideUse::TwinFault;
  const std::string whose = "このファイルの所有者は " + DescribeOwner(twin.owner) + "、グループは " +
                            DescribeGroup(twin.group) + " です。";
  std::string why;
  switch (twin.fault) {
    case Fault::kNotOwner:
      why = "ファイル全体を新しく書き直すと、所有者が変わってしまい、このファイルを使うユーザーの権限を"
            "そのまま保てないため、保存しませんでした。";
      break;
    case Fault::kNotInGroup:
      why = "あなたはこのファイルのグループに属していないため、ファイル全体を新しく書き直すとグループが"
            "変わってしまい、そのユーザーの権限をそのまま保てないため、保存しませんでした。";
      break;
    case Fault::kOwnerNotGiven:
      why = "システムが新しく書き直したファイルにこのファイルの所有者またはグループを付けることを拒んだため、"
            "保存しませんでした (" + std::generic_category().message(twin.error) + ")。";
      break;
    case Fault::kAclNotRead:
      why = "このファイルのアクセス制御リスト (ACL) を読み取れなかったため、ファイル全体を新しく書き直すと"
            "権限をそのまま保てるか確かめられず、保存しませんでした。";
      break;
    case Fault::kAclNotSet:
      why = "このファイルシステムでは、新しく書き直したファイルにこのファイルのアクセス制御リスト (ACL) を"
            "付けられないため、保存しませんでした。";
      break;
    case Fault::kXattrNotSet:
      why = "新しく書き直したファイルにこのファイルの拡張属性 (user.*) を付けられなかったため、保存しませんでした"
            " (" + std::generic_category().message(twin.error) + ")。";
      break;
    case Fault::kNotAlike:
      why = "新しく書き直したファイルの所有者、グループ、アクセス権、ACL または拡張属性が、このファイルと同じに"
            "ならなかったため、保存しませんでした。";
      break;
    case Fault::kFailed:
    case Fault::kNone:
      why = "新しく書き直したファイルにこのファイルの所有者やアクセス権を付けられなかったため、保存しませんでした"
            " (" + std::generic_category().message(twin.error) + ")。";
      break;
  }
  return "\n" + whose + why;
}

CVuruzeDoc::CVuruzeDoc()
    : m_pictures(*this, m_workWave, m_playback, [this] { return m_sourceRate; }),
      m_playback(*this, m_workWave, m_pictures.GetViewState(), [this] {
        const Mark::CSampleWaveViewer& viewer = m_pictures.GetWaveViewer();
        return viewer.PixelToSample(viewer.GetWidth());
      }) {
  RegisterCommands();
}

CVuruzeDoc::~CVuruzeDoc() { DeleteWorkingCopy(); }

void CVuruzeDoc::SetPathName(const std::string& path, bool addToRecentList) {
  if (!WideUse::HasExtension(path, ".wav")) return;
  if (WideUse::IsInTempFolder(path)) {
    CDocument::SetPathName(WideUse::GetTempFolder() + "NewFile.wav", false);
    return;
  }
  CDocument::SetPathName(path, addToRecentList);
}

void CVuruzeDoc::DeleteContents() {
  m_sourceRate = m_sourceBits = m_sourceChannels = 0;
  m_strWorkPath.clear();
  m_cacheIdentity = {};
  m_workWave.Reset();
  m_fileWave.Reset();
  m_markFilePositions.clear();
  CommitEdit(true);
  m_history.Clear();
  m_playback.Close();
  m_pictures.Close();
  DeleteWorkingCopy();
  m_pitchMark.Stop();
  m_pitchMark.ClearPitchMarks();
  UpdateAllViews();
  m_playback.DropPendingSeek();
}

bool CVuruzeDoc::OnOpenDocument(const std::string& path) {
  m_openCancelled = false;
  if (m_saving) {
    Dialog::ShowMessageBox(kOpenDuringSave);
    return false;
  }
  // Only regular files: anything else is refused before any reader opens it.
  if (const std::string reason = WhyNotReadable(path); !reason.empty()) {
    ShowLoadRefusal(path, reason);
    return false;
  }
  // A save of this recording that a crash cut short is undone before
  // anything reads it; one that cannot be undone leaves a file that is
  // neither the old one nor the new one.
  RiffWave::CJournalNotice notice;
  const RiffWave::JournalRecovery recovery = RiffWave::RecoverInterruptedSave(path, &notice);
  m_journalNoticeAtOpen = notice;
  if (recovery == RiffWave::JournalRecovery::kFailed) {
    ShowLoadRefusal(path, DescribeFailedRollBack(notice).substr(1));
    return false;
  }
  // Its writer is changing the file: what it holds now is neither the old
  // recording nor the new one.
  if (recovery == RiffWave::JournalRecovery::kBusy) {
    m_journalNoticeAtOpen.recovery = recovery;
    if (notice.reason == RiffWave::JournalReason::kInUse) {
      Dialog::ShowMessageBox(path + "\n" + kOpenWhileJournalInUse + kJournalPath + WideUse::GetFullPath(notice.journal));
    } else {
      Dialog::ShowMessageBox(path + "\n" + kOpenWhileSavedElsewhere);
    }
    return false;
  }
  // A journal left unused never keeps the recording from being read.
  TellJournalNotice(notice);
  // So is the side label file a save was writing.
  RiffWave::RemoveInterruptedReplacements(GetSideLabelFilePath(path));
  std::string documentPath = path;
  std::string workPath = path;
  // A refused recording must not leave its format in the status bar.
  const std::uint32_t rate = m_sourceRate;
  const int bits = m_sourceBits, channels = m_sourceChannels;
  bool cancelled = false;
  PrepareConvertedCopy(workPath, m_sourceRate, m_sourceBits, m_sourceChannels, &cancelled);
  // The user stopped the open: the recording itself is not loaded instead,
  // and nothing needs saying.
  const LoadResult result = cancelled ? LoadResult::Refused : Load(documentPath, workPath, false);
  // A copy the refused load did not take is nobody's.
  if (result == LoadResult::Refused && workPath != path) ::unlink(workPath.c_str());
  m_openCancelled = cancelled;
  if (!cancelled) m_pictures.FitAll();
  if (result == LoadResult::Refused) {
    m_sourceRate = rate;
    m_sourceBits = bits;
    m_sourceChannels = channels;
  }
  return result == LoadResult::Loaded;
}

void CVuruzeDoc::TellJournalNotice(const RiffWave::CJournalNotice& notice) {
  // A journal another writer holds was not looked at: the refusal says so.
  if (notice.recovery == RiffWave::JournalRecovery::kBusy) return;
  std::string text;
  // Files planted at journals' names by the hundred would make a box no
  // screen holds: the first few are named, the rest counted.
  std::size_t told = 0;
  const auto tell = [this, &text, &told](const RiffWave::CJournalNotice& one) {
    if (!one.Any()) return;
    // What another user left at a journal's name is told once, and so is
    // each save's journal taking another name beside it.
    if (one.reason == RiffWave::JournalReason::kUntrusted) {
      if (std::find(m_toldUntrusted.begin(), m_toldUntrusted.end(), one.journal) != m_toldUntrusted.end()) return;
      m_toldUntrusted.push_back(one.journal);
    }
    if (one.reason == RiffWave::JournalReason::kStandInName) {
      if (std::find(m_toldStandIn.begin(), m_toldStandIn.end(), one.journal) != m_toldStandIn.end()) return;
      m_toldStandIn.push_back(one.journal);
    }
    if (told++ < kJournalsNamed) text += (text.empty() ? "" : "\n") + DescribeJournalNotice(one);
  };
  tell(notice);
  for (const RiffWave::CJournalNotice& other : notice.more) tell(other);
  if (told > kJournalsNamed) text += kMoreJournals + std::to_string(told - kJournalsNamed) + kMoreJournalsEnd;
  if (!text.empty()) Dialog::ShowMessageBox(notice.target + text);
}

std::string CVuruzeDoc::DescribeJournalNotice(const RiffWave::CJournalNotice& notice) {
  using Recovery = RiffWave::JournalRecovery;
  using Reason = RiffWave::JournalReason;
  if (notice.recovery == Recovery::kRolledBack) {
    std::string text = kJournalRolledBack + FormatSaveTime(notice.savedAtNs) + kJournalRolledBackEnd;
    const std::string name = WideUse::CSplitPath(notice.target).GetFileName();
    if (!notice.journalOf.empty() && notice.journalOf != name) {
      text += kJournalOfOtherName + notice.journalOf + kJournalOfOtherNameEnd;
    }
    if (notice.time == RiffWave::JournalTime::kNotPutBack) text += kTimeNotPutBack;
    text += DescribeJournalLeft(notice);
    if (notice.saves == RiffWave::JournalSaves::kRefuses) text += "\n" + std::string(kJournalBlocksSaves);
    return text;
  }
  if (notice.recovery == Recovery::kSaveKept) {
    return kJournalSaveKept + FormatSaveTime(notice.savedAtNs) + kJournalSaveKeptEnd + DescribeJournalLeft(notice);
  }
  if (notice.recovery == Recovery::kDiscarded && notice.reason == Reason::kNone) {
    return kJournalSettledStaysVoid + DescribeJournalLeft(notice);
  }
  if (notice.recovery == Recovery::kFailed) return DescribeFailedRollBack(notice);
  if (notice.reason == Reason::kLeftItsName) {
    return (notice.error == 0 ? kJournalLeftItsName : kJournalLeftItsNameNotVoid + ErrorLine(notice.error)) +
           (kJournalPath + WideUse::GetFullPath(notice.journal));
  }
  if (notice.reason == Reason::kStandInName) {
    return kJournalStandInName + (kJournalNameHeldBy + WideUse::GetFullPath(notice.journal)) + kJournalStandInPath +
           WideUse::GetFullPath(notice.movedTo);
  }
  if (notice.recovery == Recovery::kDiscarded && notice.reason == Reason::kNotRemoved) {
    // This save's own journal, which the folder would not let go.
    return DescribeJournalLeft(notice);
  }
  if (notice.reason == Reason::kUntrusted) {
    return kUntrustedAt + std::string(DescribeJournalReason(notice.reason)) + kJournalPath +
           WideUse::GetFullPath(notice.journal) + kUntrustedOwner + DescribeOwner(notice.owner);
  }
  const bool kept = notice.recovery == Recovery::kKept;
  std::string text;
  if (notice.reason == Reason::kUnused) {
    if (!kept) return kJournalOfOwnSave + (kJournalMovedTo + notice.movedTo);
    text = "\n" + (kJournalOfOwnSaveKept + ErrorLine(notice.error));
  } else {
    const bool timePutBack = notice.time == RiffWave::JournalTime::kPutBack;
    text = kJournalNotUsed + std::string(timePutBack ? kOnlyTimePutBack : kFileUnchanged) +
           DescribeJournalReason(notice.reason);
    const bool ofAnotherFile =
        notice.reason == Reason::kOfAnotherFile || notice.reason == Reason::kCutSaveOfAnotherFile;
    // Only the steps that were tried, each once: reading, removing and
    // committing say so in the reason; any other reason of a journal kept
    // stays for want of a move.
    const bool stepInReason = notice.reason == Reason::kUnreadable || notice.reason == Reason::kNotRemoved ||
                              notice.reason == Reason::kNotCommitted || notice.reason == Reason::kNotWritable ||
                              notice.reason == Reason::kInUse || ofAnotherFile;
    if (ofAnotherFile && !notice.journalOf.empty()) {
      text += kJournalBelongsTo + WideUse::GetFullPath(RiffWave::FolderOf(notice.journal) + notice.journalOf);
    }
    if (notice.reason == Reason::kCutSaveOfAnotherFile) text += kMatchesCutSave;
    if (notice.time == RiffWave::JournalTime::kNotPutBack) text += kTimeNotPutBack;
    if (kept && !stepInReason) text += kJournalKept;
    if (kept) text += ErrorLine(notice.error);
    if (notice.savedAtNs >= 0 && notice.reason != Reason::kNotJournal) {
      text += kJournalSavedAt + FormatSaveTime(notice.savedAtNs);
    }
  }
  text += kJournalPath + WideUse::GetFullPath(notice.journal);
  if (notice.recovery == Recovery::kSetAside) {
    text += kJournalMovedTo + WideUse::GetFullPath(notice.movedTo);
    text += notice.Waits() ? kJournalWaits : kJournalNeverApplied;
  }
  if (notice.saves == RiffWave::JournalSaves::kRefuses) {
    text += "\n";
    if (notice.reason == Reason::kOfAnotherFile || notice.reason == Reason::kCutSaveOfAnotherFile) {
      return text + kSaveTakenByJournal;
    }
    if (MayHoldCutSave(notice.reason)) text += kMarksMayBeOfCutSave;
    text += kJournalBlocksSaves;
  }
  return text;
}

std::string CVuruzeDoc::DescribeJournalLeft(const RiffWave::CJournalNotice& notice) {
  using Left = RiffWave::JournalLeft;
  const char* text = kJournalStaysAfterRollBack;
  switch (notice.left) {
    case Left::kGone: return "";
    case Left::kStaysVoid: text = kJournalStaysVoid; break;
    case Left::kLinkedElsewhere: text = kJournalLinkedElsewhere; break;
    case Left::kStays: break;
  }
  return text + ErrorLine(notice.error) + kJournalPath + WideUse::GetFullPath(notice.journal);
}

std::string CVuruzeDoc::DescribeFailedRollBack(const RiffWave::CJournalNotice& notice) {
  return kJournalRolledBack + FormatSaveTime(notice.savedAtNs) + kJournalRollBackFailedEnd +
         DescribeRollBackStep(notice.failedStep) + ErrorLine(notice.error) + "\n" +
         DescribeHoldsAfterRollBack(notice.holds) + kJournalPath +
         WideUse::GetFullPath(notice.journal) + kJournalStaysToRetry;
}

std::string CVuruzeDoc::DescribeTargetHolds(RiffWave::TargetHolds holds, bool putBack, bool journalStays,
                                            RiffWave::RollBackStep failedStep) {
  using Holds = RiffWave::TargetHolds;
  std::string text;
  switch (holds) {
    case Holds::kOld:
      text = putBack ? "ファイルは保存前の状態に戻し、読み返して確かめました。" : "元のファイルは変更されていません。";
      if (!journalStays) return text;
      // Its removal was never tried when putting the file back stopped first.
      if (failedStep != RiffWave::RollBackStep::kNone) {
        return text + DescribeRollBackStep(failedStep) +
               "\nそのため保存の記録 (ジャーナル) を残してあります。次にこのファイルを開くか保存するときに、"
               "もう一度確かめます。";
      }
      return text + kJournalStaysAfterRollBack;
    case Holds::kNew: text = "ファイルには保存で書き込んだマークとラベルがすべて入っています。"; break;
    case Holds::kPart:
      text = "保存前の状態に戻せなかったため、ファイルには保存で書き込んだマークとラベルの一部が入っています。";
      break;
    case Holds::kOther:
      return "ファイルは保存の途中で他のプログラムによって変更されていたため、保存前の状態に戻していません。"
             "ファイルは今の内容のままです。";
    case Holds::kUnknown: text = "ファイルを読み返して内容を確かめることができませんでした。"; break;
  }
  if (!journalStays) return text;
  // A save written whole is kept, whoever finds its journal.
  if (holds == Holds::kNew) {
    return text + "保存の記録 (ジャーナル) は残っていますが、次にこのファイルを開くか保存するときに、"
                  "ファイルがこの保存の内容をすべて保っていれば、そのまま残します。";
  }
  return text + "保存の記録 (ジャーナル) を残してあり、次にこのファイルを開くか保存するときに、"
                "ファイルを保存前の状態に戻します。";
}

bool CVuruzeDoc::LoadWaveFile(const std::string& documentPath, const std::string& workPath, bool reload,
                              std::optional<Model> written) {
  return Load(documentPath, workPath, reload, std::move(written)) == LoadResult::Loaded;
}

CVuruzeDoc::LoadResult CVuruzeDoc::Load(const std::string& documentPath, const std::string& workPath, bool reload,
                                        std::optional<Model> written) {
  return FindLabelFileFormat(documentPath) ? LoadLabelFile(workPath)
                                           : LoadWave(documentPath, workPath, reload, std::move(written));
}

CVuruzeDoc::LoadResult CVuruzeDoc::LoadLabelFile(const std::string& workPath) {
  if (GetPathName().empty()) {
    Dialog::ShowMessageBox(kLabelFileWithoutWave);
    return LoadResult::Refused;
  }
  bool read = false;
  EditMarks([&] { return read = ReadLabelFile(workPath); });
  if (!read) {
    Dialog::ShowMessageBox(kLabelFileReadFailed);
    return LoadResult::Refused;
  }
  return LoadResult::Loaded;
}

CVuruzeDoc::LoadResult CVuruzeDoc::LoadWave(const std::string& documentPath, const std::string& workPath,
                                            bool reload, std::optional<Model> written) {
  if (!IsExistingFile(workPath)) {
    ShowLoadRefusal(documentPath, kNoSuchFile);
    return LoadResult::Refused;
  }
  if (WideUse::GetLowerExtension(workPath) != ".wav") {
    ShowLoadRefusal(documentPath, kNotWavExtension);
    return LoadResult::Refused;
  }
  // Both models are read aside: the document changes only once both pass.
  Model work;
  Model file;
  try {
    // A recording that is its own working file is read once, or not at all
    // when the save that wrote it read it back.
    if (written && workPath == documentPath) {
      work = std::move(*written);
    } else {
      RiffWave::ReadRiffWave(work, workPath);
    }
    if (workPath == documentPath) {
      file = work;
    } else {
      RiffWave::ReadRiffWave(file, documentPath);
    }
  } catch (RiffWave::RiffWaveError error) {
    ShowLoadRefusal(documentPath, RiffWave::GetErrorMessage(error));
    return LoadResult::Refused;
  } catch (...) {
    ShowLoadRefusal(documentPath, kReadFailed);
    return LoadResult::Refused;
  }
  if (!work.format.IsPcm() || !file.format.IsPcm()) {
    ShowLoadRefusal(documentPath, kNotPcm);
    return LoadResult::Refused;
  }
  const RiffWave::CFormatDamage formatDamage = RiffWave::FindFormatDamage(file.format);
  // Without a frame size no mark can be placed in the samples: an open
  // would find every one past an end of 0, and a save would drop them.
  if (file.data.present && file.GetFrameBytes() == 0) {
    ShowLoadRefusal(documentPath, DescribeFormatDamage(formatDamage) + "\n" + kNoFrameBytes);
    return LoadResult::Refused;
  }
  if (work.format.nChannels != 1) {
    // Not the recording's fault when its working copy could not be made.
    if (!m_workingCopyFailure.empty()) {
      Dialog::ShowMessageBox(documentPath + "\n" + kNoWorkingCopy + m_workingCopyFailure);
    } else if (KeepsSamplesFromView(formatDamage)) {
      ShowLoadRefusal(documentPath, DescribeFormatDamage(formatDamage) + "\n" + kNoWorkingCopyForFormat);
    } else {
      ShowLoadRefusal(documentPath, kNotMono);
    }
    return LoadResult::Refused;
  }
  try {
    const RiffWave::SampleDamage damage = RiffWave::FindSampleDamage(file, documentPath);
    const LoadResult result = LoadWaveAfterChecks(documentPath, workPath, std::move(work), std::move(file), reload);
    if (result == LoadResult::Loaded && !reload) {
      ReportDamage(documentPath, formatDamage, damage);
      ReportLeftOutMarks(documentPath, m_leftOutAtOpen,
                         m_labelsNotShown.labels.size() + m_leftOutAtOpen.labelsWithoutCuePoint);
    }
    return result;
  } catch (...) {
    Dialog::ShowMessageBox(kSeriousError);
    return LoadResult::FailedAfterClearing;
  }
}

CVuruzeDoc::LoadResult CVuruzeDoc::LoadWaveAfterChecks(const std::string& documentPath, const std::string& workPath,
                                                       Model&& work, Model&& file, bool reload) {
  const std::uint32_t rate = m_sourceRate;
  const int bits = m_sourceBits, channels = m_sourceChannels;
  // A save's reload keeps the view, the selection and the play position.
  const std::int64_t origin = m_pictures.GetViewState().origin;
  const std::int64_t selectionStart = m_playback.GetPlayStart();
  const std::int64_t selectionEnd = m_pictures.GetViewState().selectionEnd;
  const std::int64_t playPosition = reload ? m_playback.GetCurrentPosition() : 0;
  DeleteContents();
  m_strWorkPath = workPath;
  // Only a copy made in the conversion folder is the document's to delete.
  if (!WideUse::IsSamePath(documentPath, workPath, true)) {
    const std::string copyFolder = m_conversionFolder->GetFolder();
    if (!copyFolder.empty() && workPath.compare(0, copyFolder.size(), copyFolder) == 0) m_workingCopy = workPath;
  }
  m_workWave = std::move(work);
  m_fileWave = std::move(file);
  m_pictures.OnLabelsChanged();
  m_sourceRate = rate;
  m_sourceBits = bits;
  m_sourceChannels = channels;

  // A recording without samples has no frame past 0 to show its marks on:
  // those it holds there are kept aside as the file has them, for its label
  // export, and counted.
  m_cueNotShown = {};
  m_labelsNotShown = {};
  if (!m_fileWave.data.present) {
    const std::int64_t end = m_fileWave.GetFrameCount();
    for (const RiffWave::CCuePoint& point : std::as_const(m_fileWave.cue.points)) {
      if (point.dwSampleOffset > end) m_cueNotShown.AddCuePoint(point);
    }
    m_labelsNotShown = m_fileWave.adtl;
    m_labelsNotShown.RemoveOrphanLabels(m_cueNotShown);
  }
  m_leftOutAtOpen = LeaveOutMarksAtOpen(m_workWave, m_fileWave);
  m_leftOutAtOpen.withoutSamples = !m_fileWave.data.present;
  RememberMarkFilePositions();

  const int workRate = static_cast<int>(m_workWave.format.nSamplesPerSec);
  SetFftSizeFor(static_cast<int>(workRate * (m_narrowBand == 1 ? 0.03 : 0.003)));

  // A converted copy is made anew at every opening: its caches are named
  // after the source, so they are found again.
  m_cacheIdentity = WideUse::IsSamePath(documentPath, workPath, true) ? RiffWave::CCacheIdentity()
                                                                      : GetConvertedCacheIdentity(documentPath);
  m_pictures.Open(workPath, m_fftSize, m_cacheIdentity);
  m_playback.OpenFile(workPath);
  NotifyCachesOpened();

  m_playback.ResetLoop();
  m_history.Clear();

  if (reload) {
    // Through the view state's setters, so that the spectrogram, whose
    // opening put its origin and selection back to 0, follows the waveform
    // again.
    m_pictures.SetViewOrigin(origin);
    m_pictures.SetSelection(selectionStart, selectionEnd);
    m_playback.Seek(playPosition, false);
  }

  bool modified = false;
  const std::string labelPath = GetSideLabelFilePath(documentPath);
  // The file a save has just written already holds the marks the side file was written from.
  if (!reload) {
    m_sideLabelFileNotReadAtOpen = {};
    if (SideLabelFileTrusted(documentPath, true) && ShouldReadSideLabelFile(documentPath, labelPath)) {
      // Without samples every time would land on frame 0, beside the
      // file's own marks that its export writes.
      if (m_fileWave.data.present) {
        modified = ReadSideLabelFile(documentPath, labelPath);
      } else {
        Dialog::ShowMessageBox(labelPath + "\n" + kSideLabelFileWithoutSamples);
      }
    }
  }
  CommitEdit(true);
  // Marks read from the side label file are not in the recording yet.
  if (!modified) m_history.MarkCurrentSaved();
  SetModifiedFlag(modified);
  return LoadResult::Loaded;
}

void CVuruzeDoc::DropMarksBeyondEnd(Model& model) {
  // A mark at the very end of the recording is kept: editing may put one there.
  RiffWave::RemoveCuePointsFrom(model.cue, model.GetFrameCount() + 1);
  model.adtl.RemoveOrphanLabels(model.cue);
}

CVuruzeDoc::LeftOutMarks CVuruzeDoc::LeaveOutMarksAtOpen(Model& work, Model& file) {
  LeftOutMarks leftOut;
  const std::size_t labels = file.adtl.labels.size();
  file.adtl.RemoveOrphanLabels(file.cue);
  leftOut.labelsWithoutCuePoint = labels - file.adtl.labels.size();
  const std::size_t points = file.cue.points.size();
  const RiffWave::CCuePointList& workPoints = std::as_const(work.cue.points);
  const RiffWave::CCuePointList& filePoints = std::as_const(file.cue.points);
  const bool sameMarks =
      workPoints.size() == filePoints.size() &&
      std::equal(workPoints.begin(), workPoints.end(), filePoints.begin(),
                 [](const RiffWave::CCuePoint& a, const RiffWave::CCuePoint& b) { return a.id == b.id; });
  const std::int64_t workEnd = work.GetFrameCount(), fileEnd = file.GetFrameCount();
  const auto beyond = [](const RiffWave::CCuePoint& point, std::int64_t end) { return point.dwSampleOffset > end; };
  const bool anyBeyond =
      std::any_of(workPoints.begin(), workPoints.end(), [&](const auto& point) { return beyond(point, workEnd); }) ||
      std::any_of(filePoints.begin(), filePoints.end(), [&](const auto& point) { return beyond(point, fileEnd); });
  if (sameMarks && anyBeyond) {
    // The same marks by index: whichever model puts one past its end, both
    // leave it out.
    std::vector<char> drop(filePoints.size(), 0);
    for (std::size_t i = 0; i < drop.size(); ++i)
      drop[i] = beyond(workPoints[i], workEnd) || beyond(filePoints[i], fileEnd);
    std::size_t at = 0;
    erase_if(work.cue.points, [&](const RiffWave::CCuePoint&) { return drop[at++] != 0; });
    at = 0;
    erase_if(file.cue.points, [&](const RiffWave::CCuePoint&) { return drop[at++] != 0; });
    for (Model* model : {&work, &file}) model->adtl.RemoveOrphanLabels(model->cue);
  } else if (anyBeyond) {
    for (Model* model : {&work, &file}) DropMarksBeyondEnd(*model);
  } else {
    work.adtl.RemoveOrphanLabels(work.cue);
  }
  leftOut.cuePointsPastEnd = points - file.cue.points.size();
  return leftOut;
}

void CVuruzeDoc::DeleteWorkingCopy() {
  if (m_workingCopy.empty()) return;
  ::unlink(m_workingCopy.c_str());
  m_workingCopy.clear();
}

std::string CVuruzeDoc::GetConvertedCacheKey(const std::string& sourcePath) {
  return GetConvertedCacheIdentity(sourcePath).key;
}

RiffWave::CCacheIdentity CVuruzeDoc::GetConvertedCacheIdentity(const std::string& sourcePath) {
  const RiffWave::CCacheIdentity source = RiffWave::GetCacheIdentity(sourcePath);
  if (source.key.empty()) return {};
  return {source.key + ".to" + std::to_string(kWorkingRate) + "m" + std::to_string(kWorkingBits), source.fileStamp};
}

bool CVuruzeDoc::ShouldReadSideLabelFile(const std::string& documentPath, const std::string& labelPath) const {
  struct stat info {};
  if (::stat(labelPath.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  const bool newer =
      GetFileLastWriteTime(labelPath) - GetFileLastWriteTime(documentPath) >= kSideLabelNewerSeconds;
  // The empty file a save writes beside a recording without labels holds
  // nothing to read.
  if (info.st_size == 0 && !newer) return false;
  if (!m_fileWave.cue.present || m_fileWave.cue.GetCount() == 0) return true;
  // An older label file would overwrite newer marks.
  return newer;
}

bool CVuruzeDoc::PrepareConvertedCopy(std::string& path, std::uint32_t& rate, int& bits, int& channels,
                                      bool* cancelled) {
  if (cancelled) *cancelled = false;
  if (!WideUse::HasExtension(path, ".wav")) return false;
  m_workingCopyFailure.clear();
  rate = bits = channels = 0;
  std::int64_t frames = 0;
  {
    RF64::CRF64Saucer saucer;
    if (!saucer.Open(path)) return false;
    RF64::CRF64Saucer::FormatObject* format = saucer.GetFormatObject();
    if (!format || !saucer.IsKnownMode() || !format->IsPCM()) return false;
    rate = format->GetFormat().nSamplesPerSec;
    bits = format->GetBitsPerSample();
    channels = format->GetChannels();
    if (RF64::CRF64Saucer::DataObject* data = saucer.GetDataObject()) frames = data->GetFrameCount();
  }
  if (rate == kWorkingRate && bits == kWorkingBits && channels == 1) return true;

  const std::string folder = m_conversionFolder->GetFolder();
  if (folder.empty()) {
    m_workingCopyFailure = m_conversionFolder->GetFailure();
    return false;
  }
  const std::string copy = MakeConvertedCopyPath(folder, path);
  int writeError = 0;
  const ConversionResult converted = ConvertToWorkingFormat(path, copy, rate, writeError);
  if (converted != ConversionResult::Converted) {
    ::unlink(copy.c_str());
    if (cancelled) *cancelled = converted == ConversionResult::Cancelled;
    if (converted == ConversionResult::Failed) {
      // The samples at the working rate and width, and a header; the marks
      // add little.
      const std::uint64_t need =
          kWorkingCopyHeaderBytes +
          static_cast<std::uint64_t>(std::max<std::int64_t>(Wave::ScaleToRate(frames, kWorkingRate, rate), 0)) *
              (kWorkingBits / 8);
      m_workingCopyFailure = DescribeCopyFailure(folder, writeError, need);
    }
    return false;
  }
  path = copy;
  return true;
}

std::string CVuruzeDoc::DescribeCopyFailure(const std::string& folder, int writeError, std::uint64_t need) const {
  if (writeError == ENOSPC || writeError == EDQUOT) {
    const std::optional<std::uint64_t> free = FreeSpaceIn(folder);
    return WideUse::RemoveBackslash(folder) + ": 空き容量が足りないため、作業用コピーを置けませんでした。" +
           "作業用コピーには約 " + DescribeByteCount(need) + "の空き容量が必要です。" +
           (free ? "空き容量は " + DescribeByteCount(*free) + "です。" : std::string("空き容量は確かめられませんでした。"));
  }
  if (writeError != 0) return WideUse::RemoveBackslash(folder) + ": " + std::generic_category().message(writeError);
  // The source's own fault (its header, its samples): the open tells it.
  return "";
}

CVuruzeDoc::ConversionResult CVuruzeDoc::ConvertToWorkingFormat(const std::string& source,
                                                                const std::string& target,
                                                                std::uint32_t sourceRate, int& writeError) {
  writeError = 0;
  Wave::CWaveFormatConverter converter;
  // Below the working rate the source has nothing above its own half rate to remove.
  double cutoff = std::min<std::uint32_t>(sourceRate, kWorkingRate) / static_cast<double>(kWorkingRate);
  if (cutoff == 1.0) cutoff = 0.95;
  converter.SetCutoffRatio(cutoff);
  if (!converter.AddJob(source, target) || !converter.Start()) return ConversionResult::Failed;
  CProgressTask task;
  task.look = CProgressTask::Look::Timed;
  task.caption = WideUse::CStringTable::GetInstance().Translate("Conversion in progress");
  task.work = &converter;
  if (!RunProgress(task)) {
    converter.Stop();
    return ConversionResult::Cancelled;
  }
  writeError = converter.GetWriteErrorNumber();
  return converter.HasFailed() ? ConversionResult::Failed : ConversionResult::Converted;
}

bool CVuruzeDoc::ReadLabelFile(const std::string& path) {
  const bool read = ReadLabelFileQuietly(path);
  if (m_lastLabelFileRead.report.Any()) Dialog::ShowMessageBox(m_lastLabelFileRead.report.Describe());
  return read;
}

bool CVuruzeDoc::ReadLabelFileQuietly(const std::string& path, const std::string& readFrom) {
  const std::string& source = readFrom.empty() ? path : readFrom;
  m_lastLabelFileRead = {};
  m_lastLabelFileRead.path = path;
  m_lastLabelFileRead.read = IsReadableRegularFile(source) &&
                             GetLabelFileFormatOrFirst(path).read(m_workWave, source, &m_lastLabelFileRead.report);
  if (m_lastLabelFileRead.read) {
    m_pictures.OnLabelsChanged();
    // The marks are all new: a selection would name another mark.
    m_pictures.ClearMarkSelection();
  }
  return m_lastLabelFileRead.read;
}

bool CVuruzeDoc::ReadSideLabelFile(const std::string& documentPath, const std::string& labelPath) {
  // Read through a descriptor opened before the file was judged again: a
  // file or link put in its place since the open found it is not read.
  const int fd = ::open(labelPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat opened {};
  const WideUse::CTrustAt trust = JudgeSideLabelFile(documentPath);
  const bool same = fd >= 0 && ::fstat(fd, &opened) == 0 && trust.Trusted() && opened.st_dev == trust.device &&
                    opened.st_ino == trust.inode;
  if (!same) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  const Model own = m_workWave;
  std::string message;
  const bool read = ReadLabelFileQuietly(labelPath, "/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  if (read) {
    KeepOwnMarks(m_workWave, own);
    message = labelPath + "\n" + kSideLabelFileRead;
  } else {
    message = labelPath + "\n" + kLabelFileReadFailed;
  }
  if (m_lastLabelFileRead.report.Any()) message += "\n" + m_lastLabelFileRead.report.Describe();
  Dialog::ShowMessageBox(message);
  // Marks and labels as the recording holds them: nothing to save, and the
  // recording's own records (ids, notes) stay.
  if (MarksWithLabels(m_workWave) == MarksWithLabels(own)) {
    m_workWave = own;
    m_pictures.OnLabelsChanged();
    return false;
  }
  return true;
}

bool CVuruzeDoc::SideLabelFileTrusted(const std::string& path, bool atOpen) {
  const WideUse::CTrustAt trust = JudgeSideLabelFile(path);
  if (trust.fault == WideUse::TrustFault::kNone) return true;
  const std::string labelPath = GetSideLabelFilePath(path);
  if (atOpen) m_sideLabelFileNotReadAtOpen = trust;
  const bool told =
      std::find(m_toldSideLabelFiles.begin(), m_toldSideLabelFiles.end(), labelPath) != m_toldSideLabelFiles.end();
  if (!told) m_toldSideLabelFiles.push_back(labelPath);
  if (told && !atOpen) return false;
  std::string text =
      labelPath + "\n" + kSideLabelFileUntrusted + (atOpen ? kSideLabelFileNotReadEnd : kSideLabelFileNotWrittenEnd);
  if (trust.path != labelPath) text += kSideLabelFileLinkTarget + trust.path;
  Dialog::ShowMessageBox(text + kSideLabelFileOwner + DescribeOwner(trust.owner));
  return false;
}

void CVuruzeDoc::NotifyMarkSelection() {
  IDocumentHost* host = GetHost();
  if (!host) return;
  const CLabelBar& bar = m_pictures.GetLabelBar();
  if (bar.HasSelection())
    host->SendCommandToMainWindow(CommandId::ID_SELECT_MARK, static_cast<std::intptr_t>(bar.GetSelectedId()));
  else
    host->SendCommandToMainWindow(CommandId::ID_CLEAR_MARK_SELECTION, 0);
}

bool CVuruzeDoc::SetFftSizeFor(int samples) {
  if (samples < 1) return false;
  int size = 1;
  while (size < samples && size < (1 << 30)) size <<= 1;
  if (size == m_fftSize) return false;
  m_fftSize = size;
  return true;
}
