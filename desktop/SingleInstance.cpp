#include "desktop/SingleInstance.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QObject>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <string>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>  // getsockopt, SO_PEERCRED
#include <sys/stat.h>    // lstat, mkdir
#include <unistd.h>      // geteuid, getpeereid
#endif

namespace SingleInstance {

namespace {

constexpr QByteArrayView magic("QFHO");
constexpr qsizetype headerSize = 8;  // the magic and the length
constexpr char confirmation = 'K';
// A handful of starts at once is plenty; more are refused until these end.
constexpr int maximumPeers = 8;

QByteArray bytesOf(const std::filesystem::path& path) {
#ifdef Q_OS_WIN
  const std::u8string text = path.u8string();
  return QByteArray(reinterpret_cast<const char*>(text.data()), static_cast<qsizetype>(text.size()));
#else
  const std::string& text = path.native();
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
#endif
}

std::filesystem::path pathOf(QByteArrayView bytes) {
#ifdef Q_OS_WIN
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(bytes.data()),
                                             static_cast<std::size_t>(bytes.size())));
#else
  return std::filesystem::path(std::string(bytes.data(), static_cast<std::size_t>(bytes.size())));
#endif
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

QByteArray encode(const Files& files) {
  QByteArray payload;
  for (const std::filesystem::path& file : files) {
    payload += bytesOf(file);
    payload += '\0';
  }
  QByteArray message;
  message.reserve(headerSize + payload.size());
  message += magic;
  char length[4];
  qToBigEndian(static_cast<quint32>(payload.size()), length);
  message.append(length, 4);
  message += payload;
  return message;
}

MessageReader::State MessageReader::feed(QByteArrayView bytes) {
  // Only the bytes of one message are taken, whatever the peer sends.
  while (state_ == State::incomplete && !bytes.isEmpty()) {
    const qsizetype end =
        buffer_.size() < headerSize ? headerSize : headerSize + qFromBigEndian<quint32>(buffer_.constData() + 4);
    const qsizetype taken = std::min(end - buffer_.size(), bytes.size());
    buffer_.append(bytes.first(taken));
    bytes = bytes.sliced(taken);
    state_ = check();
  }
  return state_;
}

MessageReader::State MessageReader::check() {
  const qsizetype known = std::min<qsizetype>(buffer_.size(), magic.size());
  if (QByteArrayView(buffer_).first(known) != magic.first(known)) return State::invalid;
  if (buffer_.size() < headerSize) return State::incomplete;
  const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + 4);
  if (length > maximumPayload) return State::invalid;
  if (buffer_.size() < headerSize + static_cast<qsizetype>(length)) return State::incomplete;

  const QByteArrayView payload = QByteArrayView(buffer_).sliced(headerSize);
  if (!payload.isEmpty() && !payload.endsWith('\0')) return State::invalid;
  Files files;
  qsizetype start = 0;
  while (start < payload.size()) {
    const qsizetype end = payload.indexOf('\0', start);
    const std::filesystem::path file = pathOf(payload.sliced(start, end - start));
    // Resolved by the sender; a relative path would mean this window's folder.
    if (file.empty() || !file.is_absolute()) return State::invalid;
    files.push_back(file);
    start = end + 1;
  }
  files_ = std::move(files);
  buffer_.clear();
  return State::complete;
}

HandOver handOver(const QString& socket, const Files& files, std::chrono::milliseconds timeout) {
  const QDeadlineTimer deadline(timeout);
  QLocalSocket peer;
  peer.connectToServer(socket);
  if (!peer.waitForConnected(static_cast<int>(timeout.count()))) return HandOver::nobody;
  peer.write(encode(files));
  while (peer.bytesToWrite() > 0) {
    if (!peer.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return HandOver::failed;
  }
  while (peer.bytesAvailable() < 1) {
    if (!peer.waitForReadyRead(static_cast<int>(deadline.remainingTime())) && peer.bytesAvailable() < 1) {
      return HandOver::failed;
    }
  }
  char answer = 0;
  return peer.getChar(&answer) && answer == confirmation ? HandOver::handed : HandOver::failed;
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
    QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // Reads stop at what one message can take; the rest waits in the kernel.
    peer->setReadBufferSize(headerSize + maximumPayload);

    auto* deadline = new QTimer(peer);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, peer, [peer] {
      peer->abort();
      peer->deleteLater();
    });
    deadline->start(timeout_);

    auto reader = std::make_shared<MessageReader>();
    auto read = [this, peer, reader] {
      if (reader->state() != MessageReader::State::incomplete) return;
      switch (reader->feed(peer->readAll())) {
        case MessageReader::State::incomplete: return;
        case MessageReader::State::invalid:
          peer->abort();
          peer->deleteLater();
          return;
        case MessageReader::State::complete: {
          const Files files = reader->files();
          peer->putChar(confirmation);
          peer->disconnectFromServer();  // after the answer is written
          onFiles_(files);
          return;
        }
      }
    };
    QObject::connect(peer, &QLocalSocket::readyRead, peer, read);
    // Bytes may have come with the connection itself.
    if (peer->bytesAvailable() > 0) read();
  }
}

Start start(const QString& folder, const Files& files, Server& server, std::chrono::milliseconds timeout) {
  const QString socket = socketPath(folder);
  auto answered = [&]() -> std::optional<Start> {
    switch (handOver(socket, files, timeout)) {
      case HandOver::handed: return Start::handed;
      case HandOver::failed: return Start::failed;
      case HandOver::nobody: break;
    }
    return std::nullopt;
  };
  if (const auto done = answered()) return *done;
  QLockFile lock(folder + QStringLiteral("/quillfen.lock"));
  if (!lock.tryLock(static_cast<int>(timeout.count()))) return answered().value_or(Start::alone);
  // Another start may have taken the socket while this one waited.
  if (const auto done = answered()) return *done;
  return server.listen(socket) ? Start::listening : Start::alone;
}

}  // namespace SingleInstance
