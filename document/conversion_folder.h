#pragma once
// Where the converted working copies of recordings go: the folder
// "VADConvert" in the user's private temporary folder holds one folder per
// running instance, so an instance that ends deletes its own copies and
// never those another instance is still working on. Each instance holds its
// folder locked while it lives, so the folders of instances that ended
// badly can be told from live ones (RemoveStaleFolders).

#include <mutex>
#include <string>

#include "foundation/stale_file.h"
#include "foundation/temp_folder.h"

class CConversionFolder {
 public:
  // The name of the shared folder in the temporary folder.
  static constexpr const char* kFolderName = "VADConvert";

  // Instances below `parentFolder` (with its trailing '/').
  explicit CConversionFolder(std::string parentFolder);
  CConversionFolder(const CConversionFolder&) = delete;
  CConversionFolder& operator=(const CConversionFolder&) = delete;

  // The process's instance: below GetTempFolder() + kFolderName, asked
  // again each time its folder is made, so that a temporary folder that
  // went is never made again by its name.
  static CConversionFolder& GetInstance();

  // This instance's folder (with a trailing '/'), made on the first call
  // (mode 0700, a new name "<pid>-XXXXXX", held in use); "" when it cannot
  // be made. Any thread.
  std::string GetFolder();
  // Why the last GetFolder answered "": the folder it could not make and
  // the system's reason, in one line; "" when it did not fail.
  std::string GetFailure();
  // Deletes this instance's folder with everything in it, when it was made,
  // and then the shared folder when that is left empty. Any thread.
  void Delete();
  // Whether `name` is one GetFolder gives an instance's folder.
  static bool IsInstanceFolderName(const std::string& name);

  std::string GetParentFolder() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_parent;
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_parent;
  bool m_followsTempFolder = false;
  std::string m_folder;  // "" until made
  std::string m_failure;
  WideUse::CFileInUse m_inUse;
};

// Removes the instance folders below `tempFolder` + kFolderName, with the
// working copies in them, that no running instance holds: what a run that
// was killed left behind. Folders of live instances, of other users and of
// other names stay. Answers how many went. Call it at start, before this
// instance makes its own folder there.
int RemoveLeftConversionFolders(const std::string& tempFolder);

// The path of a new working copy of `sourcePath` in `folder` (with its
// trailing '/'): "!" + the file name when no file of that name exists, else
// "!" + title + "_" + n + ".wav" for the first n from 1 whose name no file
// takes (a folder of that name counts as free).
std::string MakeConvertedCopyPath(const std::string& folder, const std::string& sourcePath);
