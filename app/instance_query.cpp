/*
 * Runs a per-process local socket server that answers requests from other processes of the same
 * user. Listen builds the socket's path from the folder and the process id. Each accepted
 * connection gets its own buffer, collects a header and its payload, passes the payload to the
 * handler, and gets a yes-or-no answer before it is disconnected. The owner's destructor closes
 * the server and unlinks the socket file.
 */
#include "app/instance_query.h"

#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "foundation/paths.h"

namespace InstanceQuery {

namespace {

// A peer that connects and says nothing is dropped after this long.
constexpr int kServerIdleMilliseconds = 5000;

}  // namespace

// The listening socket and its connections, driven by the event loop.
class CInstanceQueryServer::CServer {
 public:
  explicit CServer(Handler& handler) : m_handler(handler) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(&m_server, &QLocalServer::newConnection, [this] { AcceptAll(); });
  }

  bool Listen(const std::string& path) {
    // A leftover socket file at the same path is removed first, or listen would fail on it.
    QLocalServer::removeServer(QString::fromStdString(path));
    return m_server.listen(QString::fromStdString(path));
  }

  void Close() { m_server.close(); }

 private:
  void AcceptAll() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
      if (!IsPeerOurUser(static_cast<int>(socket->socketDescriptor()))) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto* buffer = new QByteArray;
      // The buffer is deleted together with its socket.
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] { Read(*socket, *buffer); });
      // With the socket as context, the timer is dropped if the socket is deleted first.
      QTimer::singleShot(kServerIdleMilliseconds, socket, [socket] { socket->abort(); });
      // Without this read, data that arrived before readyRead was connected would wait for the
      // next signal.
      if (socket->bytesAvailable() > 0) Read(*socket, *buffer);
    }
  }

  void Read(QLocalSocket& socket, QByteArray& buffer) {
    buffer += socket.readAll();
    if (buffer.size() < static_cast<qsizetype>(kRequestHeaderBytes)) return;
    std::uint32_t data = 0, length = 0;
    if (!DecodeRequestHeader(buffer.constData(), data, length)) {
      socket.abort();
      return;
    }
    if (buffer.size() < static_cast<qsizetype>(kRequestHeaderBytes + length)) return;
    bool open = false;
    // Only a request whose header data is 0 reaches the handler. Any other value, or an exception
    // thrown by the handler, answers no.
    if (data == 0) {
      try {
        open = m_handler && m_handler(std::string(buffer.constData() + kRequestHeaderBytes, length));
      } catch (...) {
        open = false;
      }
    }
    buffer.clear();
    const std::string answer = EncodeAnswer(open);
    socket.write(answer.data(), static_cast<qint64>(answer.size()));
    socket.flush();
    socket.disconnectFromServer();
  }

  Handler& m_handler;
  QLocalServer m_server;
};

CInstanceQueryServer::CInstanceQueryServer(Handler handler) : m_handler(std::move(handler)) {}

CInstanceQueryServer::~CInstanceQueryServer() {
  if (m_server) m_server->Close();
  if (!m_socketPath.empty()) ::unlink(m_socketPath.c_str());
}

bool CInstanceQueryServer::Listen(const std::string& folder) {
  if (folder.empty()) return false;
  const std::string path = WideUse::AddBackslash(folder) + std::to_string(::getpid()) + ".sock";
  auto server = std::make_unique<CServer>(m_handler);
  if (!server->Listen(path)) return false;
  m_server = std::move(server);
  m_socketPath = path;
  return true;
}

}  // namespace InstanceQuery
