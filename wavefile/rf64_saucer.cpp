/*
 * Reads a RIFF or RF64 file into a list of top-level chunk objects, builds the same list from a
 * property description, and writes the list back out in order. Open and LoadProperties first drop
 * what was open, then create one object per chunk code or section through
 * CreateObjectWithSaveCallback, which also records the kind when it meets a root. The Set methods
 * fill the shortcut pointers that UpdateFrameCount and the objects read, and every public step
 * holds the one re-entrant lock. After Open, the data object's frame count is derived from the
 * format's block align.
 */
#include "wavefile/rf64_saucer.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "foundation/ini_text.h"
#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "wavefile/chunk_base.h"

namespace RF64 {
namespace {

using RiffWave::MakeFourCC;

constexpr std::uint32_t kFourCCRF64 = MakeFourCC("RF64");
constexpr std::uint32_t kFourCCRiff = MakeFourCC("RIFF");
constexpr std::uint32_t kFourCCData = MakeFourCC("data");
constexpr std::uint32_t kFourCCFormat = MakeFourCC("fmt ");
constexpr std::uint32_t kFourCCDS64 = MakeFourCC("ds64");
constexpr std::uint32_t kFourCCInfo = MakeFourCC("INFO");
constexpr std::uint32_t kFourCCList = MakeFourCC("LIST");
constexpr std::uint32_t kFourCCBext = MakeFourCC("bext");
// The code plus the 32-bit length of a chunk; after the root, fewer remaining bytes than this end
// the Open loop without another read.
constexpr std::int64_t kChunkHeaderBytes = 8;

using Callback = CDefaultRF64DataObjectSaveCallback;

// A clear empties the slot only when it still holds that object. If a second data chunk registered
// after the first, deleting the first leaves the second in place.
template <typename T>
void Register(CCriticalSectionHolder& lock, T*& slot, T* object, bool set) {
  CCriticalSectionLock hold(lock);
  if (set) {
    slot = object;
  } else if (slot == object) {
    slot = nullptr;
  }
}

template <typename T>
T* Registered(CCriticalSectionHolder& lock, T* const& slot) {
  CCriticalSectionLock hold(lock);
  return slot;
}

// Takes the four bytes as a little-endian code; a short read returns false, which ends the Open
// loop at the end of the file.
bool ReadCode(WideUse::CSectorFile& file, std::uint32_t& code) {
  unsigned char bytes[4];
  if (file.Read(bytes, 4) != 4) return false;
  code = static_cast<std::uint32_t>(WideUse::LoadLe(bytes, 4));
  return true;
}

}  // namespace

CRF64Saucer::CRF64Saucer() = default;

CRF64Saucer::~CRF64Saucer() {
  CCriticalSectionLock hold(m_lock);
  CloseLocked();
}

void CRF64Saucer::CloseLocked() {
  // The objects unregister themselves while they go.
  auto objects = std::move(m_objects);
  objects.clear();
  m_file.Close();
  m_mode = kModeUnknown;
}

void CRF64Saucer::Close() {
  CCriticalSectionLock hold(m_lock);
  CloseLocked();
}

WideUse::CSectorFile& CRF64Saucer::Lock(LockHolder& holder) {
  LockInto(holder, m_lock);
  return m_file;
}

int CRF64Saucer::GetMode() {
  CCriticalSectionLock hold(m_lock);
  return m_mode;
}

bool CRF64Saucer::Open(const std::string& path, std::intptr_t value) {
  CCriticalSectionLock hold(m_lock);
  CloseLocked();
  const bool opened =
      m_unbuffered
          ? m_file.OpenUnbuffered(path, WideUse::CSectorFile::kFlagSequentialScan)
          : m_file.Open(path, WideUse::CSectorFile::kAccessRead,
                        WideUse::CSectorFile::kShareRead | WideUse::CSectorFile::kShareWrite,
                        WideUse::CSectorFile::Disposition::kOpenExisting, WideUse::CSectorFile::kFlagSequentialScan);
  if (!opened) return false;

  bool result = true;
  bool afterRoot = false;
  std::uint32_t code = 0;
  while (m_objects.size() < kMaxObjects &&
         (!afterRoot || m_file.GetSize() - m_file.GetPosition() >= kChunkHeaderBytes) && ReadCode(m_file, code)) {
    std::unique_ptr<Object> object;
    if (!CreateObjectWithSaveCallback(code, object, value)) continue;
    // afterRoot is updated only after this test, so a failing root still makes Open return false.
    if (!object->Load(code) && !afterRoot) result = false;
    afterRoot = afterRoot || code == kFourCCRiff || code == kFourCCRF64;
    m_objects.push_back(std::move(object));
  }
  // Runs once every chunk is loaded, so the format and data shortcuts are both set by then.
  UpdateFrameCount();
  return result;
}

// Frames of the data chunk by the format's block align; a data chunk that
// records no size (a recording never finished) counts to the end of the file.
void CRF64Saucer::UpdateFrameCount() {
  if (!m_data) return;
  // With no registered format or no known kind the align is 0, and a frame count of -1 marks the
  // length as unknown.
  const int blockAlign = m_format && IsKnownMode() ? m_format->GetFormat().nBlockAlign : 0;
  if (blockAlign == 0) {
    m_data->SetFrameCount(-1);
    return;
  }
  std::int64_t frames = m_data->GetSize() / blockAlign;
  // Example: block align 4, a data size of 0, a file of 1,000,044 bytes and a payload offset of 44
  // give 1,000,000 bytes, or 250,000 frames.
  if (frames == 0 && m_framesFromFileSize && m_data->GetFile(0).IsOpen()) {
    const std::int64_t payload = m_data->GetFile(0).GetSize() - m_data->GetPayloadOffset();
    frames = payload > 0 ? payload / blockAlign : 0;
  }
  m_data->SetFrameCount(frames);
}

bool CRF64Saucer::CreateObject(std::uint32_t fourcc, std::unique_ptr<Object>& out) {
  out.reset();
  try {
    switch (fourcc) {
      case kFourCCFormat: out = std::make_unique<FormatObject>(this); break;
      case kFourCCDS64: out = std::make_unique<DS64Object>(this); break;
      case kFourCCInfo: out = std::make_unique<InformationObject>(this); break;
      case kFourCCList: out = std::make_unique<CRF64ListObject<CRF64Saucer>>(this); break;
      case kFourCCBext: out = std::make_unique<BroadcastAudioExtensionObject>(this); break;
      // Any other code, including 0 from an unknown section name, gets a generic object.
      default: out = std::make_unique<Object>(this); break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CRF64Saucer::CreateObjectWithSaveCallback(std::uint32_t fourcc, std::unique_ptr<Object>& out,
                                               std::intptr_t value) {
  out.reset();
  try {
    switch (fourcc) {
      case kFourCCRF64:
      case kFourCCRiff: {
        // Locked because objects may also call this while loading. The last root created decides
        // the kind.
        CCriticalSectionLock hold(m_lock);
        m_mode = fourcc == kFourCCRF64 ? kModeRF64 : kModeRiff;
        out = std::make_unique<CRF64RiffObjectWithSaveCallback<CRF64Saucer, Callback>>(this, value);
        return true;
      }
      case kFourCCData:
        out = std::make_unique<CRF64DataObjectWithSaveCallback<CRF64Saucer, Callback>>(this, value, m_unbuffered);
        return true;
      default: break;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Codes other than the root and data codes fall through to CreateObject, which handles its own
  // allocation failure.
  return CreateObject(fourcc, out);
}

bool CRF64Saucer::CreateChildObject(std::uint32_t fourcc, std::unique_ptr<Object>& out, std::intptr_t value) {
  if (fourcc == kFourCCRF64 || fourcc == kFourCCRiff) return CreateObject(fourcc, out);
  return CreateObjectWithSaveCallback(fourcc, out, value);
}

void CRF64Saucer::SetRootObject(RiffObject* object, bool set) { Register(m_lock, m_root, object, set); }
void CRF64Saucer::SetFormatObject(FormatObject* object, bool set) { Register(m_lock, m_format, object, set); }
void CRF64Saucer::SetDataObject(DataObject* object, bool set) { Register(m_lock, m_data, object, set); }
void CRF64Saucer::SetDS64Object(DS64Object* object, bool set) { Register(m_lock, m_ds64, object, set); }
void CRF64Saucer::SetInformationObject(InformationObject* object, bool set) { Register(m_lock, m_info, object, set); }
void CRF64Saucer::SetBroadcastAudioExtensionObject(BroadcastAudioExtensionObject* object, bool set) {
  Register(m_lock, m_bext, object, set);
}
CRF64Saucer::RiffObject* CRF64Saucer::GetRootObject() { return Registered(m_lock, m_root); }
CRF64Saucer::FormatObject* CRF64Saucer::GetFormatObject() { return Registered(m_lock, m_format); }
CRF64Saucer::DataObject* CRF64Saucer::GetDataObject() { return Registered(m_lock, m_data); }
CRF64Saucer::DS64Object* CRF64Saucer::GetDS64Object() { return Registered(m_lock, m_ds64); }
CRF64Saucer::InformationObject* CRF64Saucer::GetInformationObject() { return Registered(m_lock, m_info); }
CRF64Saucer::BroadcastAudioExtensionObject* CRF64Saucer::GetBroadcastAudioExtensionObject() {
  return Registered(m_lock, m_bext);
}

std::uint32_t CRF64Saucer::ChunkNameToFourCC(const std::string& name) {
  if (name == "RF64") return kFourCCRF64;
  if (name == "Riff") return kFourCCRiff;
  if (name == "Data") return kFourCCData;
  if (name == "Format") return kFourCCFormat;
  return 0;
}

bool CRF64Saucer::LoadProperties(std::string_view description, std::intptr_t value) {
  CCriticalSectionLock hold(m_lock);
  CloseLocked();
  WideUse::CIniText sections;
  // Fails before any object is made when the text does not parse or has no section.
  if (!sections.SetText(description, false) || sections.GetSectionCount() == 0) return false;
  bool result = true;
  while (sections.GetSectionCount() > 0 && m_objects.size() < kMaxObjects) {
    const int before = sections.GetSectionCount();
    std::unique_ptr<Object> object;
    // Only an allocation failure stops the load here; the objects built so far stay in m_objects.
    if (!CreateObjectWithSaveCallback(ChunkNameToFourCC(sections.GetSectionName(0)), object, value)) return false;
    if (!object->LoadProperties(sections)) result = false;
    m_objects.push_back(std::move(object));
    // An object may take sections of its own, such as its children's. If it took none, section 0
    // is dropped so that the loop always moves on.
    if (sections.GetSectionCount() == before) sections.RemoveSectionAt(0);
  }
  return result;
}

bool CRF64Saucer::Save(WideUse::CSectorFile& output) {
  CCriticalSectionLock hold(m_lock);
  if (!output.IsOpen()) return false;
  for (const auto& object : m_objects) {
    // Stops at the first object that fails, so the output holds only part of the file.
    if (!object->Save(output)) return false;
  }
  return true;
}

bool CRF64Saucer::SaveAs(const std::string& path) {
  const WideUse::CSplitPath split(path);
  if (split.GetFileName().empty()) return false;
  Platform::CReplacementFile file;
  Platform::CReplacementFile::Options options;
  options.prefix = "." + split.GetFileName() + ".";
  // Example: for "take.wav" with pid 1234, the first temporary name is ".take.wav.1234.0.tmp". n
  // counts up on each call, so a retry asks for a different name.
  options.unique = [n = 0]() mutable { return Platform::FormatC("%d.%d", static_cast<int>(getpid()), n++); };
  options.suffix = ".tmp";
  // Example: with a umask of 022 the new file gets 0644.
  options.mode = 0666 & ~Platform::CurrentUmask();
  // The output commits its own bytes.
  options.syncFile = false;
  if (!file.Create(path, options)) return false;
  WideUse::CSectorFile output;
  if (!output.Open(file.TempPath(), WideUse::CSectorFile::kAccessWrite, 0,
                   WideUse::CSectorFile::Disposition::kOpenExisting, WideUse::CSectorFile::kFlagNormal)) {
    return false;
  }
  bool ok = Save(output);
  // Sync and Close still run after a failed Save, so the handle is released. Commit runs only when
  // every step succeeded.
  ok = output.Sync() && ok;
  ok = output.Close() && ok;
  return ok && file.Commit();
}

std::string MakePcmDescription(int samplesPerSec, int channels, int bitsPerSample) {
  // Example: 44100, 2, 16 gives
  // "[Riff]\r\nType=Wave\r\n[Format]\r\nFormat=PCM\r\nFreq=44100\r\nCh=2\r\nBit=16\r\n[Data]\r\n".
  return std::string("[Riff]\r\nType=Wave\r\n[Format]\r\nFormat=PCM\r\n") + Platform::FormatC("Freq=%d\r\n", samplesPerSec) +
         Platform::FormatC("Ch=%d\r\n", channels) + Platform::FormatC("Bit=%d\r\n", bitsPerSample) + "[Data]\r\n";
}

}  // namespace RF64
