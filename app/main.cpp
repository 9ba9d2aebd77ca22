#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/vuruze_app.h"
#include "platform/memory_reuse.h"
#include "platform/open_file_limit.h"
#include "platform/runtime_dir.h"

namespace {

bool HasDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;  // the caller chose a platform (offscreen, xcb, ...)
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "vad: no display available (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                 "Run it inside a desktop session, or under a virtual one: xvfb-run ./run.sh\n");
    return 2;
  }
  // Undo states keep the recording's data region open, one descriptor each.
  Platform::RaiseOpenFileLimit();
  // Copies of a million marks' records reuse the memory of the last ones.
  Platform::KeepFreedMemoryForReuse();
  Platform::EnsureRuntimeDirectory();
  QApplication application(argc, argv);  // removes the toolkit's own options from argv
  CVuruzeApp vad;
  if (!vad.InitInstance(std::vector<std::string>(argv + 1, argv + argc))) {
    vad.ExitInstance();
    return 1;
  }
  QApplication::exec();
  return vad.ExitInstance();
}
