#pragma once
// The context that the chunk objects of one RIFF or RF64 file share: the open
// file, one re-entrant lock over it, the kind of file, the top-level objects
// and shortcuts to the objects others need (root, format, data, ds64, INFO,
// bext). The document opens recordings with it to learn their format without
// reading them whole.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/critical_section.h"
#include "foundation/sector_file.h"
#include "wavefile/rf64_objects.h"

namespace RF64 {

class CRF64Saucer {
 public:
  using Object = CRF64Object<CRF64Saucer>;
  using FormatObject = CRF64FormatObject<CRF64Saucer>;
  using DataObject = CRF64DataObject<CRF64Saucer>;
  using InformationObject = CRF64InformationObject<CRF64Saucer>;
  using DS64Object = CRF64DS64Object<CRF64Saucer>;
  using BroadcastAudioExtensionObject = CRF64BroadcastAudioExtensionObject<CRF64Saucer>;
  using RiffObject = CRF64RiffObject<CRF64Saucer>;
  using LockHolder = std::unique_ptr<CCriticalSectionLock>;

  // The kind of file; unknown until a "RIFF" or "RF64" root is created.
  static constexpr int kModeUnknown = -1;
  static constexpr int kModeRF64 = 0;
  static constexpr int kModeRiff = 1;
  static constexpr std::size_t kMaxObjects = 1024;

  CRF64Saucer();
  ~CRF64Saucer();
  CRF64Saucer(const CRF64Saucer&) = delete;
  CRF64Saucer& operator=(const CRF64Saucer&) = delete;

  // Reads the file's chunk tree, at most kMaxObjects top-level chunks. False
  // when the file does not open or a top-level chunk up to the root (RIFF or
  // RF64) fails to load; what did load stays available. Bytes after the root
  // are not the recording's: fewer than a chunk header are no chunk, and a
  // chunk there that fails to load fails nothing. `value` is handed to the
  // root and data objects.
  bool Open(const std::string& path, std::intptr_t value = 0);
  // Deletes the objects, closes the file; the kind becomes unknown.
  void Close();
  // Releases `holder`, locks the saucer into it and gives the file.
  WideUse::CSectorFile& Lock(LockHolder& holder);

  // Deletes what `out` holds, then creates the object for the code: format,
  // ds64, INFO, LIST, bext, or a generic object. False only when out of memory.
  bool CreateObject(std::uint32_t fourcc, std::unique_ptr<Object>& out);
  // As CreateObject, but "RF64" and "RIFF" make the root (and set the kind)
  // and "data" the data object, both carrying `value`.
  bool CreateObjectWithSaveCallback(std::uint32_t fourcc, std::unique_ptr<Object>& out, std::intptr_t value);
  // For a root's children: as CreateObjectWithSaveCallback, except that a
  // nested "RIFF" or "RF64" is a generic chunk, so a file cannot nest roots
  // (nor flip the kind) however deep it repeats them.
  bool CreateChildObject(std::uint32_t fourcc, std::unique_ptr<Object>& out, std::intptr_t value);

  // Registration: set stores the object; clear empties the pointer only
  // when it holds that object.
  void SetRootObject(RiffObject* object, bool set);
  void SetFormatObject(FormatObject* object, bool set);
  void SetDataObject(DataObject* object, bool set);
  void SetDS64Object(DS64Object* object, bool set);
  void SetInformationObject(InformationObject* object, bool set);
  void SetBroadcastAudioExtensionObject(BroadcastAudioExtensionObject* object, bool set);
  RiffObject* GetRootObject();
  FormatObject* GetFormatObject();
  DataObject* GetDataObject();
  DS64Object* GetDS64Object();
  InformationObject* GetInformationObject();
  BroadcastAudioExtensionObject* GetBroadcastAudioExtensionObject();

  // Section names of a property description: "RF64", "Riff", "Data",
  // "Format" (exactly, with case); 0 for any other name.
  static std::uint32_t ChunkNameToFourCC(const std::string& name);

  int GetMode();
  bool IsKnownMode() {
    const int mode = GetMode();
    return mode == kModeRF64 || mode == kModeRiff;
  }
  bool IsUnbuffered() const { return m_unbuffered; }
  // Sector mode for the file and the data object's handles; set before Open.
  void SetUnbuffered(bool unbuffered) { m_unbuffered = unbuffered; }
  bool GetFramesFromFileSize() const { return m_framesFromFileSize; }
  void SetFramesFromFileSize(bool on) { m_framesFromFileSize = on; }
  const std::vector<std::unique_ptr<Object>>& GetObjects() const { return m_objects; }

  // Builds the objects from a property description (CR LF lines, one section
  // per chunk, the root first), closing what was open. False for an empty
  // description or when a top-level object refused its section.
  bool LoadProperties(std::string_view description, std::intptr_t value = 0);
  // Saves every top-level object in order to `output` (open for writing).
  bool Save(WideUse::CSectorFile& output);
  // Saves to a new file beside `path` and renames it over `path` once it is
  // complete and synced; on failure `path` is left as it was.
  bool SaveAs(const std::string& path);

 private:
  void CloseLocked();
  void UpdateFrameCount();

  CCriticalSectionHolder m_lock;
  int m_mode = kModeUnknown;
  WideUse::CSectorFile m_file;
  std::vector<std::unique_ptr<Object>> m_objects;
  RiffObject* m_root = nullptr;
  FormatObject* m_format = nullptr;
  DataObject* m_data = nullptr;
  DS64Object* m_ds64 = nullptr;
  InformationObject* m_info = nullptr;
  BroadcastAudioExtensionObject* m_bext = nullptr;
  bool m_unbuffered = false;
  bool m_framesFromFileSize = true;
};

// The property description of a PCM recording, from its pieces.
std::string MakePcmDescription(int samplesPerSec, int channels, int bitsPerSample);

}  // namespace RF64
