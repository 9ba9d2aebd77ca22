#pragma once
// Shared by the benchmarks that drive the document: waiting for its caches,
// the waveform's cache folder, and a scratch folder for their recordings.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "document/vuruze_doc.h"
#include "foundation/paths.h"
#include "foundation/shell_services.h"
#include "foundation/temp_folder.h"

namespace BenchDocument {

inline bool CachesBuilding(const CVuruzeDoc& doc) {
  return doc.GetPictures().GetWaveViewer().GetOverviewCache().IsBuilding() ||
         doc.GetPictures().GetSpectrogram().GetCache().IsBuilding();
}

inline void WaitForCaches(const CVuruzeDoc& doc) {
  while (CachesBuilding(doc)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A document open on `path` as File > Open leaves it, its caches built;
// null when it did not open.
inline std::unique_ptr<CVuruzeDoc> OpenDocument(const std::string& path) {
  auto doc = std::make_unique<CVuruzeDoc>();
  if (!doc->OnOpenDocument(path)) return nullptr;
  doc->SetPathName(path, false);
  WaitForCaches(*doc);
  return doc;
}

// The waveform's cache folder where the shell puts it by default.
inline void UseDefaultWaveCacheFolder() {
  struct Folder : WideUse::IWaveCacheFolderProvider {
    std::string GetWaveCacheFolderPath() const override { return WideUse::GetTempFolder() + "WVCache/"; }
  };
  ::mkdir((WideUse::GetTempFolder() + "WVCache").c_str(), 0700);
  WideUse::SetWaveCacheFolderProvider(std::make_shared<Folder>());
}

// What the main of such a benchmark sets up first: an offscreen Qt
// application, the benchmark library, the waveform's cache folder, and a
// new folder "<prefix>XXXXXX" under TMPDIR (else /tmp) for the recordings,
// removed at the end (when the benchmark has emptied it).
class CSetup {
 public:
  CSetup(int& argc, char** argv, const std::string& prefix) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    m_app = std::make_unique<QGuiApplication>(argc, argv);
    benchmark::Initialize(&argc, argv);
    UseDefaultWaveCacheFolder();
    const char* tmpdir = std::getenv("TMPDIR");
    std::string folder = std::string(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp") + "/" + prefix + "XXXXXX";
    if (::mkdtemp(folder.data()) != nullptr) m_folder = folder;
  }
  ~CSetup() {
    if (!m_folder.empty()) ::rmdir(m_folder.c_str());
  }
  CSetup(const CSetup&) = delete;
  CSetup& operator=(const CSetup&) = delete;

  // Without a trailing slash; empty when it could not be made.
  const std::string& GetFolder() const { return m_folder; }

 private:
  std::unique_ptr<QGuiApplication> m_app;
  std::string m_folder;
};

}  // namespace BenchDocument
