#include "document/label_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>

#include "document/riff_wave_helpers.h"
#include "foundation/paths.h"
#include "foundation/sector_file.h"
#include "platform/text.h"
#include "wavefile/record_index.h"

namespace {

constexpr int kReadBlock = 2048;

bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The text up to the first `separator` (whole when there is none); `rest`
// keeps what follows it. False when there was no separator.
bool CutAt(std::string_view& rest, std::string_view& field, char separator) {
  const std::size_t at = rest.find(separator);
  field = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return at != std::string_view::npos;
}

// The next run of non-space bytes, and the spaces after it skipped; false
// when nothing but spaces follows the run.
bool CutWord(std::string_view& rest, std::string_view& field) {
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);
  std::size_t at = 0;
  while (at < rest.size() && !IsAsciiSpace(rest[at])) ++at;
  field = rest.substr(0, at);
  rest.remove_prefix(at);
  const bool separated = !rest.empty();
  while (!rest.empty() && IsAsciiSpace(rest.front())) rest.remove_prefix(1);
  return separated;
}

// Start, end and label of one line (without its LF); false when the line
// does not have the three fields.
bool SplitFields(std::string_view line, std::string_view& start, std::string_view& end, std::string_view& label) {
  // The CP932 trail bytes never take the values of a tab or a space.
  if (line.find('\t') != std::string_view::npos) {
    label = line;
    return CutAt(label, start, '\t') && CutAt(label, end, '\t');
  }
  label = line;
  return CutWord(label, start) && CutWord(label, end) && !label.empty();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The line of `text` that starts at `at`, without its end (LF, CR LF or a
// lone CR); `at` moves past the end.
std::string_view NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
  const std::string_view line = text.substr(at, end - at);
  at = end;
  if (at < text.size()) at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  return line;
}

bool IsUtf8Text(std::string_view text) {
  const bool beyondAscii =
      std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  return beyondAscii && Platform::IsValidUtf8(text);
}

// Whether a line reads as text of the file's encoding. A file read as CP932
// is not UTF-8 as a whole, so a line of it that is UTF-8 beyond ASCII came
// from elsewhere: its bytes may well pass for CP932, as other characters.
bool IsTextOfEncoding(std::string_view line, bool utf8) {
  if (utf8) return Platform::IsValidUtf8(line);
  if (IsUtf8Text(line)) return false;
  bool exact = true;
  Platform::Cp932ToUtf8(line, &exact);
  return exact;
}

// A time in seconds as a frame of the recording, truncated; *outside tells
// whether that frame had to be held to 0 .. frameCount.
std::int64_t SecondsToFrame(double seconds, std::uint32_t sampleRate, std::int64_t frameCount,
                            bool* outside = nullptr) {
  const double frame = seconds * static_cast<double>(sampleRate);
  const std::int64_t last = std::max<std::int64_t>(frameCount, 0);
  if (outside) *outside = std::trunc(frame) < 0 || std::trunc(frame) > static_cast<double>(last);
  if (!(frame > 0)) return 0;
  if (frame >= static_cast<double>(last)) return last;
  return static_cast<std::int64_t>(frame);
}

// What placing needs of a line that reads, beside its entry.
struct CLineFacts {
  std::size_t number = 0;
  std::int64_t end = 0;
};

// The frames of the entries in time order (the earlier line first on one
// frame): where a label's end differs from the next one's start, that
// label's line goes into report.endMoved; lines on a frame taken before go
// apart into report.movedApart. False when the frames are too few.
bool PlaceLines(std::vector<CLabelFileEntry>& entries, const std::vector<CLineFacts>& facts, std::int64_t frameCount,
                CLabelFileReport& report) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A file in time order, as files are written, needs no sort.
  const auto earlier = [&entries](std::size_t a, std::size_t b) { return entries[a].frame < entries[b].frame; };
  if (!std::is_sorted(order.begin(), order.end(), earlier)) std::stable_sort(order.begin(), order.end(), earlier);
  std::vector<std::int64_t> frames;
  frames.reserve(order.size());
  for (std::size_t at = 0; at < order.size(); ++at) {
    frames.push_back(entries[order[at]].frame);
    if (at + 1 < order.size() && facts[order[at]].end != entries[order[at + 1]].frame)
      report.endMoved.numbers.push_back(facts[order[at]].number);
  }
  if (!RiffWave::SpreadFramesApart(frames, frameCount)) return false;
  for (std::size_t at = 0; at < order.size(); ++at) {
    CLabelFileEntry& entry = entries[order[at]];
    if (frames[at] == entry.frame) continue;
    entry.frame = frames[at];
    report.movedApart.numbers.push_back(facts[order[at]].number);
  }
  std::sort(report.endMoved.numbers.begin(), report.endMoved.numbers.end());
  std::sort(report.movedApart.numbers.begin(), report.movedApart.numbers.end());
  return true;
}

}  // namespace

std::string CLabelFileLines::Describe() const {
  std::string lines;
  for (std::size_t at = 0; at < numbers.size() && at < kListed; ++at)
    lines += (at == 0 ? "" : ", ") + std::to_string(numbers[at]);
  lines += " 行目";
  if (numbers.size() > kListed) lines += " (ほか " + std::to_string(numbers.size() - kListed) + " 行)";
  return lines;
}

std::string CLabelFileReport::Describe() const {
  std::string message;
  const auto tell = [&message](const std::string& sentence) { message += (message.empty() ? "" : "\n") + sentence; };
  const auto tellLines = [&tell](const CLabelFileLines& lines, const std::string& why) {
    if (lines.Any()) tell("ラベルファイルの " + lines.Describe() + " は" + why);
  };
  if (crowded > 0)
    tell("録音が短く、ラベルファイルの " + std::to_string(crowded) +
         " 個のラベルをそれぞれ別の位置に置くことができないため、読み込みませんでした。");
  tellLines(bad, "「開始時刻 タブ 終了時刻 タブ ラベル」の形になっていないため、読み込みませんでした。");
  tellLines(undecodable, std::string(" ファイルの文字コード (") + (utf8 ? "UTF-8" : "Shift_JIS (CP932)") +
                             ") で読めないバイトを含むか、ほかの行と文字コードが異なるため、読み込みませんでした。");
  tellLines(unstorable, " Shift_JIS (CP932) にない文字 (「" + firstUnstorable + "」など) を含むため、読み込みませんでした。");
  if (firstLineOverLimit > 0)
    tell("マークは " + std::to_string(kMaxMarks) + " 個までのため、ラベルファイルの " +
         std::to_string(firstLineOverLimit) + " 行目から後は読み込みませんでした。");
  tellLines(clamped, "開始時刻が録音の範囲外のため、録音の先頭か末尾に置きました。");
  tellLines(movedApart, "開始位置が他の行と同じになるため、すぐ隣の空いている位置に置きました。");
  tellLines(endMoved, "終了時刻が次のラベルの開始時刻と異なるため、次のラベルの開始位置までをそのラベルとしました。");
  return message;
}

std::vector<CLabelFileEntry> ParseLabelFileText(std::string_view text, std::uint32_t sampleRate,
                                                std::int64_t frameCount, CLabelFileReport* report) {
  CLabelFileReport found;
  bool utf8 = text.starts_with(kByteOrderMark);
  if (utf8)
    text.remove_prefix(kByteOrderMark.size());
  else
    utf8 = IsUtf8Text(text);
  found.utf8 = utf8;
  // The entries are made as the lines are read, with what placing them
  // needs beside them: a million lines are held once, room made at once.
  std::vector<CLabelFileEntry> entries;
  std::vector<CLineFacts> facts;
  const std::size_t room =
      std::min<std::size_t>(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1, kMaxMarks);
  entries.reserve(room);
  facts.reserve(room);
  std::size_t at = 0;
  for (std::size_t number = 1; at < text.size(); ++number) {
    const std::string_view line = NextLine(text, at);
    if (entries.size() == kMaxMarks) {
      found.firstLineOverLimit = number;
      break;
    }
    if (!IsTextOfEncoding(line, utf8)) {
      found.undecodable.numbers.push_back(number);
      continue;
    }
    std::string_view start, end, label;
    std::optional<double> startSeconds, endSeconds;
    const bool reads = line.find('\0') == std::string_view::npos && SplitFields(line, start, end, label) &&
                       (endSeconds = Platform::ParseDouble(Trimmed(end))) &&
                       (startSeconds = Platform::ParseDouble(Trimmed(start)));
    if (!reads) {
      found.bad.numbers.push_back(number);
      continue;
    }
    std::string stored(label);
    if (utf8) {
      bool exact = true;
      stored = Platform::Utf8ToCp932(label, &exact);
      if (!exact) {
        if (!found.unstorable.Any()) found.firstUnstorable = Platform::FindCharactersCp932CannotHold(label).front();
        found.unstorable.numbers.push_back(number);
        continue;
      }
    }
    bool outside = false;
    const std::int64_t startFrame = SecondsToFrame(*startSeconds, sampleRate, frameCount, &outside);
    if (outside) found.clamped.numbers.push_back(number);
    entries.push_back({startFrame, std::move(stored)});
    facts.push_back({number, SecondsToFrame(*endSeconds, sampleRate, frameCount)});
  }
  if (!PlaceLines(entries, facts, frameCount, found)) {
    found.crowded = entries.size();
    entries.clear();
  }
  if (report) *report = std::move(found);
  return entries;
}

bool ReadLabelFileInto(RiffWave::CRiffWaveModel& model, const std::string& path, CLabelFileReport* report) {
  std::string text;
  {
    WideUse::CSectorFile file;
    if (!file.Open(path, true, false, 0, false, 0)) return false;
    if (!file.ReadAllText(text, kReadBlock)) return false;
  }
  const std::vector<CLabelFileEntry> entries =
      ParseLabelFileText(text, model.format.nSamplesPerSec, model.GetFrameCount(), report);
  if (entries.empty()) return false;
  ReplaceMarksAndLabels(model, entries);
  return true;
}

void ReplaceMarksAndLabels(RiffWave::CRiffWaveModel& model, const std::vector<CLabelFileEntry>& entries) {
  RiffWave::CCueChunk cue;
  RiffWave::CAssociatedDataList adtl;
  cue.points.reserve(entries.size());
  adtl.labels.reserve(entries.size());
  std::uint32_t id = 0;
  for (const CLabelFileEntry& entry : entries) {
    // The list starts empty and grows by one, so the first free id is always the next one.
    RiffWave::CCuePoint point;
    point.present = true;
    point.id = ++id;
    point.dwSampleOffset = static_cast<std::uint32_t>(std::min<std::int64_t>(entry.frame, UINT32_MAX));
    cue.points.push_back(point);
    RiffWave::CLabelRecord label(id, entry.label);
    label.present = true;
    adtl.labels.push_back(std::move(label));
  }
  cue.present = true;
  adtl.present = true;
  adtl.hasLabels = true;
  model.cue = std::move(cue);
  model.adtl = std::move(adtl);
}

void KeepOwnMarks(RiffWave::CRiffWaveModel& model, const RiffWave::CRiffWaveModel& own) {
  struct COwnMark {
    std::int64_t frame;
    const std::string* label;  // null: none
    bool taken = false;
  };
  const RiffWave::CLabelIndex ownLabels(own.adtl);
  std::vector<COwnMark> labelled, unlabelled;
  for (const RiffWave::CCuePoint& point : own.cue.points) {
    const RiffWave::CLabelRecord* label = ownLabels.FindLabel(point.id);
    (label ? labelled : unlabelled).push_back({point.dwSampleOffset, label ? &label->text : nullptr});
  }
  const auto byFrame = [](const COwnMark& a, const COwnMark& b) { return a.frame < b.frame; };
  std::stable_sort(labelled.begin(), labelled.end(), byFrame);

  std::vector<RiffWave::CCuePoint*> marks;
  marks.reserve(model.cue.points.size());
  for (RiffWave::CCuePoint& point : model.cue.points) marks.push_back(&point);
  std::stable_sort(marks.begin(), marks.end(), [](const RiffWave::CCuePoint* a, const RiffWave::CCuePoint* b) {
    return RiffWave::CompareCuePointOffset(*a, *b);
  });
  // Half a grid step in frames: a mark written to the file lies that near its time.
  const auto reach = static_cast<std::int64_t>(model.format.nSamplesPerSec * kLabelTimeStep / 2);
  const RiffWave::CLabelIndex newLabels(model.adtl);
  std::int64_t previous = -1;
  for (std::size_t at = 0; at < marks.size(); ++at) {
    const std::int64_t frame = marks[at]->dwSampleOffset;
    const std::int64_t next =
        at + 1 < marks.size() ? marks[at + 1]->dwSampleOffset : std::numeric_limits<std::int64_t>::max();
    const RiffWave::CLabelRecord* newLabel = newLabels.FindLabel(marks[at]->id);
    const std::string* label = newLabel ? &newLabel->text : nullptr;
    COwnMark* best = nullptr;
    const auto from = std::lower_bound(labelled.begin(), labelled.end(), COwnMark{frame - reach, nullptr}, byFrame);
    for (auto candidate = from; candidate != labelled.end() && candidate->frame <= frame + reach; ++candidate) {
      // Neither past the marks beside it, so that the order stays, nor onto their frames.
      if (candidate->taken || candidate->frame <= previous || candidate->frame >= next) continue;
      const bool sameLabel = label && *candidate->label == *label;
      const bool bestSame = best && label && *best->label == *label;
      if (!best || (sameLabel && !bestSame) ||
          (sameLabel == bestSame && std::abs(candidate->frame - frame) < std::abs(best->frame - frame)))
        best = &*candidate;
    }
    if (best) {
      best->taken = true;
      marks[at]->dwSampleOffset = static_cast<std::uint32_t>(best->frame);
    }
    previous = marks[at]->dwSampleOffset;
  }

  std::vector<std::int64_t> frames;
  frames.reserve(marks.size());
  std::uint32_t id = 0;
  for (const RiffWave::CCuePoint* point : marks) {
    frames.push_back(point->dwSampleOffset);
    id = std::max(id, point->id);
  }
  for (const COwnMark& mark : unlabelled) {
    if (std::binary_search(frames.begin(), frames.end(), mark.frame) || id == UINT32_MAX) continue;
    RiffWave::CCuePoint point;
    point.present = true;
    point.id = ++id;
    point.dwSampleOffset = static_cast<std::uint32_t>(mark.frame);
    model.cue.points.push_back(point);
    model.cue.present = true;
  }
}

const std::vector<LabelFileFormat>& GetLabelFileFormats() {
  static const std::vector<LabelFileFormat> formats = {
      {".lab", "LABファイル", &ReadLabelFileInto, &CLabelExportContext::WriteLabelFile},
      {".txt", "TXTファイル", &ReadLabelFileInto, &CLabelExportContext::WriteLabelFile},
  };
  return formats;
}

const LabelFileFormat* FindLabelFileFormat(const std::string& path) {
  const std::string extension = WideUse::GetLowerExtension(path);
  for (const LabelFileFormat& format : GetLabelFileFormats())
    if (extension == format.extension) return &format;
  return nullptr;
}

const LabelFileFormat& GetLabelFileFormatOrFirst(const std::string& path) {
  const LabelFileFormat* format = FindLabelFileFormat(path);
  return format ? *format : GetLabelFileFormats().front();
}

std::string GetSideLabelFilePath(const std::string& recordingPath) {
  return WideUse::CSplitPath(recordingPath).GetPathWithoutExtension() + GetLabelFileFormats().front().extension;
}

WideUse::CTrustAt JudgeSideLabelFile(const std::string& recordingPath) {
  return WideUse::JudgeTrustAt(GetSideLabelFilePath(recordingPath), ReadRecordingAccess(recordingPath).access,
                               ::geteuid());
}
