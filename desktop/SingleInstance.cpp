#include "desktop/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>  // getsockopt, SO_PEERCRED
#include <sys/stat.h>    // lstat, mkdir
#include <unistd.h>      // geteuid, getpeereid
#endif

namespace SingleInstance {

namespace {

// A handful of starts at once is plenty; more are refused until these end.
constexpr int maximumPeers = 8;

std::string_view viewOf(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The socket's owner-only mode keeps others out already; the peer's
// credentials are checked too, in case the mode or the folder is ever wrong.
bool peerIsThisUser([[maybe_unused]] qintptr descriptor) {
#if defined(Q_OS_LINUX)
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials) {
    return false;
  }
  return credentials.uid == geteuid();
#elif defined(Q_OS_UNIX)
  uid_t uid = 0;
  gid_t gid = 0;
  if (getpeereid(static_cast<int>(descriptor), &uid, &gid) != 0) return false;
  return uid == geteuid();
#else
  // A pipe made with UserAccessOption admits only its owner.
  return true;
#endif
}

}  // namespace

bool isPrivateFolder(const QString& folder) {
#ifdef Q_OS_UNIX
  if (folder.isEmpty() || !folder.startsWith(u'/')) return false;
  struct stat info{};
  if (::lstat(QFile::encodeName(folder).constData(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
#else
  Q_UNUSED(folder);
  return false;
#endif
}

std::optional<QString> socketFolder(const QString& runtimeDir, const QString& tempDir) {
  if (isPrivateFolder(runtimeDir)) return runtimeDir;
#ifdef Q_OS_UNIX
  if (tempDir.isEmpty()) return std::nullopt;
  const QString own = tempDir + QStringLiteral("/quillfen-") + QString::number(geteuid());
  // mkdir fails on anything already there, a link included; whatever is
  // there is then used only if it passes the same check.
  ::mkdir(QFile::encodeName(own).constData(), S_IRWXU);
  if (isPrivateFolder(own)) return own;
#else
  Q_UNUSED(tempDir);
#endif
  return std::nullopt;
}

QString socketPath(const QString& folder) { return folder + QStringLiteral("/quillfen.socket"); }

HandOver handOver(const QString& socket, const Files& files, std::chrono::milliseconds timeout,
                  std::uint32_t payloadLimit) {
  const QDeadlineTimer deadline(timeout);
  QLocalSocket peer;
  peer.connectToServer(socket);
  if (!peer.waitForConnected(static_cast<int>(timeout.count()))) return HandOver::nobody;
  const std::optional<std::string> message = encode(files, payloadLimit);
  if (!message) return HandOver::failed;
  peer.write(message->data(), static_cast<qint64>(message->size()));
  while (peer.bytesToWrite() > 0) {
    if (!peer.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return HandOver::failed;
  }
  while (peer.bytesAvailable() < 1) {
    if (!peer.waitForReadyRead(static_cast<int>(deadline.remainingTime())) && peer.bytesAvailable() < 1) {
      return HandOver::failed;
    }
  }
  char answer = 0;
  if (!peer.getChar(&answer) || answer != confirmation) return HandOver::failed;
  // From here the window opens the files once it reads the reply, however
  // late: so the reply is sent even when the time is just up.
  if (!peer.putChar(acknowledgement)) return HandOver::failed;
  while (peer.bytesToWrite() > 0) {
    if (!peer.waitForBytesWritten(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1000)))) {
      return HandOver::failed;
    }
  }
  return HandOver::handed;
}

Server::Server(std::function<void(const Files&)> onFiles)
    : onFiles_(std::move(onFiles)), server_(std::make_unique<QLocalServer>()) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { acceptPending(); });
}

Server::~Server() = default;

bool Server::listen(const QString& socket) {
  QLocalServer::removeServer(socket);
  return server_->listen(socket);
}

bool Server::isListening() const { return server_->isListening(); }

void Server::acceptPending() {
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    if (peers_ >= maximumPeers || !peerIsThisUser(peer->socketDescriptor())) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    ++peers_;
    QObject::connect(peer, &QObject::destroyed, server_.get(), [this] { --peers_; });
    // Reads stop at about what one message can take; the rest waits in the kernel.
    peer->setReadBufferSize(maximumPayload + 64);

    auto* deadline = new QTimer(peer);
    deadline->setSingleShot(true);
    auto receiver = std::make_shared<Receiver>();
    auto read = [this, peer, receiver, deadline] {
      const Receiver::State before = receiver->state();
      if (before == Receiver::State::accepted || before == Receiver::State::rejected ||
          peer->bytesAvailable() < 1) {
        return;
      }
      const Receiver::State now = receiver->feed(viewOf(peer->readAll()));
      if (before == Receiver::State::reading && now != Receiver::State::reading && now != Receiver::State::rejected) {
        peer->putChar(confirmation);
        peer->flush();
        // The reply gets a full period of its own.
        deadline->start(timeout_);
      }
      switch (now) {
        case Receiver::State::reading:
        case Receiver::State::answering: return;
        case Receiver::State::rejected:
          peer->abort();
          peer->deleteLater();
          return;
        case Receiver::State::accepted: {
          const Files files = receiver->files();
          peer->disconnectFromServer();
          onFiles_(files);
          return;
        }
      }
    };
    // Whatever arrived before the end counts: a reply already in the buffer
    // must not be lost to a busy interface thread that sees the time up first.
    auto end = [peer, receiver, read] {
      read();
      receiver->close();
      peer->abort();
      peer->deleteLater();
    };
    QObject::connect(deadline, &QTimer::timeout, peer, end);
    QObject::connect(peer, &QLocalSocket::readyRead, peer, read);
    QObject::connect(peer, &QLocalSocket::disconnected, peer, end);
    deadline->start(timeout_);
    // Bytes may have come with the connection itself.
    if (peer->bytesAvailable() > 0) read();
  }
}

Launch::Launch(QString folder) : folder_(std::move(folder)) {}

Launch::~Launch() = default;

Start Launch::handOver(const Files& files, std::chrono::milliseconds timeout) {
  const QString socket = socketPath(folder_);
  auto answered = [&]() -> std::optional<Start> {
    switch (SingleInstance::handOver(socket, files, timeout)) {
      case HandOver::handed: return Start::handed;
      case HandOver::failed: return Start::failed;
      case HandOver::nobody: break;
    }
    return std::nullopt;
  };
  if (const auto done = answered()) return *done;
  lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/quillfen.lock"));
  if (!lock_->tryLock(static_cast<int>(timeout.count()))) {
    lock_.reset();
    return answered().value_or(Start::alone);
  }
  // Another start may have taken the socket while this one waited.
  if (const auto done = answered()) {
    lock_.reset();
    return *done;
  }
  return Start::listening;
}

Start Launch::listen(Server& server) {
  const bool listening = lock_ && server.listen(socketPath(folder_));
  lock_.reset();
  return listening ? Start::listening : Start::alone;
}

Start start(const QString& folder, const Files& files, Server& server, std::chrono::milliseconds timeout) {
  Launch launch(folder);
  const Start found = launch.handOver(files, timeout);
  return found == Start::listening ? launch.listen(server) : found;
}

}  // namespace SingleInstance
