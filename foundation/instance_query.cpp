/*
 * Asks other running instances, over Unix stream sockets gathered in one folder, whether a given
 * path is open in one of them. A request is four magic bytes, a little-endian 32-bit data word, a
 * 32-bit path length and the path; an answer is one little-endian 32-bit word, 1 for open.
 * AskOtherInstances connects to every "*.sock" file but its own, then polls all peers together,
 * first writing each request and then reading each answer. It stops at the first peer that answers
 * 1, when every peer has closed, or at the deadline.
 */
#include "foundation/instance_query.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/little_endian.h"
#include "foundation/paths.h"
#include "foundation/temp_folder.h"

namespace InstanceQuery {

namespace {

constexpr char kMagic[4] = {'V', 'A', 'D', 'Q'};

std::uint32_t ReadLe32(const char* bytes) { return static_cast<std::uint32_t>(WideUse::LoadLe(bytes, 4)); }


// One asked instance: its socket, what is left to send, what came back.
struct Peer {
  int fd = -1;
  std::string toSend;
  std::string received;
};

void ClosePeer(Peer& peer) {
  if (peer.fd >= 0) ::close(peer.fd);
  peer.fd = -1;
}

// A connected socket to `path`, or -1. A socket file nobody listens on is
// left by an instance that ended without removing it: it is removed.
int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path and its terminating zero must fit in sun_path, so a path that long is refused instead
  // of cut.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The socket is non-blocking, so a connect that does not complete at once counts as failure.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    struct stat info {};
    // lstat with S_ISSOCK makes sure only a socket file itself is unlinked, never a file a link
    // points to.
    if (error == ECONNREFUSED && ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
    return -1;
  }
  // A listener run by another user is dropped before anything is sent to it.
  if (!IsPeerOurUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string GetDefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The runtime folder is used only when absolute and only when a private folder can be made in
  // it; otherwise the temporary folder is used.
  if (runtime && runtime[0] == '/') {
    std::string folder = WideUse::MakePrivateFolder(WideUse::AddBackslash(runtime) + "VAD");
    if (!folder.empty()) return folder;
  }
  const std::string temp = WideUse::GetTempFolder();
  if (temp.empty()) return {};
  return WideUse::MakePrivateFolder(temp + "VADInstances");
}

std::string EncodeRequest(std::uint32_t data, const std::string& path) {
  std::string request(kMagic, 4);
  WideUse::AppendLe(request, data, 4);
  WideUse::AppendLe(request, path.size(), 4);
  return request + path;
}

bool DecodeRequestHeader(const char* bytes, std::uint32_t& data, std::uint32_t& length) {
  if (std::memcmp(bytes, kMagic, 4) != 0) return false;
  data = ReadLe32(bytes + 4);
  length = ReadLe32(bytes + 8);
  // A header claiming more path bytes than kMaxPathBytes is rejected, so a reader never accepts a
  // longer path.
  return length <= kMaxPathBytes;
}

std::string EncodeAnswer(bool open) {
  std::string answer;
  WideUse::AppendLe(answer, open ? 1 : 0, 4);
  return answer;
}

bool IsPeerOurUser(int fd) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

bool AskOtherInstances(const std::string& folder, const std::string& path, std::chrono::milliseconds timeout,
                       const std::string& ownSocketPath) {
  // An empty folder or an over-long path asks no one and reports the path as not open.
  if (folder.empty() || path.size() > kMaxPathBytes) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::vector<Peer> peers;
  for (const std::string& socketPath : WideUse::ListFiles(folder, "*.sock")) {
    if (socketPath == ownSocketPath) continue;
    const int fd = ConnectTo(socketPath);
    if (fd >= 0) peers.push_back({fd, EncodeRequest(0, path), {}});
  }
  bool open = false;
  while (!open) {
    std::vector<pollfd> polls;
    std::vector<Peer*> polled;
    for (Peer& peer : peers) {
      if (peer.fd < 0) continue;
      // A peer waits to write until its whole request is sent, and only then waits to read.
      polls.push_back({peer.fd, static_cast<short>(peer.toSend.empty() ? POLLIN : POLLOUT), 0});
      polled.push_back(&peer);
    }
    if (polls.empty()) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The time left is taken afresh each round, so repeated wake-ups never stretch past the
    // deadline.
    if (left.count() <= 0) break;
    const int ready = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (std::size_t i = 0; i < polls.size() && !open; ++i) {
      Peer& peer = *polled[i];
      if (polls[i].revents == 0) continue;
      if (!peer.toSend.empty()) {
        const ssize_t sent = ::send(peer.fd, peer.toSend.data(), peer.toSend.size(), MSG_NOSIGNAL);
        if (sent > 0)
          peer.toSend.erase(0, static_cast<std::size_t>(sent));
        else if (sent < 0 && errno != EAGAIN && errno != EINTR)
          ClosePeer(peer);
        // After a send the loop moves on; the answer is read in a later round.
        continue;
      }
      char buffer[4];
      // Only the bytes still missing are asked for: after 3 of 4 bytes the read asks for 1, so the
      // answer is never read past.
      const ssize_t got = ::recv(peer.fd, buffer, sizeof buffer - peer.received.size(), 0);
      if (got > 0) {
        peer.received.append(buffer, static_cast<std::size_t>(got));
        if (peer.received.size() == 4) {
          // Any answer other than 1 counts as not open; the first 1 stops the whole loop.
          open = ReadLe32(peer.received.data()) == 1;
          ClosePeer(peer);
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        ClosePeer(peer);
      }
    }
  }
  // Closes every peer still open, those not yet answered too.
  for (Peer& peer : peers) ClosePeer(peer);
  return open;
}

}  // namespace InstanceQuery
