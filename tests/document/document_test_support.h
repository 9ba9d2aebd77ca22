#pragma once
// Shared pieces of the document tests: recordings built byte by byte, a
// message-box stand-in that records the texts and gives scripted answers,
// and a host that records what the document asks of the shell.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "document/conversion_folder.h"
#include "document/document_base.h"
#include "document/document_pictures.h"
#include "document/document_playback.h"
#include "document/message_box.h"
#include "document/vuruze_doc.h"
#include "foundation/shell_services.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"
#include "tests/support/wave_builder.h"

// The document's private members, for tests that set up a state directly
// or read what no operation of the document shows.
struct VuruzeDocTestAccess {
  explicit VuruzeDocTestAccess(CVuruzeDoc& doc)
      : m_strWorkPath(doc.m_strWorkPath),
        m_workWave(doc.m_workWave),
        m_fileWave(doc.m_fileWave),
        m_saver(doc.m_saver),
        m_history(doc.m_history),
        m_pitchMark(doc.m_pitchMark),
        m_narrowBand(doc.m_narrowBand),
        m_fftSize(doc.m_fftSize),
        m_saving(doc.m_saving),
        m_sourceRate(doc.m_sourceRate),
        m_sourceBits(doc.m_sourceBits),
        m_sourceChannels(doc.m_sourceChannels),
        doc_(doc) {}

  std::string& m_strWorkPath;
  CVuruzeDoc::Model& m_workWave;
  CVuruzeDoc::Model& m_fileWave;
  CBackgroundSaver& m_saver;
  WideUse::CHistory2Base<CVuruzeDoc::Model>& m_history;
  Mark::CPitchMark& m_pitchMark;
  int& m_narrowBand;
  int& m_fftSize;
  bool& m_saving;
  std::uint32_t& m_sourceRate;
  int& m_sourceBits;
  int& m_sourceChannels;

  // The document's private steps.
  bool PrepareConvertedCopy(std::string& path, std::uint32_t& rate, int& bits, int& channels) {
    return doc_.PrepareConvertedCopy(path, rate, bits, channels);
  }
  bool ReadLabelFile(const std::string& path) { return doc_.ReadLabelFile(path); }
  void NotifyMarkSelection() { doc_.NotifyMarkSelection(); }
  bool SetFftSizeFor(int samples) { return doc_.SetFftSizeFor(samples); }
  static std::string FindNextWaveFile(const std::string& path) { return CVuruzeDoc::FindNextWaveFile(path); }
  static std::string FindPrevWaveFile(const std::string& path) { return CVuruzeDoc::FindPrevWaveFile(path); }
  bool RemoveMarksInRange(std::int64_t start, std::int64_t end) { return doc_.RemoveMarksInRange(start, end); }
  bool CommitEdit(bool initial) { return doc_.CommitEdit(initial); }
  static std::string GetConvertedCacheKey(const std::string& sourcePath) {
    return CVuruzeDoc::GetConvertedCacheKey(sourcePath);
  }
  void TransferMarksToFile() { doc_.TransferMarksToFile(); }
  bool IsDocumentFile(const std::string& path) const { return doc_.IsDocumentFile(path); }

 private:
  CVuruzeDoc& doc_;
};

// The pictures' private members, likewise.
struct DocumentPicturesTestAccess {
  explicit DocumentPicturesTestAccess(CDocumentPictures& pictures)
      : m_spectrogram(pictures.m_spectrogram),
        m_frequencyScale(pictures.m_frequencyScale),
        m_waveViewer(pictures.m_waveViewer),
        m_amplitudeScale(pictures.m_amplitudeScale),
        m_timeRuler(pictures.m_timeRuler),
        m_labelBar(pictures.m_labelBar),
        m_autoScroll(pictures.m_autoScroll),
        m_fitAllWhenSized(pictures.m_fitAllWhenSized) {}

  Wave::CSpectrogramViewer& m_spectrogram;
  CFrequencyScale& m_frequencyScale;
  Mark::CSampleWaveViewer& m_waveViewer;
  CAmplitudeScale& m_amplitudeScale;
  CTimeRuler& m_timeRuler;
  CLabelBar& m_labelBar;
  ViewGeometry::AutoScroll& m_autoScroll;
  bool& m_fitAllWhenSized;
};

// The playback's private members, likewise.
struct DocumentPlaybackTestAccess {
  explicit DocumentPlaybackTestAccess(CDocumentPlayback& playback)
      : m_player(playback.m_player),
        m_playModeDriver(playback.m_playModeDriver),
        m_scruber(playback.m_scruber),
        m_playStart(playback.m_playStart),
        m_pendingSeek(playback.m_pendingSeek) {}

  CDocumentPlayback::Player& m_player;
  Wave::CPlayModeDriver& m_playModeDriver;
  Wave::CWaveScruber<CDocumentPlayback::Player>& m_scruber;
  std::int64_t& m_playStart;
  std::int64_t& m_pendingSeek;
};

namespace DocTest {

inline VuruzeDocTestAccess Inside(CVuruzeDoc& doc) { return VuruzeDocTestAccess(doc); }
inline DocumentPlaybackTestAccess InsidePlayback(CVuruzeDoc& doc) { return DocumentPlaybackTestAccess(doc.GetPlayback()); }
inline DocumentPicturesTestAccess InsidePictures(CVuruzeDoc& doc) {
  return DocumentPicturesTestAccess(doc.GetPictures());
}

// Dispatches events until the caches of the open recording are built; false
// when they are not within the pump's time. Also before a test forks: a
// builder thread inside the allocator at the fork leaves the child's
// allocator locked for good.
inline bool WaitForCaches(CVuruzeDoc& doc) {
  return VadTest::PumpEventsUntil([&doc] {
    const CDocumentPictures& pictures = doc.GetPictures();
    return !pictures.GetWaveViewer().GetOverviewCache().IsBuilding() &&
           !pictures.GetSpectrogram().GetCache().IsBuilding();
  });
}

struct Mark {
  std::uint32_t offset = 0;
  std::string label;  // no labl record when empty
};

// `frames` frames of a PCM-like file; sample i of every channel is
// (i % 200) - 100 scaled to the width, so the data is never silent.
inline std::string Recording(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t frames,
                             const std::vector<Mark>& marks = {}, std::uint16_t tag = 1,
                             const std::string& formatExtension = {}) {
  const int width = (bits + 7) / 8;
  std::string data;
  data.reserve(static_cast<std::size_t>(frames) * channels * width);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const std::int32_t value = static_cast<std::int32_t>(i % 200) - 100;
    for (std::uint16_t c = 0; c < channels; ++c) {
      const std::int32_t scaled = width == 1 ? value + 128 : value << (8 * (width - 1));
      for (int b = 0; b < width; ++b) data.push_back(static_cast<char>((scaled >> (8 * b)) & 0xFF));
    }
  }
  std::string chunks = VadTest::Chunk("fmt ", VadTest::FormatBody(channels, rate, bits, formatExtension, tag)) +
                       VadTest::Chunk("data", data);
  if (!marks.empty()) {
    std::vector<VadTest::CuePointSpec> cues;
    std::string labels;
    std::uint32_t id = 0;
    for (const Mark& mark : marks) {
      ++id;
      cues.push_back({.id = id, .sampleOffset = mark.offset});
      if (!mark.label.empty()) labels += VadTest::Chunk("labl", VadTest::LabelBody(id, mark.label));
    }
    chunks += VadTest::Chunk("cue ", VadTest::CueBody(cues));
    if (!labels.empty()) chunks += VadTest::List("adtl", labels);
  }
  return VadTest::Riff(chunks);
}

// A recording as Recording gives it, with cue points of the ids given
// (shared, sparse, any) and labl records, in the order given.
struct Cue {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
};
struct Label {
  std::uint32_t id = 0;
  std::string text;
};
inline std::string RecordingWithCues(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                                     std::uint32_t frames, const std::vector<Cue>& cues,
                                     const std::vector<Label>& labels = {}) {
  std::string chunks = Recording(channels, rate, bits, frames).substr(12);
  std::vector<VadTest::CuePointSpec> points;
  for (const Cue& cue : cues) points.push_back({.id = cue.id, .sampleOffset = cue.offset});
  chunks += VadTest::Chunk("cue ", VadTest::CueBody(points));
  std::string records;
  for (const Label& label : labels) records += VadTest::Chunk("labl", VadTest::LabelBody(label.id, label.text));
  if (!records.empty()) chunks += VadTest::List("adtl", records);
  return VadTest::Riff(chunks);
}

// A 16 kHz stereo recording whose frames have an odd layout (5 bytes for two
// 16-bit samples): the WAVE reader takes it, the converter cannot.
inline std::string UnconvertibleStereo(std::uint32_t frames) {
  const std::string format = VadTest::Le16(1) + VadTest::Le16(2) + VadTest::Le32(16000) + VadTest::Le32(80000) +
                             VadTest::Le16(5) + VadTest::Le16(16);
  return VadTest::Riff(VadTest::Chunk("fmt ", format) + VadTest::Chunk("data", std::string(frames * 5, '\x01')));
}

// 16-bit mono samples as data bytes of a 16 kHz recording.
inline std::string MonoRecording(const std::vector<std::int16_t>& samples) {
  std::string data;
  for (std::int16_t s : samples) data += VadTest::Le16(static_cast<std::uint16_t>(s));
  return VadTest::PcmWave(1, 16000, data);
}

// Records every box; answers from the script, then `fallback`.
class MessageLog {
 public:
  explicit MessageLog(Dialog::MessageBoxAnswer fallback = Dialog::MessageBoxAnswer::Ok)
      : fallback_(fallback), scope_([this](const std::string& text, Dialog::MessageBoxButtons buttons) {
          texts.push_back(text);
          buttonKinds.push_back(buttons);
          if (answers.empty()) return fallback_;
          Dialog::MessageBoxAnswer answer = answers.front();
          answers.pop_front();
          return answer;
        }) {}

  std::vector<std::string> texts;
  std::vector<Dialog::MessageBoxButtons> buttonKinds;
  std::deque<Dialog::MessageBoxAnswer> answers;

 private:
  Dialog::MessageBoxAnswer fallback_;
  Dialog::CScopedMessageBoxFunction scope_;
};

// A document whose working copies go to a scratch folder of its own.
class ScratchDoc : public CVuruzeDoc {
 public:
  ScratchDoc() { SetConversionFolder(conversion); }
  // The working copies made so far.
  std::vector<std::string> Copies() const {
    std::vector<std::string> copies;
    const std::filesystem::path root = conversion.GetParentFolder();
    if (!std::filesystem::exists(root)) return copies;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (!entry.is_directory()) copies.push_back(entry.path().filename().string());
    return copies;
  }

  VadTest::ScratchFolder scratch;
  CConversionFolder conversion{(scratch / "VADConvert").string()};
};

// Keeps the UI thread's events running while the document waits, as a
// program's host does, without showing a dialog.
class EventLoopHost : public IDocumentHost {
 public:
  bool RunProgress(const CProgressTask& task) override {
    WaitUntil([&task] { return task.work == nullptr || task.work->HasEnded(); });
    return true;
  }
  void WaitUntil(const std::function<bool()>& done) override {
    while (!done()) VadTest::PumpEventsFor(std::chrono::milliseconds(1));
  }
};

// Records what the document asks of the shell; Base does the waiting.
template <typename Base>
class RecordingHostOn : public Base {
 public:
  void AddToRecentFileList(const std::string& path) override { recent.push_back(path); }
  void OnDocumentTitleChanged() override { ++titleChanges; }
  bool SendCommandToMainWindow(std::uint32_t id, std::intptr_t param) override {
    sent.emplace_back(id, param);
    return true;
  }
  bool PostCommandToMainWindow(std::uint32_t id, std::intptr_t param) override {
    posted.emplace_back(id, param);
    return true;
  }
  QWidget* GetMainWindow() const override { return nullptr; }

  std::vector<std::string> recent;
  int titleChanges = 0;
  std::vector<std::pair<std::uint32_t, std::intptr_t>> sent;
  std::vector<std::pair<std::uint32_t, std::intptr_t>> posted;
};

class RecordingHost : public RecordingHostOn<EventLoopHost> {};

// The waveform's cache folder, as the shell gives it, for the scope: made,
// and given to every cache opened meanwhile.
class ScopedWaveCacheFolder : public WideUse::IWaveCacheFolderProvider {
 public:
  explicit ScopedWaveCacheFolder(const std::filesystem::path& folder) : folder_(folder.string() + "/") {
    std::filesystem::create_directories(folder);
    // Not owned: the scope outlives every use.
    WideUse::SetWaveCacheFolderProvider(std::shared_ptr<const IWaveCacheFolderProvider>(this, [](auto*) {}));
  }
  ~ScopedWaveCacheFolder() override { WideUse::SetWaveCacheFolderProvider(nullptr); }
  ScopedWaveCacheFolder(const ScopedWaveCacheFolder&) = delete;
  ScopedWaveCacheFolder& operator=(const ScopedWaveCacheFolder&) = delete;
  std::string GetWaveCacheFolderPath() const override { return folder_; }

 private:
  std::string folder_;
};

}  // namespace DocTest
