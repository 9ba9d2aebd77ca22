// vad_marks: the document without windows. Opens a recording, imports a
// label file into it, saves it (in place, or to OUTPUT), then prints the
// marks the saved file holds: the frame and the label, tab-separated, one a
// line, in time order. Messages go to the standard error; a question is
// answered No. Ends with 0 when every line of the label file was read and
// the recording saved.
//
//   vad_marks RECORDING LABELS [OUTPUT]
//
// LABELS may be the label file beside the recording under its name, which
// opening the recording reads as well; the standard error says so. A label
// file beside the recording or OUTPUT under its name that may be another
// user's (owned or writable by one who may not write the recording, or a
// link that is) is neither read at open nor written by the save; the
// standard error says so, and the run goes on. Cue
// points past the recording's last frame and labels without a cue point
// are left out at open; the standard error gives their counts (for a
// recording without samples, every mark past frame 0, which stays in the
// file: such a recording is never saved). A save of
// the recording cut short is rolled back at open, and a journal beside it
// that does not prove to be its file's is set aside, or stays where it is
// when it cannot be read, removed or moved; the standard error says which,
// with the journal's name and the step that failed, and none stops the run
// from reading the recording. While a journal stays that could undo a save
// of the recording, saving in place is refused (ending with 1): OUTPUT
// saves elsewhere. A file written anew takes an existing file's place only
// with the same owner, group, mode, ACL and user.* attributes; where it
// cannot (the saver is neither its owner in its group nor root, an ACL or
// attribute that cannot be kept), it is not saved and the standard error
// says why and whose the file is (ending with 1). On a volume without the
// rename flags that swap two files in one step (exFAT, FAT, shares), a file
// is replaced only where no other user may write its folder; otherwise the
// standard error says what the volume lacks (ending with 1). A link at OUTPUT is followed only as the kernel's link
// protection would (in a folder others may write with the sticky bit, only
// the user's or the folder owner's link); the standard error names the file
// a link led the save to. A recording
// another program holds a lock on (a save of ours does, as may any program
// that may read it) is not opened (ending with 1).
//
// At start it removes the converted working copies that runs killed before
// they ended left in the temporary folder, as the editor's start does.
//
// Before anything is opened it refuses (ending with 2) an OUTPUT that is not
// a ".wav" file or is the recording itself (to save in place, OUTPUT is left
// out), and a file to write that is the label file; and (ending with 1) a
// file to write that a running editor has open: one recording, one writer.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "document/command_ids.h"
#include "document/conversion_folder.h"
#include "document/message_box.h"
#include "document/riff_wave_helpers.h"
#include "document/vuruze_doc.h"
#include "foundation/instance_query.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"
#include "platform/memory_reuse.h"
#include "platform/text.h"
#include "wavefile/riff_wave_error.h"
#include "wavefile/riff_wave_reader.h"

namespace {

// The shell of a program without windows: nothing to show and nowhere to
// send a command; the document's waiting is a plain wait.
class CConsoleHost : public IDocumentHost {
 public:
  void AddToRecentFileList(const std::string&) override {}
  void OnDocumentTitleChanged() override {}
  bool SendCommandToMainWindow(std::uint32_t, std::intptr_t) override { return false; }
  bool PostCommandToMainWindow(std::uint32_t, std::intptr_t) override { return false; }
  QWidget* GetMainWindow() const override { return nullptr; }
};

// The marks of the file at `path` with their labels, in time order.
std::vector<RiffWave::CMarkWithLabel> ReadMarks(const std::string& path) {
  const RiffWave::CRiffWaveModel model = RiffWave::ReadRiffWave(path);
  return RiffWave::GetMarksWithLabels(model.cue, model.adtl);
}

// Whether the document would take a save now: not while its waveform
// overview is still being built from the recording, as the editor's own
// Save As command says.
bool CanSave(CVuruzeDoc& doc) {
  CCmdUI state(CommandId::ID_FILE_SAVE_AS);
  return doc.OnCmdMsg(CommandId::ID_FILE_SAVE_AS, 0, &state) && state.m_enabled;
}

// Why a save wrote nothing, in one line: a file no twin of which could take
// its place, a name that changed, a link not followed.
void TellSaveRefusal(const std::string& output, const CBackgroundSaver::CFailure& failure) {
  if (failure.accessNotKept) {
    const char* why = "a new file just like it could not be made";
    switch (failure.twin.fault) {
      case WideUse::TwinFault::kNotOwner: why = "only its owner or root can replace it with a file just like it"; break;
      case WideUse::TwinFault::kNotInGroup: why = "its owner is not in its group"; break;
      case WideUse::TwinFault::kOwnerNotGiven: why = "the system refused a new file its owner or group"; break;
      case WideUse::TwinFault::kAclNotRead: why = "its access control list could not be read"; break;
      case WideUse::TwinFault::kAclNotSet: why = "its access control list could not be given to a new file"; break;
      case WideUse::TwinFault::kXattrNotSet:
        why = "its user.* extended attributes could not be given to a new file";
        break;
      case WideUse::TwinFault::kNotAlike:
        why = "a new file did not read back with its owner, group, mode, ACL and extended attributes";
        break;
      case WideUse::TwinFault::kFailed:
      case WideUse::TwinFault::kNone: break;
    }
    std::fprintf(stderr,
                 "vad_marks: %s: not saved: owned by uid %u, group gid %u: %s; the file is unchanged: save under "
                 "another name\n",
                 output.c_str(), failure.twin.owner, failure.twin.group, why);
  } else if (failure.nameChanged && failure.nameHoldsNew) {
    std::fprintf(stderr,
                 "vad_marks: %s: saved, but another file took the name while saving and could not be put back: it "
                 "is at %s\n",
                 output.c_str(), failure.displaced.c_str());
  } else if (failure.nameChanged && !failure.displaced.empty()) {
    std::fprintf(stderr,
                 "vad_marks: %s: not saved: another file or link took the name while saving; a file another program "
                 "put beside it meanwhile is left at %s\n",
                 output.c_str(), failure.displaced.c_str());
  } else if (failure.nameChanged) {
    std::fprintf(stderr, "vad_marks: %s: not saved: another file or link took the name while saving; nothing was "
                 "written\n", output.c_str());
  } else if (failure.noSafeReplace) {
    std::fprintf(stderr,
                 "vad_marks: %s: not saved: its volume cannot swap two files in one step and others may write its "
                 "folder, so the file cannot be replaced safely; the file is unchanged: save under another name\n",
                 output.c_str());
  } else if (failure.linkRefused) {
    std::fprintf(stderr,
                 "vad_marks: %s: not saved: %s is a link of uid %u in a folder others may write, which a save does "
                 "not follow; nothing was written\n",
                 output.c_str(), failure.link.c_str(), failure.linkOwner);
  }
}

int Fail(const char* what) {
  std::fprintf(stderr, "vad_marks: %s\n", what);
  return 1;
}

// Why a journal was not used.
const char* DescribeReason(RiffWave::JournalReason reason) {
  using Reason = RiffWave::JournalReason;
  switch (reason) {
    case Reason::kOtherSamples: return "it records a save of another recording";
    case Reason::kMovesSamples: return "using it would move or cut the samples";
    case Reason::kNotWhatSaveLeft: return "the file is not what its save could have left";
    case Reason::kTorn: return "it was torn while written, and the file is not provably the one before its save";
    case Reason::kOldLayout: return "it is of an older layout, which proves nothing";
    case Reason::kNotJournal: return "it is no journal";
    case Reason::kNotRemoved: return "the file proved untouched by its save";
    case Reason::kUnused: return "it is the journal of a save that never wrote the file";
    case Reason::kUnreadable: return "it could not be read, so nothing was judged";
    case Reason::kChangesFormat: return "using it would change the recording's format";
    case Reason::kNotCommitted: return "the file proved untouched by its save";
    case Reason::kOfAnotherFile:
    case Reason::kCutSaveOfAnotherFile:
      return "it records a save of another file holding these samples, which it waits for or which is to judge it";
    case Reason::kNotWritable:
      return "it would roll the file back, but the file may not be written; opening it with write access rolls it back";
    case Reason::kInUse: return "another program held it all the while, so nothing was judged";
    case Reason::kUntrusted:
      return "it may be written by users the user database does not list as writers of this recording, so it was not "
             "read";
    case Reason::kLeftItsName:
      return "the journal of this save was moved or given another name while the save ran; it was made void there "
             "and acts on nothing";
    case Reason::kStandInName:
      return "the journal's name holds a file this save may neither use nor remove; the save stayed in place, "
             "journaled under another name";
    case Reason::kNone: break;
  }
  return "no reason given";
}

// The step that failed on a journal that stays where it was.
const char* FailedStep(RiffWave::JournalReason reason) {
  using Reason = RiffWave::JournalReason;
  switch (reason) {
    case Reason::kUnreadable: return "could not read it";
    case Reason::kNotWritable: return "could not open the file for writing";
    case Reason::kInUse: return "could not lock it";
    case Reason::kUntrusted: return "left it as it is";
    case Reason::kNotRemoved: return "could not remove it";
    case Reason::kNotCommitted: return "could not commit the file to the device, so it was kept";
    case Reason::kUnused: return "could neither remove nor move it";
    default: return "could not move it aside";
  }
}

// Tells where a journal done with was left, when it stays at its name or
// another name holds it still able to act.
void TellJournalLeft(const std::string& recording, const RiffWave::CJournalNotice& journal) {
  const std::string error = journal.error != 0 ? ": " + std::generic_category().message(journal.error) : "";
  if (journal.left == RiffWave::JournalLeft::kStaysVoid) {
    std::fprintf(stderr,
                 "vad_marks: %s: its journal could not be removed%s; it was made void and stays, acting on nothing: %s\n",
                 recording.c_str(), error.c_str(), journal.journal.c_str());
  } else if (journal.left == RiffWave::JournalLeft::kLinkedElsewhere) {
    std::fprintf(stderr,
                 "vad_marks: %s: its journal was removed, but another name (a link) still holds it and it could not "
                 "be made void%s; put back, it cannot change the file while the file holds what it holds now, but "
                 "after a later save it rarely may; delete it where you find it: %s\n",
                 recording.c_str(), error.c_str(), journal.journal.c_str());
  } else if (journal.left == RiffWave::JournalLeft::kStays) {
    std::fprintf(stderr,
                 "vad_marks: %s: its journal could be neither removed nor made void%s; the next open or save tries "
                 "again: %s\n",
                 recording.c_str(), error.c_str(), journal.journal.c_str());
  }
}

// Tells on the standard error what the open did with a journal beside the
// recording.
void TellOneJournal(const std::string& recording, const RiffWave::CJournalNotice& journal) {
  using Recovery = RiffWave::JournalRecovery;
  const auto errorText = [&journal] {
    return journal.error != 0 ? ": " + std::generic_category().message(journal.error) : std::string();
  };
  switch (journal.recovery) {
    case Recovery::kRolledBack:
      std::fprintf(stderr, "vad_marks: %s: a save cut short was rolled back at open; its marks and labels are gone\n",
                   recording.c_str());
      if (journal.time == RiffWave::JournalTime::kNotPutBack)
        std::fprintf(stderr, "vad_marks: %s: only its owner may put back its modification time: it is the rollback's\n",
                     recording.c_str());
      TellJournalLeft(recording, journal);
      break;
    case Recovery::kSaveKept:
      std::fprintf(stderr, "vad_marks: %s: the last save had been written whole; it is kept\n", recording.c_str());
      TellJournalLeft(recording, journal);
      return;
    case Recovery::kSetAside:
      std::fprintf(stderr, "vad_marks: %s: a journal beside it was not used (%s) and was set aside: %s -> %s; %s\n",
                   recording.c_str(), DescribeReason(journal.reason), journal.journal.c_str(), journal.movedTo.c_str(),
                   journal.Waits() ? "it waits for the recording it belongs to"
                                 : "it will never be applied and may be deleted");
      return;
    case Recovery::kKept:
      if (journal.reason == RiffWave::JournalReason::kUntrusted) {
        std::fprintf(stderr, "vad_marks: %s: a file at a journal's name was not used (%s): %s, owned by uid %u\n",
                     recording.c_str(), DescribeReason(journal.reason), journal.journal.c_str(), journal.owner);
        return;
      }
      if (journal.reason == RiffWave::JournalReason::kCutSaveOfAnotherFile) {
        std::fprintf(stderr,
                     "vad_marks: %s: it is what a save of %s left cut short, whose journal stays for that file: %s; "
                     "its marks may be those of that cut save\n",
                     recording.c_str(), journal.journalOf.c_str(), journal.journal.c_str());
        break;
      }
      std::fprintf(stderr, "vad_marks: %s: a journal beside it was not used (%s) and stays: %s; %s%s\n",
                   recording.c_str(), DescribeReason(journal.reason), journal.journal.c_str(),
                   FailedStep(journal.reason), errorText().c_str());
      break;
    case Recovery::kFailed:
      std::fprintf(stderr, "vad_marks: %s: rolling back a save cut short did not end%s; its journal stays: %s\n",
                   recording.c_str(), errorText().c_str(), journal.journal.c_str());
      return;
    case Recovery::kBusy:
      if (journal.reason == RiffWave::JournalReason::kInUse) {
        std::fprintf(stderr, "vad_marks: %s: another program is using its journal %s; try again when it is done\n",
                     recording.c_str(), journal.journal.c_str());
      } else {
        std::fprintf(stderr,
                     "vad_marks: %s: another program holds a lock on it (it may be saving it); try again when the lock "
                     "is released\n",
                     recording.c_str());
      }
      return;
    case Recovery::kNone:
      if (journal.saves == RiffWave::JournalSaves::kRefuses)
        std::fprintf(stderr, "vad_marks: %s: a journal in its folder was left alone (%s): %s\n", recording.c_str(),
                     DescribeReason(journal.reason), journal.journal.c_str());
      break;
    case Recovery::kDiscarded:
      if (journal.reason == RiffWave::JournalReason::kStandInName) {
        std::fprintf(stderr, "vad_marks: %s: saved; %s: %s (journaled as %s)\n", recording.c_str(),
                     DescribeReason(journal.reason), journal.journal.c_str(), journal.movedTo.c_str());
        return;
      }
      if (journal.reason == RiffWave::JournalReason::kLeftItsName && journal.error == 0) {
        std::fprintf(stderr, "vad_marks: %s: saved; %s: %s\n", recording.c_str(), DescribeReason(journal.reason),
                     journal.journal.c_str());
      } else if (journal.reason == RiffWave::JournalReason::kLeftItsName) {
        std::fprintf(stderr,
                     "vad_marks: %s: saved; the journal of this save was moved or given another name while the save "
                     "ran and could not be made void there%s; put back at its name it cannot undo this save while "
                     "the file holds it, but after a later save it rarely may undo both; delete it where you find it: "
                     "%s\n",
                     recording.c_str(), errorText().c_str(), journal.journal.c_str());
      }
      // A journal of this save that left its name is told above, once.
      if (journal.reason != RiffWave::JournalReason::kLeftItsName) TellJournalLeft(recording, journal);
      return;
  }
  if (journal.saves == RiffWave::JournalSaves::kRefuses)
    std::fprintf(stderr,
                 "vad_marks: %s: saving in place is refused while that journal stays; give OUTPUT to save elsewhere\n",
                 recording.c_str());
}

void TellJournal(const std::string& recording, const RiffWave::CJournalNotice& journal) {
  TellOneJournal(recording, journal);
  for (const RiffWave::CJournalNotice& other : journal.more) TellOneJournal(recording, other);
}

// Whether the open told the user of a journal in a box: one box for all the
// journals of the folder it told, the foremost among them or not (one
// removed as harmless is not told, one another user left is).
bool JournalsTold(const RiffWave::CJournalNotice& journal) {
  return journal.Any() || std::any_of(journal.more.begin(), journal.more.end(),
                                      [](const RiffWave::CJournalNotice& other) { return other.Any(); });
}

// Tells that the label file beside `recording` under its name was left
// alone, as one not trusted for it.
void TellSideLabelFileUntrusted(const std::string& recording, const WideUse::CTrustAt& file) {
  std::fprintf(stderr,
               "vad_marks: %s: neither read nor written, as users who may not write %s may write it: %s, owned by "
               "uid %u\n",
               GetSideLabelFilePath(recording).c_str(), recording.c_str(), file.path.c_str(), file.owner);
}

// Why the arguments cannot be carried out, before anything is read or
// written; empty when they can. Files are compared by identity, so another
// name of the same file (a link, a relative path) is no way round.
std::string CheckArguments(const std::string& recording, const std::string& labels, const std::string* output) {
  const std::string& written = output != nullptr ? *output : recording;
  if (WideUse::IsSamePath(written, labels, true))
    return written + ": the file to be written is the label file itself";
  if (output != nullptr) {
    if (WideUse::IsSamePath(*output, recording, true))
      return *output + ": OUTPUT is the recording itself; leave OUTPUT out to save the recording in place";
    if (!WideUse::HasExtension(*output, ".wav")) return *output + ": OUTPUT must be a .wav file";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // As the editor: copies of a million marks' records reuse the memory of the last ones.
  Platform::KeepFreedMemoryForReuse();
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: vad_marks RECORDING LABELS [OUTPUT]\n");
    return 2;
  }
  const std::string recording = argv[1];
  const std::string labels = argv[2];
  const std::string output = argc > 3 ? argv[3] : recording;
  if (const std::string refusal = CheckArguments(recording, labels, argc > 3 ? &output : nullptr); !refusal.empty()) {
    std::fprintf(stderr, "vad_marks: %s\n", refusal.c_str());
    return 2;
  }
  if (InstanceQuery::AskOtherInstances(InstanceQuery::GetDefaultFolder(), WideUse::GetFullPath(output))) {
    std::fprintf(stderr, "vad_marks: %s: open in a running editor; close it there first\n", output.c_str());
    return 1;
  }

  // Working copies and stand-in temporary folders of runs that were killed
  // are removed before this run makes its own, as the editor's start does.
  WideUse::RemoveLeftStandInFolders();
  RemoveLeftConversionFolders(WideUse::GetTempFolder());
  if (const std::optional<WideUse::CTempFolderNotice> notice = WideUse::TakeTempFolderNotice())
    std::fprintf(stderr, "vad_marks: %s\n", notice->Describe().c_str());

  // A box the document shows means something went other than planned.
  int boxes = 0;
  Dialog::CScopedMessageBoxFunction messages([&boxes](const std::string& text, Dialog::MessageBoxButtons buttons) {
    std::fprintf(stderr, "%s\n", text.c_str());
    ++boxes;
    return buttons == Dialog::MessageBoxButtons::Ok ? Dialog::MessageBoxAnswer::Ok : Dialog::MessageBoxAnswer::No;
  });

  CConsoleHost host;
  // Gone before the saved file is read back: its marks are not kept beside those read.
  auto document = std::make_unique<CVuruzeDoc>();
  CVuruzeDoc& doc = *document;
  doc.SetHost(&host);
  // Nothing is drawn: pictures would only cost time and fill the cache folders.
  doc.GetPictures().SetPictureCachesEnabled(false);
  if (!doc.OnOpenDocument(recording)) {
    TellJournal(recording, doc.GetJournalNoticeAtOpen());
    return Fail("the recording was not opened");
  }
  doc.SetPathName(recording, false);
  // The label file beside the recording under its name is read at open
  // (and told in a box); the import reads it again, so that box is no fault.
  const bool labelsReadAtOpen = !doc.GetLastLabelFileRead().path.empty() &&
                                WideUse::IsSamePath(doc.GetLastLabelFileRead().path, labels, true);
  if (labelsReadAtOpen)
    std::fprintf(stderr, "vad_marks: %s: read at open as the recording's own label file; imported next\n",
                 labels.c_str());
  // What the open left out of the recording is told, with its counts, and
  // no fault: the import replaces the marks anyway.
  const CVuruzeDoc::LeftOutMarks& leftOut = doc.GetLeftOutAtOpen();
  if (leftOut.Any() && leftOut.withoutSamples)
    std::fprintf(stderr,
                 "vad_marks: %s: holds no samples, so these marks and labels of it are not shown (they stay in the "
                 "file): cue points past frame 0: %zu, labels without a cue point: %zu\n",
                 recording.c_str(), leftOut.cuePointsPastEnd, leftOut.labelsWithoutCuePoint);
  else if (leftOut.Any())
    std::fprintf(stderr,
                 "vad_marks: %s: left out at open: cue points past the last frame: %zu, labels without a cue point: "
                 "%zu\n",
                 recording.c_str(), leftOut.cuePointsPastEnd, leftOut.labelsWithoutCuePoint);
  // So is what became of a journal an earlier save left beside it: a
  // rollback, or one set aside or left where it stood.
  const RiffWave::CJournalNotice& journal = doc.GetJournalNoticeAtOpen();
  TellJournal(recording, journal);
  // So is a label file beside it that may be another user's.
  const bool labelFileUntrusted = doc.GetSideLabelFileNotReadAtOpen().fault != WideUse::TrustFault::kNone;
  if (labelFileUntrusted) TellSideLabelFileUntrusted(recording, doc.GetSideLabelFileNotReadAtOpen());
  if (boxes > (labelsReadAtOpen ? 1 : 0) + (leftOut.Any() ? 1 : 0) + (JournalsTold(journal) ? 1 : 0) +
                  (labelFileUntrusted ? 1 : 0))
    return Fail("the recording was opened with a message");
  // Refused before the import, as the save would refuse it.
  if (argc == 3 && journal.Blocking() != nullptr)
    return Fail("the recording was not saved in place");
  // Lines the import moved apart or held to the recording are told and
  // kept; a line left out fails the run.
  if (!doc.ImportLabelFile(labels) || doc.GetLastLabelFileRead().report.LeftOut())
    return Fail("the label file was not imported");
  doc.WaitUntil([&doc] { return CanSave(doc); });
  const bool saved = doc.OnSaveDocument(output);
  const std::string& target = doc.GetTargetAtSave();
  if (doc.WasFileWrittenAtSave() && !target.empty() && target != output)
    std::fprintf(stderr, "vad_marks: %s: saved to %s, which the link names\n", output.c_str(), target.c_str());
  if (!saved) {
    if (doc.WasFileWrittenAtSave()) return Fail("the recording was saved, but the saved file does not read back");
    TellSaveRefusal(output, doc.GetFailureAtSave());
    return Fail("the recording was not saved");
  }
  if (argc > 3) {
    const WideUse::CTrustAt outputLabels = JudgeSideLabelFile(output);
    if (outputLabels.fault != WideUse::TrustFault::kNone) TellSideLabelFileUntrusted(output, outputLabels);
  }
  document.reset();

  try {
    for (const RiffWave::CMarkWithLabel& mark : ReadMarks(output))
      std::printf("%u\t%s\n", mark.offset, mark.label ? Platform::Cp932ToUtf8(*mark.label).c_str() : "");
  } catch (RiffWave::RiffWaveError) {
    return Fail("the saved file does not read back");
  }
  return std::fflush(stdout) == 0 ? 0 : Fail("the marks were not written out");
}
