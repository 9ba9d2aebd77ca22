#pragma once
// Writing label files: one line per labelled mark, "start TAB end TAB label
// CR LF", times in seconds on the 10 ms grid offset by 12.5 ms, labels in
// their CP932 bytes. A segment runs from a labelled mark to the next mark
// that carries a label, or to the end of the recording.

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/file_access.h"
#include "foundation/replaced_access.h"
#include "platform/file_io.h"
#include "wavefile/riff_wave_chunk.h"

// The grid a label file's times lie on: k * step + offset seconds.
constexpr double kLabelTimeStep = 0.01;
constexpr double kLabelTimeOffset = 0.0125;

// The time of `frame` as a label file stores it: "0.000000" for frame 0,
// otherwise the nearest point of the grid (halves away from zero), with six
// decimals in the "C" locale.
std::string FormatLabelTime(std::int64_t frame, int sampleRate);

// The bytes a label field cannot hold: each would end the field or the line.
// The label box refuses them; a label that came with them from a file is
// written with a space for each.
constexpr std::string_view kLabelFieldBreaks = "\t\r\n";

// The message that tells that `labels` labels were written with spaces for
// their tabs and line breaks (UTF-8).
std::string DescribeReplacedLabelBreaks(std::size_t labels);

// One label's stretch of the recording: the frames of the marks it spans
// (its own first, the end last) and their labels.
struct CLabelSegment {
  std::string text;
  std::vector<std::int64_t> positions;
  std::vector<std::string> pointTexts;

  void AddPoint(std::int64_t position, const std::string& pointText) {
    positions.push_back(position);
    pointTexts.push_back(pointText);
  }
};

// What a side label file follows of the recording beside it: who may read
// and write it, and its group.
struct CRecordingAccess {
  // Implicit: a mode alone is a recording of the user's whose group is not
  // known, for which the label file's own group stands.
  CRecordingAccess(mode_t recordingMode);
  explicit CRecordingAccess(WideUse::CFileAccess recordingAccess)
      : access(std::move(recordingAccess)), groupKnown(true) {}
  WideUse::CFileAccess access;
  bool groupKnown;
  // The folder the recording was saved into, held by that save: the side
  // label file named in it is reached through it. Null to resolve the
  // label file's path anew.
  Platform::CHeldFolderPtr folder;
  // The recording's modification time, which the label file takes: only a
  // later change of the label file makes it newer than the marks.
  std::optional<struct timespec> dated;
};

// The access of the recording at `path`, read through a descriptor; one
// that cannot be looked at is taken for the user's alone (0600, group
// not known).
CRecordingAccess ReadRecordingAccess(const std::string& path);

// Why WriteLabelFile wrote nothing over a file, or nothing at all.
struct CLabelWriteFailure {
  enum class Kind {
    kNone,
    kNotWritable,  // the file is there, and the user may not write it (`owner`'s)
    kNoTwin,       // no file just like it could take its place (`twin` says why)
    kLinkRefused,  // the name is a link a save does not follow (`file`, `owner`'s)
    kNameChanged,  // the name came to hold another file or link meanwhile
    kNotRegular,   // a folder, FIFO, device or socket stands at the name: never opened
    kNoSafeReplace,  // the volume cannot swap files and others may write the folder
    kFailed,       // a step failed (`error`)
  };
  Kind kind = Kind::kNone;
  int error = 0;
  std::string file;  // the file or link it concerns
  unsigned owner = 0;
  WideUse::CTwin twin;
  // kNameChanged: another program's file the swap moved off the name and
  // could not put back, or one put at the new file's name meanwhile, left
  // there; the name holds the new labels when `nameHoldsNew`.
  std::string displaced;
  bool nameHoldsNew = false;
};

// The reason of `failure`, after the message that the export failed (UTF-8).
std::string DescribeLabelWriteFailure(const CLabelWriteFailure& failure);

// For tests: called with the descriptor of every label file WriteLabelFile
// makes, before it is given any access; none when empty.
void SetLabelFileMadeHook(std::function<void(int fd)> hook);
// For tests: called once WriteLabelFile has looked at what stands at the
// name, before it opens it; none when empty.
void SetLabelFileLookedHook(std::function<void()> hook);

// A recording's marks and labels held for writing them out.
class CLabelExportContext {
 public:
  CLabelExportContext(RiffWave::CRiffWaveModel model, std::string pathName)
      : m_model(std::move(model)), m_pathName(std::move(pathName)) {}

  // The segments of the labels with a text, in label-list order.
  std::vector<CLabelSegment> BuildLabelSegments() const;
  // The label file's bytes at `sampleRate`; *replaced (when given) counts the
  // labels written with spaces for their tabs and line breaks.
  std::string FormatLabelFile(int sampleRate, std::size_t* replaced = nullptr) const;
  // Writes the label file to `path`: a new file beside it, synced and renamed
  // over it, so that a failure leaves any earlier file whole. False when any
  // step fails, and when `sampleRate` is not above 0, which gives no times.
  // *replaced as for FormatLabelFile, for the caller to tell.
  // `recording`, for a side label file, is the recording beside it: the
  // file gets its access (WideUse::GiveRecordingAccess) within the earlier
  // file's mode, or 0644 through the umask for a new file: its group, no
  // one reading or writing the labels who may not read or write the
  // recording, the user writing them even where the recording is kept
  // read-only. Where the user may not give it the recording's group, its ACL
  // names that group (without ACLs, it is the user's and the recording
  // owner's alone). Without it the file keeps
  // the earlier file's mode, or takes 0644, and the folder's group.
  // A file already at `path` is written over only where the user may
  // write it, and replaced only by a file just like it (owner, group, mode
  // and ACL: WideUse::MakeTwin) for an export, or by one with the
  // recording's access for a side label file; a link at `path` is followed
  // only as the kernel's link protection would. *failure says why nothing
  // was written.
  bool WriteLabelFile(const std::string& path, int sampleRate, std::size_t* replaced = nullptr,
                      std::optional<CRecordingAccess> recording = std::nullopt,
                      CLabelWriteFailure* failure = nullptr) const;

 private:
  // Calls `visit` (label index, frame, text) for every point BuildLabelSegments
  // adds to a segment, in that order.
  void VisitSegmentPoints(const std::function<void(int, std::int64_t, const std::string&)>& visit) const;
  // Hands the label file's bytes to `put` a piece at a time: a file of a
  // million labels is never held whole. The count of labels written with
  // spaces for their breaks.
  std::size_t FormatLines(int sampleRate, const std::function<bool(std::string_view)>& put) const;

  RiffWave::CRiffWaveModel m_model;
  std::string m_pathName;
};
