#pragma once
// The answering side of the query which running instance has a file open
// (foundation/instance_query.h, which this header brings): every instance
// listens on "<pid>.sock" in the instances' folder and answers whether it
// has the file named open.

#include <functional>
#include <memory>
#include <string>

#include "foundation/instance_query.h"

namespace InstanceQuery {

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
