#pragma once
// The per-user runtime folder ($XDG_RUNTIME_DIR) that the toolkit keeps its
// sockets and locks in. Sessions without a login manager (a virtual display,
// a container, a cron job) do not set it, and the toolkit then complains on
// every start before picking a folder of its own.

#include <string>

namespace Platform {

// When $XDG_RUNTIME_DIR is unset or empty, points it at a private folder
// under `tempRoot`: "runtime-<uid>" when that is a real folder of ours
// that no one else may enter (made if missing), otherwise a new folder with a
// unique name. Returns the folder in force afterwards, or "" when none could
// be made (the variable then stays unset). Call before the toolkit starts.
std::string EnsureRuntimeDirectory(const std::string& tempRoot = "/tmp");

// $XDG_RUNTIME_DIR, without a trailing '/', when it is an absolute path to a
// real folder (no symlink) of ours that no one else may enter (mode 0700);
// "" otherwise. Only such a folder is trusted to keep files of ours in.
std::string GetPrivateRuntimeDirectory();

}  // namespace Platform
