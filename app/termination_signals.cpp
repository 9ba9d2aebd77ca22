/*
 * Turns a termination signal into a quit of the Qt event loop through a self-pipe: the handler
 * only writes one byte, and a socket notifier on the read end drains the pipe on the UI thread and
 * calls QCoreApplication::quit. The descriptors are global because the handler can reach nothing
 * else.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  // write can change errno, so it is put back for the code the signal interrupted.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

// Reads the signal pipe on the UI thread and quits the event loop.
class CTerminationSignals::CNotifier {
 public:
  CNotifier() {
    // Non-blocking ends keep a full pipe from stalling the handler and end the drain loop once the
    // pipe is empty; if pipe2 fails, no handler is installed and the destructor does nothing.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_socketNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_socketNotifier, &QSocketNotifier::activated, [] {
      char bytes[16];
      while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
      }
      QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &m_previous[i]);
  }
  ~CNotifier() {
    if (!m_socketNotifier) return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &m_previous[i], nullptr);
    delete m_socketNotifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
  }

 private:
  QSocketNotifier* m_socketNotifier = nullptr;
  struct sigaction m_previous[std::size(kSignals)] {};
};

CTerminationSignals::CTerminationSignals() : m_notifier(new CNotifier) {}

CTerminationSignals::~CTerminationSignals() { delete m_notifier; }
