#pragma once
// Which running instance has a file open. Every instance listens on a
// Unix-domain socket "<pid>.sock" in a folder private to the user; before
// opening a file an instance asks all the others. Only processes of the
// same user are asked or answered, and the asker waits a bounded time: an
// instance that does not answer in time counts as not having the file.
//
// Request: "VADQ", a 32-bit little-endian data word (0), a 32-bit
// little-endian byte count (at most kMaxPathBytes) and the path's bytes.
// Answer: a 32-bit little-endian 1 (the file is open there) or 0.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace InstanceQuery {

constexpr std::uint32_t kMaxPathBytes = 4096;
constexpr std::chrono::milliseconds kDefaultTimeout{2000};

// "$XDG_RUNTIME_DIR/VAD/" when XDG_RUNTIME_DIR is an absolute path, else
// "VADInstances/" in the private temporary folder; made private to the user
// (0700, not a symlink, owned by the user). "" when it cannot be.
std::string GetDefaultFolder();

// The bytes of a request.
std::string EncodeRequest(std::uint32_t data, const std::string& path);

// Asks every instance with a socket in `folder` except `ownSocketPath`
// whether it has `path` open; true at the first that answers 1. Sockets
// nobody listens on any more are removed. Waits at most `timeout` in all.
// Any thread.
bool AskOtherInstances(const std::string& folder, const std::string& path,
                       std::chrono::milliseconds timeout = kDefaultTimeout, const std::string& ownSocketPath = {});

// The answering side, on the UI thread's event loop. The handler tells
// whether the path names the file this instance has open.
class CInstanceQueryServer {
 public:
  using Handler = std::function<bool(const std::string& path)>;

  explicit CInstanceQueryServer(Handler handler);
  // Stops listening and removes the socket.
  ~CInstanceQueryServer();
  CInstanceQueryServer(const CInstanceQueryServer&) = delete;
  CInstanceQueryServer& operator=(const CInstanceQueryServer&) = delete;

  // Listens on "<folder><pid>.sock"; false when the socket cannot be made.
  bool Listen(const std::string& folder);
  // "" while not listening.
  const std::string& GetSocketPath() const { return m_socketPath; }

 private:
  class CServer;
  Handler m_handler;
  std::unique_ptr<CServer> m_server;
  std::string m_socketPath;
};

}  // namespace InstanceQuery
