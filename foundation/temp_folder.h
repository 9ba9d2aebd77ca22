#pragma once
// The user's private temporary folder: the usual "${TMPDIR:-/tmp}/VAD-<uid>/",
// the folder of the user's own that stands in where that name is refused,
// what another user left in it set aside, and the sweep of stand-ins that
// runs left behind.

#include <optional>
#include <string>

namespace WideUse {

// `folder` made into a folder private to the user: created with mode 0700
// when missing (its parent must exist), tightened to 0700 when looser (what
// is not the user's inside then set aside, as GetTempFolder tells), and
// refused ("") when it is a symlink, not a folder, owned by another user, or
// cannot be tightened. Returns the folder with a trailing '/'.
std::string MakePrivateFolder(const std::string& folder);
// The user's private temporary folder, with a trailing '/': usually
// "${TMPDIR:-/tmp}/VAD-<uid>/" (a relative TMPDIR counts as unset), made by
// MakePrivateFolder on every call. When that name is taken by what
// MakePrivateFolder refuses (another user's folder, a link, a file, a folder
// open to others that cannot be tightened), nothing is written there: a
// folder of the user's own stands in, a new "VAD-<uid>-XXXXXX" beside the
// refused one, or only when no folder can be made there (TMPDIR read-only
// or full) "$XDG_RUNTIME_DIR/VAD/", when Platform::GetPrivateRuntimeDirectory()
// trusts XDG_RUNTIME_DIR; that is usually a small in-memory file system, too
// small for working copies and caches to go there first. The choice is made
// once per usual folder and kept for the rest of the run, so every caller
// and thread gets the same folder, for as long as its name names the folder
// made: one that went, or was replaced, is never made again by that name: a
// new one stands in. A folder that stands in is held (a shared flock) for
// the life of the run; the process that made it removes at exit the empty
// folders inside that RemoveLeftStandInFolders would remove, and then the
// folder, when left empty. "" when the usual
// folder cannot be created (TMPDIR names no usable folder) or no folder can
// stand in.
//
// A folder of the user's own that has to be tightened (it was open to
// others), the usual folder or one standing in, at whichever call finds it
// so, is handed out only once what is not the user's inside (another user's
// folders and files, at any depth below the user's own folders) is set
// aside: moved, unread, into a new "set-aside-<n>" in it, which no run looks
// into. The look closes every folder of the user's own in it to others as
// well, so that nothing is put in afterwards, even through a descriptor
// held from before. The usual folder is looked through the same way on the
// first call of each run, as an earlier run may have tightened it with such
// things inside.
std::string GetTempFolder();
inline std::string GetTempFolderString() { return GetTempFolder(); }
// Removes the folders "VAD-<uid>-XXXXXX" in TMPDIR that stood in for the
// usual folder of this user in runs that have ended (no process holds
// them): never another user's, a live run's, a link, nor a file system
// mounted at the name. Of what one holds, only the user's own entries go,
// and only on its own mount: another user's entry stays, unread, with the
// folders holding it; a mount point stays with all below it; a
// "set-aside-<n>" folder stays whole. A stand-in that keeps anything stays.
// Answers how many went. For the start of a run.
int RemoveLeftStandInFolders();

// Why GetTempFolder passed over the usual folder, and what it uses instead.
struct CTempFolderNotice {
  enum class Reason {
    OwnedByOther,       // another user's: `owner`
    Link,               // a symlink
    NotFolder,          // a file or another kind of entry
    CannotMakePrivate,  // the user's folder, open to others, and cannot be tightened
  };
  std::string refused;  // the usual folder, without a trailing '/'
  std::string used;     // the folder used instead, with its trailing '/'
  Reason reason = Reason::OwnedByOther;
  unsigned owner = 0;  // the refused entry's owner

  // One line in English for a console, e.g. "the temporary folder /tmp/VAD-1000
  // belongs to another user (uid 1001); using /tmp/VAD-1000-a1B2c3/ instead".
  std::string Describe() const;
};
// The notice of a choice GetTempFolder made, handed out once: later calls
// answer nothing until another usual folder is refused (a changed TMPDIR).
// Any thread.
std::optional<CTempFolderNotice> TakeTempFolderNotice();
// True when `path` lies directly in the temporary folder (not in a
// sub-folder of it).
bool IsInTempFolder(const std::string& path);

}  // namespace WideUse
