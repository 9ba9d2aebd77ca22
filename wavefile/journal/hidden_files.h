#pragma once
// The hidden files a save leaves beside its target: their names, and the
// sweeps of the partial files that whole-file saves cut short leave behind.

#include <cstddef>
#include <string>

namespace RiffWave {

// Leaves room in a hidden file's name for its dot, number and suffix.
inline constexpr std::size_t kMaxNameInHiddenFile = 200;

// The folder of `path`, with its separator; "./" for a bare name.
std::string FolderOf(const std::string& path);
// ".<name>." of a target: the stem of the hidden files of its saves.
std::string HiddenStem(const std::string& target);

// True for a name of the form the full save's hidden files beside a target
// named `targetName` take: ".<name>.<number>.part".
bool IsPartialSaveName(const std::string& name, const std::string& targetName);

// Removes the hidden partial files of whole-file saves of `path` (a label
// file, say) that a crash left beside it and no writer holds. How many.
int RemoveInterruptedReplacements(const std::string& path);

// Removes from `folder` ("" for the working folder) the hidden partial files
// of whole-file saves of recordings (".<name>.wav.<number>.part") whose
// writer is gone: a Save As killed midway leaves one beside a target that
// may not exist, and no save of that name may ever come. A writer holds its
// file from a moment after making it until it is renamed into place; only
// files no one holds and not written in the last kFreshPartSeconds count.
// How many.
inline constexpr int kFreshPartSeconds = 60;
int RemoveAbandonedRecordingParts(const std::string& folder);

}  // namespace RiffWave
