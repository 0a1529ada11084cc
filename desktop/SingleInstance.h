#pragma once

// One window per user session. The first start listens on a local socket in
// a folder that only its user may enter; a later start hands its files to it
// there and exits. Every peer is checked and bounded: it must be the same
// user, send one well-formed message of limited size, and do so in time.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;

namespace SingleInstance {

using Files = std::vector<std::filesystem::path>;

/// The largest file list one message may carry, in bytes.
inline constexpr std::uint32_t maximumPayload = 1u << 20;
/// How long a peer has to send its message, and a later start to be answered.
inline constexpr std::chrono::milliseconds defaultTimeout{5000};

/// Returns whether `folder` is a directory, not a link, that this user owns
/// and nobody else may enter.
bool isPrivateFolder(const QString& folder);

/// Returns the socket's folder: `runtimeDir` ($XDG_RUNTIME_DIR) when it is
/// private, else "quillfen-<uid>" in `tempDir`, made with mode 0700 when
/// missing. Nothing when neither is the user's alone.
std::optional<QString> socketFolder(const QString& runtimeDir, const QString& tempDir);

/// Returns where the socket lives in `folder`.
QString socketPath(const QString& folder);

/// Encodes one hand-over: "QFHO", the payload's length as 32 bits big
/// endian, then the payload: each path followed by a NUL. No files, no
/// payload: the window is only raised.
QByteArray encode(const Files& files);

/// Reads one hand-over as its bytes arrive.
class MessageReader {
public:
  enum class State { incomplete, complete, invalid };

  /// Takes the bytes that arrived; once complete or invalid, more change nothing.
  State feed(QByteArrayView bytes);
  State state() const { return state_; }
  /// Returns the files of a complete message: absolute paths, in order.
  const Files& files() const { return files_; }

private:
  State check();

  QByteArray buffer_;
  State state_ = State::incomplete;
  Files files_;
};

enum class HandOver {
  handed,  // the running window took the files
  nobody,  // no window answers at the socket
  failed,  // something took the connection but did not confirm in time
};

/// Hands `files` (absolute paths) to the window listening at `socket` and
/// waits at most `timeout` for it to confirm.
HandOver handOver(const QString& socket, const Files& files, std::chrono::milliseconds timeout = defaultTimeout);

/// The listening side, in the running window, on the interface thread.
class Server {
public:
  /// `onFiles` gets the files of each accepted message, possibly none.
  explicit Server(std::function<void(const Files&)> onFiles);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Replaces whatever is at `socket` and listens there, reachable by this user only.
  bool listen(const QString& socket);
  bool isListening() const;
  /// How long a peer may take to send its message.
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  /// Counts the peers connected now.
  int peerCount() const { return peers_; }

private:
  void acceptPending();

  std::function<void(const Files&)> onFiles_;
  std::unique_ptr<QLocalServer> server_;
  std::chrono::milliseconds timeout_ = defaultTimeout;
  int peers_ = 0;
};

/// What start() found.
enum class Start {
  handed,     // a running window took the files: this start is done
  listening,  // nobody answered: `server` now listens for later starts
  alone,      // the socket could not be taken: a window without hand-over
  failed,     // a window took the connection but did not confirm
};

/// Hands `files` to the window of this session, or, when none answers,
/// replaces a stale socket in `folder` and makes `server` listen there. A
/// lock file keeps two starts from both deciding that nobody answers.
Start start(const QString& folder, const Files& files, Server& server,
            std::chrono::milliseconds timeout = defaultTimeout);

}  // namespace SingleInstance
