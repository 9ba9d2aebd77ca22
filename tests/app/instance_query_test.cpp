/*
 * Tests the instance query. A server listens on a Unix socket named after its process id in a
 * folder and answers whether its process has a path open. AskOtherInstances asks the sockets in a
 * folder. The server answers from this thread's event loop, so each question runs on another
 * thread through std::async while this thread pumps events until the future is ready. The tests
 * also cover malformed records, sockets left by ended processes and listeners that never answer.
 */
#include "app/instance_query.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

#include "foundation/paths.h"
#include "tests/support/event_pump.h"
#include "tests/support/test_support.h"

namespace {

// Asks on another thread while this one runs the server's event loop.
bool AskWhilePumping(const std::string& folder, const std::string& path,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // The task captures the arguments by reference; answer.get() below waits for it to finish while
  // they are still alive.
  auto answer = std::async(std::launch::async, [&] { return InstanceQuery::AskOtherInstances(folder, path, timeout); });
  VadTest::PumpEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           std::chrono::seconds(60));
  return answer.get();
}

// A raw exchange with the server: the answer's first byte, or -1 when none came.
int Exchange(const std::string& socketPath, const std::string& request) {
  // Connects, sends the request whole and waits for exactly four answer bytes with MSG_WAITALL. A
  // failed connect or send, or fewer than four bytes (as when the server closes), gives -1.
  auto answer = std::async(std::launch::async, [&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    int result = -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char bytes[4];
      if (::recv(fd, bytes, 4, MSG_WAITALL) == 4) result = bytes[0];
    }
    ::close(fd);
    return result;
  });
  VadTest::PumpEventsUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                           std::chrono::seconds(60));
  return answer.get();
}

TEST(InstanceQuery, AnInstanceAnswersForTheFileItHasOpenUnderAnyName) {
  VadTest::ScratchFolder scratch;
  const std::string folder = scratch.Path().string() + "/run/";
  std::filesystem::create_directory(folder);
  const std::string open = (scratch / "take.wav").string();
  VadTest::WriteFile(open, "RIFF");
  VadTest::WriteFile((scratch / "other.wav").string(), "RIFF");
  std::filesystem::create_symlink(open, scratch / "link.wav");
  std::filesystem::create_hard_link(open, scratch / "hard.wav");

  // The server's yes or no comes from this callback, so the cases below exercise how IsSamePath
  // matches each asked path against the open file.
  InstanceQuery::CInstanceQueryServer server(
      [&](const std::string& path) { return WideUse::IsSamePath(open, path, true); });
  ASSERT_TRUE(server.Listen(folder));
  // The socket path is the folder, the process id and ".sock".
  EXPECT_EQ(server.GetSocketPath(), folder + std::to_string(::getpid()) + ".sock");

  struct Case {
    const char* name;
    std::string path;
    bool open;
  };
  // A symlink, a hard link and a path with "." and ".." all reach the open file. Letter case
  // counts, and a missing file is never open.
  const Case cases[] = {
      {"the same path", open, true},
      {"a symlink", (scratch / "link.wav").string(), true},
      {"a hard link", (scratch / "hard.wav").string(), true},
      {"a path with dots", scratch.Path().string() + "/./run/../take.wav", true},
      {"another file", (scratch / "other.wav").string(), false},
      {"another letter case", (scratch / "TAKE.wav").string(), false},
      {"a missing file", (scratch / "none.wav").string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AskWhilePumping(folder, c.path), c.open);
  }
  // The asker skips its own socket.
  EXPECT_FALSE(InstanceQuery::AskOtherInstances(folder, open, std::chrono::seconds(5), server.GetSocketPath()));

  // A record of another kind, or a malformed one, never answers yes.
  EXPECT_EQ(Exchange(server.GetSocketPath(), InstanceQuery::EncodeRequest(1, open)), 0);
  // With its first four bytes replaced, the record is rejected without any four-byte answer.
  EXPECT_EQ(Exchange(server.GetSocketPath(), "XXXX" + InstanceQuery::EncodeRequest(0, open).substr(4)), -1);
  // An announced length far beyond the path's is refused, again with no answer.
  std::string tooLong = InstanceQuery::EncodeRequest(0, open);
  tooLong[9] = 0x20;  // 8192 bytes announced
  EXPECT_EQ(Exchange(server.GetSocketPath(), tooLong), -1);
  // The server still answers afterwards.
  EXPECT_TRUE(AskWhilePumping(folder, open));
}

// The first socket file is bound and then closed, so nothing listens on it. The second listens but
// never accepts, so a connect succeeds through the backlog and then no answer comes.
TEST(InstanceQuery, SocketsOfEndedInstancesAreRemovedAndSilentOnesAreNotWaitedForLong) {
  VadTest::ScratchFolder scratch;
  const std::string folder = scratch.Path().string() + "/";
  // A socket file nobody listens on any more.
  const std::string stale = folder + "1.sock";
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  // An instance that listens but never answers.
  const std::string silent = folder + "2.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, silent.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);

  // The 200 ms timeout bounds the wait on the silent socket. The stale file is deleted and the
  // live one kept.
  EXPECT_FALSE(InstanceQuery::AskOtherInstances(folder, "/r/a.wav", std::chrono::milliseconds(200)));
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(silent));
  ::close(listener);
  // No folder, no instances.
  EXPECT_FALSE(InstanceQuery::AskOtherInstances("", "/r/a.wav"));
}

}  // namespace
