#pragma once
// The single document: the open recording as two WAVE models (the working
// model that is shown, played and edited, always 16000 Hz 16-bit mono when
// the recording could be converted, and the model of the recording's own
// file that a save writes), its marks and labels, their edits and history,
// loading and saving; it owns the pictures that show the recording and the
// playback that plays it, which the views, the main frame and the bars reach
// through it. One object serves every recording opened while the program
// runs.
// UI thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/pitch_mark.h"
#include "document/conversion_folder.h"
#include "document/document_base.h"
#include "document/document_pictures.h"
#include "document/document_playback.h"
#include "document/edit_history.h"
#include "document/label_export.h"
#include "document/label_file.h"
#include "document/mark_offsets.h"
#include "wavefile/background_saver.h"
#include "wavefile/cache_file_key.h"
#include "wavefile/journal/journal.h"
#include "wavefile/riff_wave_chunk.h"

class CVuruzeDoc : public CDocument {
 public:
  using Model = RiffWave::CRiffWaveModel;

  // A side label file at least this much newer than its recording is read
  // at open even when the recording has marks.
  static constexpr std::int64_t kSideLabelNewerSeconds = 5;

  CVuruzeDoc();
  ~CVuruzeDoc() override;

  // Keeps the path only when it names a ".wav" file; a recording in the
  // temporary folder is kept as "NewFile.wav" there, not in the recent list.
  void SetPathName(const std::string& path, bool addToRecentList = true) override;
  // Empties the document: no recording, no marks, scales reset.
  void DeleteContents() override;
  // Opens a recording, or reads a label file (an extension of GetLabelFileFormats) into the open
  // recording. Every refusal is told in a message box; a refused or failed
  // open leaves the document as it was. So does an open whose conversion
  // the user cancelled, without a box.
  bool OnOpenDocument(const std::string& path) override;
  // Whether the last OnOpenDocument ended because the user cancelled it.
  bool WasOpenCancelled() const { return m_openCancelled; }

  // Where the working copies go; the process's own folder unless replaced.
  void SetConversionFolder(CConversionFolder& folder) { m_conversionFolder = &folder; }
  // Whether the last label file read (imported, opened, or read beside a
  // recording at open) read, and what it left out or placed otherwise.
  struct LabelFileRead {
    std::string path;
    bool read = false;
    CLabelFileReport report;
  };
  const LabelFileRead& GetLastLabelFileRead() const { return m_lastLabelFileRead; }
  // What the last open left out of the recording: its cue points past the
  // last frame (with the labels only they carried) and its labels whose id
  // no cue point carries. A recording without samples (no "data" chunk)
  // shows no mark past frame 0: its others are counted as past the end,
  // `withoutSamples` says why, and they stay in the file, which no save of
  // it writes; its label export writes them as the file has them.
  struct LeftOutMarks {
    std::size_t cuePointsPastEnd = 0;
    std::size_t labelsWithoutCuePoint = 0;
    bool withoutSamples = false;
    bool Any() const { return cuePointsPastEnd > 0 || labelsWithoutCuePoint > 0; }
  };
  const LeftOutMarks& GetLeftOutAtOpen() const { return m_leftOutAtOpen; }
  // What the last open did with a journal of an earlier save it found beside
  // the recording (a rollback, a journal set aside or left where it was),
  // told in a box; Any() is false when there was none. An open refused
  // because another program held a lock on the recording says kBusy.
  const RiffWave::CJournalNotice& GetJournalNoticeAtOpen() const { return m_journalNoticeAtOpen; }
  // How the last save's job ended: its failure (empty when it saved), the
  // file it wrote (the name given, or the file a link there names), and
  // whether it wrote that file, whatever came after (a reload that failed).
  const CBackgroundSaver::CFailure& GetFailureAtSave() const { return m_failureAtSave; }
  const std::string& GetTargetAtSave() const { return m_targetAtSave; }
  bool WasFileWrittenAtSave() const { return m_fileWrittenAtSave; }
  // The message of a save that failed, after the file's name, with the
  // journal the job found (`notice`).
  static std::string DescribeSaveFailure(const CBackgroundSaver::CFailure& failure,
                                         const RiffWave::CJournalNotice& notice);
  // The side label file the last open found that may not be trusted for the
  // recording (JudgeSideLabelFile), told in a box: it was not read, and no
  // save writes it. Its fault is kNone when there was none.
  const WideUse::CTrustAt& GetSideLabelFileNotReadAtOpen() const { return m_sideLabelFileNotReadAtOpen; }
  // Replaces the marks and labels by the label file at `path`, as one edit,
  // as the import command does once the user chose the file; false, told
  // in a box, when there is no recording or the file does not read.
  bool ImportLabelFile(const std::string& path);

  // Commands (vuruze_doc_commands.cpp).
  // The document's commands are the rows of its command table; ids it only
  // reports on (the view's scrolls, the application's open and close)
  // answer false when run, so the next target carries them out. A command
  // whose rule says disabled is not run, also when it arrives from a stale
  // menu or a key.

  std::string GetWaveFilePath() const { return m_strWorkPath; }

  static constexpr int kMaxSamplesPerPixel = CDocumentPictures::kMaxSamplesPerPixel;
  static constexpr int kMaxCommandLevelZoom = 1024;
  static constexpr const char* kNoNextFile = "これより先のファイルはありません。";
  static constexpr const char* kNoPrevFile = "これより前のファイルはありません。";

  // --- Editing marks and labels (vuruze_doc_edit.cpp) ---
  // Every edit runs through EditMarks and ends with one commit: sort, stamp
  // the voza record, record an undo state, set the modified flag, then tell
  // the views (the label bar drawn once) and post ID_MARKS_CHANGED. While a
  // save runs an edit is shown but not committed, and the save's reload
  // drops it. The edits of single marks put what they change where the sort
  // would, so that the sort finds nothing to do and an edit writes only the
  // few blocks of marks and labels it changes.
  static constexpr int kMaxMarkCount = static_cast<int>(kMaxMarks);
  bool CanAddMark() const;
  // Adds a mark at `position` (callers clamp it and ask CanAddMark first).
  // Raises RiffWaveError 13, nothing changed, when no cue id is free.
  // `select`: the new mark becomes the selected mark in the same edit.
  void AddMark(std::int64_t position, bool select = false);
  // The delete command: the selected mark and its labels, or with no mark
  // selected the marks with start <= offset < end.
  void DeleteMarks(std::int64_t start, std::int64_t end);
  // Sets the selected mark's label to `cp932` (erases it for an empty text).
  // False, nothing changed, with no mark selected or nothing to erase.
  bool SetSelectedMarkLabel(const std::string& cp932);
  // Stores the selected mark's live position as its offset; false with none.
  bool CommitMarkMove();
  // Whether the undo and redo commands can run now.
  bool CanUndo() const;
  bool CanRedo() const;
  // The commands: the working model steps to the older (newer) state and
  // the main window hears ID_MARKS_CHANGED. False when nothing stepped.
  bool Undo();
  bool Redo();
  // Runs one user action (an event of a view or of the frame, a command).
  // Nothing it raises leaves it: the serious-error message is shown and the
  // working model goes back to the state the history last recorded, so the
  // document and its undo history stay as they were before the action.
  // False when the action raised.
  bool RunUserAction(const std::function<void()>& action);
  static constexpr const char* kSeriousError = "深刻なエラーが発生しました。ファイルを保存して一度終了させて下さい。";
  // A label file opened or imported while no recording is open.
  static constexpr const char* kLabelFileWithoutWave = "WAVファイルを開く前にラベルファイルを開くことはできません。";
  // A label file (exported, or written beside a saved recording) could not be written.
  static constexpr const char* kLabelExportFailed = "ラベルファイルの書き出しに失敗しました。";
  // A cache folder that could not be used at open; the folders and reasons follow.
  static constexpr const char* kCacheFolderFallback =
      "キャッシュフォルダを使用できないため、一時フォルダを使用します。";
  // The name a converted recording's caches have (GetConvertedCacheKey)
  // with the source's file stamp.
  static RiffWave::CCacheIdentity GetConvertedCacheIdentity(const std::string& sourcePath);
  // Replaces every mark and label by one mark per time (seconds, held to
  // the recording) labelled with the name (UTF-8), as one edit. False,
  // nothing changed, when the lists differ in length or are too long.
  bool ApplySegmentation(const std::vector<double>& times, const std::vector<std::string>& names);

  // --- Signal analyses (vuruze_doc_analyses.cpp) ---
  // Runs the segment detector under its progress dialog and hands its three
  // curves to the waveform viewer. A cancelled or failed run keeps the
  // curves shown; a failure is told.
  void ComputeSegmentInfo();
  // Asks, then runs the pitch-mark extraction under its progress dialog and
  // replaces every mark and label by a "#" mark at frame 0 and one mark per
  // pitch mark, as one edit. A cancelled or failed run changes no mark; a
  // failure is told.
  void ExtractPitchMarks();

  // --- Saving (vuruze_doc_save.cpp) ---
  // Writes the recording with the current marks and labels to `path`, then
  // its side label file, and follows it: the file model and the marks become
  // what was written, the samples and what was made from them stay. The
  // window stays responsive while the file is written. False, with the old
  // file, the edits and the modified flag kept, when anything fails; every
  // failure is told.
  bool OnSaveDocument(const std::string& path) override;
  // The save-as command: asks for a path, saves there and keeps it as the
  // document's path. False when cancelled or failed.
  bool OnFileSaveAs();
  // Bytes free to us in a folder; nullopt when it cannot be asked.
  using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::string& folder)>;
  void SetFreeSpaceQuery(FreeSpaceQuery query) { m_freeSpaceQuery = std::move(query); }
  static constexpr std::uint64_t kFreeSpaceMargin = 0x8000;
  // The journals one box names; more are counted.
  static constexpr std::size_t kJournalsNamed = 5;
  // A count of bytes in the unit that shows it ("512 バイト", "1.5 KB",
  // "2.0 GB"), tenths rounded up, so a need is never told as none.
  static std::string DescribeByteCount(std::uint64_t bytes);

  // What the views, the frame and the bars read of the recording.
  const Model& GetWorkWave() const { return m_workWave; }
  // True for the whole run of a save; opening, editing, undo and redo and
  // another save are refused meanwhile.
  bool IsSaving() const { return m_saving; }
  // The recording's own file as last examined for conversion; all 0 when it
  // is not a PCM WAVE file the model reads.
  struct SourceFormat {
    std::uint32_t rate = 0;
    int bits = 0;
    int channels = 0;
  };
  SourceFormat GetSourceFormat() const { return {m_sourceRate, m_sourceBits, m_sourceChannels}; }
  // Playing, looping and seeking the recording.
  CDocumentPlayback& GetPlayback() { return m_playback; }

  // The pictures the views show and the view state they share.
  CDocumentPictures& GetPictures() { return m_pictures; }
  const CDocumentPictures& GetPictures() const { return m_pictures; }

 private:
  // Tests set up states the operations would take long to reach.
  friend struct VuruzeDocTestAccess;

  // Steps of the public operations, reached by tests on their own.
  // Examines the recording at path: rate, bits and channels get its format
  // (0 when it is not a PCM WAVE file). When it is not in the working
  // format, 16000 Hz 16-bit mono PCM, a working copy is made in the
  // conversion folder and path names it. True when path names a file in the
  // working format; false, path unchanged, when it is not a ".wav" file
  // (outputs untouched), cannot be examined, or the copy failed or was
  // cancelled (`cancelled`, when given, tells which).
  bool PrepareConvertedCopy(std::string& path, std::uint32_t& rate, int& bits, int& channels,
                            bool* cancelled = nullptr);
  // Replaces every mark and label of the working model by the label file's;
  // false, nothing changed, when it cannot be read or no line of it reads.
  // Lines left out or placed otherwise than they say are told in one message.
  bool ReadLabelFile(const std::string& path);
  // Tells the main window which mark is selected: ID_SELECT_MARK with its
  // cue id, or ID_CLEAR_MARK_SELECTION.
  void NotifyMarkSelection();
  // FFT size := the smallest power of two >= samples; false for samples < 1
  // or when the size stays.
  bool SetFftSizeFor(int samples);
  // The ".wav" file after (before) path in its folder, by byte order; "" at
  // the end or when path is not among them.
  static std::string FindNextWaveFile(const std::string& path);
  static std::string FindPrevWaveFile(const std::string& path);
  // Removes the marks with start <= offset < end and their labels. True.
  bool RemoveMarksInRange(std::int64_t start, std::int64_t end);
  // The commit on its own; `initial` (opening, emptying) neither stamps nor
  // refuses. False when refused during a save.
  bool CommitEdit(bool initial);
  // The name a converted recording's caches have: its source's key and the
  // conversion, so that opening the same source again reuses them. Empty
  // when the source cannot be identified.
  static std::string GetConvertedCacheKey(const std::string& sourcePath);
  // The label bar's snap points := frame 0, every zero crossing of the
  // working model's samples, and the frame count, ascending. Opening does
  // not list them: snapping finds them around the mark when not listed.
  void FindZeroCrossings();
  // The marks and labels of the working model into the file model, at the
  // file's own rate; a mark where it was read or last saved keeps its frame
  // in the file.
  void TransferMarksToFile();
  // Whether `path` names the open recording's file, under any name.
  bool IsDocumentFile(const std::string& path) const;

  // The objects keep their order of construction: the pictures and the
  // playback refer to the working model, the playback to the pictures' view
  // state.
  std::string m_strWorkPath;
  Model m_workWave;
  Model m_fileWave;

  CDocumentPictures m_pictures;
  CDocumentPlayback m_playback;
  CBackgroundSaver m_saver;
  WideUse::CHistory2Base<Model> m_history;
  Mark::CPitchMark m_pitchMark;
  int m_narrowBand = 0;
  int m_fftSize = 1024;
  // What the open recording's caches go by when not its working file's own.
  RiffWave::CCacheIdentity m_cacheIdentity;
  // The converted copy the document made and reads (m_strWorkPath), in its
  // conversion folder; "" when it reads the recording itself. It is
  // deleted when the document lets go of it.
  std::string m_workingCopy;
  // The cache folder failures already reported, each once per process.
  std::vector<std::string> m_reportedFolderProblems;
  bool m_saving = false;
  bool m_openCancelled = false;
  LabelFileRead m_lastLabelFileRead;
  LeftOutMarks m_leftOutAtOpen;
  // The marks of a recording without samples that the open could not show,
  // with their labels, as the file has them.
  RiffWave::CCueChunk m_cueNotShown;
  RiffWave::CAssociatedDataList m_labelsNotShown;
  RiffWave::CJournalNotice m_journalNoticeAtOpen;
  CBackgroundSaver::CFailure m_failureAtSave;
  std::string m_targetAtSave;
  bool m_fileWrittenAtSave = false;
  // Side label files of another program's or the user's that they chose to
  // keep: a later save does not ask again.
  std::vector<std::string> m_keptSideLabelFiles;
  // Files at journals' names that may be another user's, told already.
  std::vector<std::string> m_toldUntrusted;
  // Journal names held by a file a save could neither use nor remove, whose
  // saves journaled under a stand-in name: told once each.
  std::vector<std::string> m_toldStandIn;
  WideUse::CTrustAt m_sideLabelFileNotReadAtOpen;
  // Side label files not trusted for their recordings, told already:
  // a save does not tell one again.
  std::vector<std::string> m_toldSideLabelFiles;
  std::uint32_t m_sourceRate = 0;
  int m_sourceBits = 0;
  int m_sourceChannels = 0;
  // Each mark's frame in the recording's file with the working frame it was
  // read or last saved as, sorted by cue id, working frame and file frame: a
  // mark no edit moved goes back to the very frame it came from, which the
  // working rate cannot always tell. Marks that share an id and a working
  // frame take their file frames in turn. Empty when the file's rate is the
  // working rate.
  struct CMarkFilePosition {
    std::uint32_t id = 0;
    std::uint32_t work = 0;
    std::uint32_t file = 0;
  };
  std::vector<CMarkFilePosition> m_markFilePositions;
  // Pairs the working marks with the cue points of the file model by id and
  // frame: of marks that share an id, the first in time with the first, as
  // the conversion and a save keep their order; where the file holds fewer,
  // those away from the file's frames stay unpaired. The working marks left
  // without one go to `unpaired` (by id and working frame) when it is given.
  std::vector<CMarkFilePosition> PairMarksWithFile(std::vector<CMarkFilePosition>* unpaired) const;
  // Working marks whose pair in `pairs` opens at another working frame (a
  // labelled mark the save kept apart from its neighbour, a mark between
  // two frames of a file at a lower rate) go there, and so do their pairs.
  void MoveMarksToFileFrames(std::vector<CMarkFilePosition>& pairs);
  // From `pairs` (taken) when given, else from pairing the models anew.
  void RememberMarkFilePositions(std::vector<CMarkFilePosition>* pairs = nullptr);

  CConversionFolder* m_conversionFolder = &CConversionFolder::GetInstance();
  // Why the last PrepareConvertedCopy could make no working copy where one
  // was needed (its folder could not be made, the copy did not fit it or
  // could not be written or read); "" otherwise.
  std::string m_workingCopyFailure;
  // Reads a label file into the open recording, or loads a WAVE file from
  // workPath (the recording itself, or its working copy) with documentPath
  // as the recording's own file. reload: the file a save has just written;
  // `written`, when given, is that file as the save read it back, taken
  // instead of reading a recording that is its own working file again.
  bool LoadWaveFile(const std::string& documentPath, const std::string& workPath, bool reload,
                    std::optional<Model> written = std::nullopt);
  enum class LoadResult { Loaded, Refused, FailedAfterClearing };
  LoadResult Load(const std::string& documentPath, const std::string& workPath, bool reload,
                  std::optional<Model> written = std::nullopt);
  LoadResult LoadLabelFile(const std::string& workPath);
  LoadResult LoadWave(const std::string& documentPath, const std::string& workPath, bool reload,
                      std::optional<Model> written);
  LoadResult LoadWaveAfterChecks(const std::string& documentPath, const std::string& workPath, Model&& work,
                                 Model&& file, bool reload);
  // The load drops marks beyond the model's frames and the labels they leave.
  static void DropMarksBeyondEnd(Model& model);
  // What an open leaves out of both models: the labels without a cue point,
  // and the marks beyond either model's frames (a mark the recording leaves
  // out is left out of the working model too: the conversion keeps the
  // marks' order), counted.
  static LeftOutMarks LeaveOutMarksAtOpen(Model& work, Model& file);
  // Deletes the document's working copy, when it has one.
  void DeleteWorkingCopy();
  // Converts source into target under the progress dialog; `writeError`
  // gets the errno of a copy that could not be written, 0 otherwise.
  enum class ConversionResult { Converted, Failed, Cancelled };
  ConversionResult ConvertToWorkingFormat(const std::string& source, const std::string& target,
                                          std::uint32_t sourceRate, int& writeError);
  // Why a working copy of about `need` bytes could not be written in
  // `folder` (`writeError`): the room it needed and the room there when the
  // folder had too little, else the system's reason; "" for no write error
  // (the source's own fault, which the open tells).
  std::string DescribeCopyFailure(const std::string& folder, int writeError, std::uint64_t need) const;
  // Bytes free to us in `folder`, through the query when one is set.
  std::optional<std::uint64_t> FreeSpaceIn(const std::string& folder) const;
  // Whether the side label file of documentPath is read at open.
  bool ShouldReadSideLabelFile(const std::string& documentPath, const std::string& labelPath) const;
  // ReadLabelFile without the message: m_lastLabelFileRead tells.
  // `readFrom`, when given, is where its bytes are read (a descriptor's
  // name), `path` the file as the user knows it.
  bool ReadLabelFileQuietly(const std::string& path, const std::string& readFrom = {});
  // Reads the side label file at open, saying so with its name: the
  // recording's own marks keep their frames where the file's time grid
  // would move them, and its marks without a label stay (KeepOwnMarks).
  // True when the marks or labels now differ from the recording's.
  bool ReadSideLabelFile(const std::string& documentPath, const std::string& labelPath);
  // Whether the side label file of the recording at `path` is trusted for it
  // (JudgeSideLabelFile). One that does not is told with its owner, at
  // open always (it was not read), at a save once per file (it was not
  // written).
  bool SideLabelFileTrusted(const std::string& path, bool atOpen);

  // Fills the command table, once, as the document is made.
  void RegisterCommands();
  // To the next (previous) mark; it becomes the selected mark.
  void GoToMark(bool next);
  void ChooseSpectrogramWindow(bool narrow);
  // Tells the main window that the caches were opened anew, and the user
  // which cache folder could not be used, once.
  void NotifyCachesOpened();
  void OpenNeighbourFile(bool next);
  void ReplaceMarksByPitchMarks(const std::vector<int>& positions);
  // Writes the marks and labels to a label file the user chooses.
  void ExportLabels();
  // The marks a label file of the recording holds, its format giving the
  // rate of their frames: the working model's, and for a recording without
  // samples also those it could not show, at the file's rate.
  RiffWave::CRiffWaveModel GetLabelExportModel() const;
  // Why no label file can be written from `model`, after its name: a rate
  // of 0 gives no times. Empty when one can.
  static std::string WhyLabelsCannotBeTimed(const RiffWave::CRiffWaveModel& model);
  // Replaces the marks and labels by a label file the user chooses, as one edit.
  void ImportLabels();

  // Editing and saving.
  FreeSpaceQuery m_freeSpaceQuery;
  // Moves the selected mark to the next (previous) snap point and stores
  // it, as one edit; false when it did not move.
  bool SnapSelectedMark(bool forward);
  // One edit: `edit` changes the working model and answers whether it
  // changed anything (nothing more happens when not). Then, in this order:
  // refused while a save runs (the edit shown, the refusal told, nothing
  // recorded, the modified flag as it was), sorted, stamped, recorded,
  // modified, and the views and the main window told once. True when
  // committed. What `edit` raises leaves before any of it.
  // EditOrder::kKept: the edit places what it changes where sorting would put
  // it, so marks that were in order need no sort after it.
  enum class EditOrder { kUnknown, kKept };
  bool EditMarks(const std::function<bool()>& edit, EditOrder order = EditOrder::kUnknown);
  // The versions of the working marks and labels last known to be in
  // order: one edit of a million marks does not walk them all to check.
  std::uint64_t m_orderedCueVersion = 0;
  std::uint64_t m_orderedLabelVersion = 0;
  bool AreMarksKnownInOrder() const;
  void NoteMarksInOrder();
  // The working marks' offsets by id, for the edits of one mark.
  CMarkOffsets m_markOffsets;
  // Whether an edit of one mark may go by m_markOffsets: the marks in order
  // and described (walked once when they were not).
  bool FollowMarkOffsets();
  // A label's place in the order, by its cue id, from m_markOffsets.
  std::uint64_t GetLabelKey(std::uint32_t cueId) const;
  // Selects the selected mark again after the marks changed (none when it
  // is gone), through m_markOffsets where they describe the marks.
  void ReselectMark();
  // The edit that stores the selected mark's position once `place` (true
  // when it placed the mark) has run.
  bool MoveSelectedMark(const std::function<bool()>& place);
  // Sorts marks and labels and finds the selected mark again. True.
  bool RebuildMarkList();
  // Writes the file model with the working marks to `path` and follows it.
  // When the saver found the recording's own file changed or replaced under
  // its lock, `onDisk` gets the refusal to tell (after the saving ends).
  bool SaveWaveFile(const std::string& path, const char** onDisk = nullptr);
  // The same into the name resolved once for the whole save.
  bool SaveWaveFile(const std::string& path, const WideUse::CSaveName& name, const char** onDisk);
  // Makes the working model show the state the history has just stepped to;
  // when it cannot, steps the history back with stepBack and says so.
  bool ShowHistoryState(const Model& state, const std::function<void()>& stepBack);
  // The working model := state, the selected mark found again in it.
  void ShowModelState(const Model& state);
  // Sorts the marks, stamps the voza record when asked, records an undo state.
  void RecordMarks(bool stamp);
  // The label bar redrawn and every view updated.
  void ShowMarks();
  // ShowMarks, then ID_MARKS_CHANGED posted to the main window, or sent
  // (undo, redo).
  void NotifyMarksChanged(bool send);
  // Waits, through the host, until the saver's job has ended.
  void WaitForSaver();
  // Sorts the working marks and carries them, the labels and the voza date
  // into the file model, which loses its filler chunks.
  void PrepareFileModel();
  // Refuses, saying why, unless the disk of `path` has `need` bytes and the
  // margin free, or the user goes on without knowing.
  // The folder is the one the save holds (`name`); a link the save refuses,
  // or a folder missing on the way, is told instead.
  bool CheckFreeSpace(const std::string& path, const WideUse::CSaveName& name, std::uint64_t need);
  // `path` names the very file the file model reads its samples from.
  bool IsHeldFile(const std::string& path) const;
  bool IsHeldFile(const WideUse::CSaveName& name) const;
  // The recording's name now names another file than the one opened (moved
  // over it); false when nothing has the name.
  bool IsReplacedOnDisk(const std::string& path) const;
  // Why no WAVE file can be written with the samples the recording was
  // opened with (the text after the recording's name), or null: it had
  // none, or (for another target than its own file) another program cut
  // them short or moved them.
  const char* WhySamplesCannotBeSaved(bool ownFile) const;
  // What became of the samples of the recording's file, looked for again
  // once the file was written since it was opened: in another place or
  // format (or not found), or fewer of them where they were.
  enum class SampleLayoutChange { kNone, kMoved, kShrunk };
  SampleLayoutChange GetSampleLayoutChange() const;
  // Starts the saver on the file model and waits for it; false, told, when
  // it could not start, else `failed` and `failure` give the outcome,
  // `written` the file as an in-place save read it back, and `notice` the
  // journal it found, told here unless the failure's message tells it.
  // `ownFile`: `path` names the recording's own file.
  bool RunSaver(const std::string& path, const WideUse::CSaveName& name, bool inPlace, bool replaceLinked,
                bool ownFile, bool& failed, CBackgroundSaver::CFailure& failure, std::optional<Model>& written,
                RiffWave::CJournalNotice& notice);
  // The working model reads its samples from the recording's own file (it
  // was not converted).
  bool SharesSamplesWithFile() const;
  // The key the caches of the working samples have now, when a save keeps
  // those samples; "" when there is nothing to carry.
  std::string GetCacheKeyToCarry() const;
  // The caches of the working samples, keyed `oldKey` before a save that
  // kept them, take the key of the file saved at `path`; the recording's
  // own file (`ownFile`) leaves the old key behind, a Save As keeps it for
  // the file saved from.
  void CarryCaches(const std::string& oldKey, const std::string& path, bool ownFile);
  // After a save of a converted recording to `path`: the file model is
  // what was written (its chunk layout and identity), as the save read it
  // back (`readBack`) or read again, and
  // the working marks become those written (`cue`, `adtl`: the marks the
  // save took); the working copy, the player, the pictures and their
  // caches stay. False, nothing changed, when the file cannot be read.
  bool FollowSavedFile(const std::string& path, const RiffWave::CCueChunk& cue,
                       const RiffWave::CAssociatedDataList& adtl, std::optional<Model> readBack);
  // The label file beside `path`, from `marks` (the marks the document
  // held when it saved), dated as the recording. One there that a save did
  // not write (`ownFile` false) is replaced only when the user says so; one
  // that is not trusted for the recording (SideLabelFileTrusted) never is.
  void WriteSideLabelFile(const std::string& path, const WideUse::CSaveName& name, bool ownFile,
                          const CLabelExportContext& marks);
  // Tells the user what became of a journal found beside a recording, or
  // of a save's own (nothing when there is nothing to tell).
  // What another user left at a journal's name is told once.
  void TellJournalNotice(const RiffWave::CJournalNotice& notice);
  // What TellJournalNotice says after the file's name: what was done or
  // tried, the step that failed with its error, the journal's path, and
  // whether saves of the file wait until it is gone.
  static std::string DescribeJournalNotice(const RiffWave::CJournalNotice& notice);
  // After the file's name: the rollback of the save the journal records
  // was tried and did not end; the error, what the file holds as read
  // back, and the journal that stays.
  // Where a journal done with was left, when not gone: "" when it is.
  static std::string DescribeJournalLeft(const RiffWave::CJournalNotice& notice);
  static std::string DescribeFailedRollBack(const RiffWave::CJournalNotice& notice);
  // After the file's name: why no file just like it could take its place,
  // naming whose it is.
  static std::string DescribeTwinFault(const WideUse::CTwin& twin);
  // After the save's failure: the link it would not follow, and whose it is.
  static std::string DescribeRefusedLink(const std::string& link, unsigned owner);
  // The file the last save wrote or meant to: `path`, or the file a link
  // at `path` names, with the link.
  std::string DescribeSaveName(const std::string& path) const;
  // Tells that the recording's file at `path` is no longer the one opened
  // (`refusal`, the text after its name) and offers Save As. False.
  bool RefuseChangedFile(const std::string& path, const char* refusal);
  // What a file holds, as read after a save or a rollback failed: `putBack`
  // when a save had written it and it was put back; `journalStays` when the
  // save's journal stays beside it.
  static std::string DescribeTargetHolds(RiffWave::TargetHolds holds, bool putBack, bool journalStays,
                                         RiffWave::RollBackStep failedStep = RiffWave::RollBackStep::kNone);
};
