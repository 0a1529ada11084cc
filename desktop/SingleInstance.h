#pragma once

// One window per user session. The first start listens on a local socket in
// a folder that only its user may enter; a later start hands its files to it
// there and exits. Every peer is checked and bounded: it must be the same
// user, send a well-formed list of limited size, and do so in time; the
// bytes themselves are desktop/HandOver's.

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "desktop/HandOver.h"

class QLocalServer;
class QLockFile;

namespace SingleInstance {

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

enum class HandOver {
  handed,  // the running window confirmed, and was told its answer arrived
  nobody,  // no window answers at the socket
  failed,  // something took the connection but did not confirm in time (or
           // the list is too long): the window opens none of the files
};

/// Hands `files` (absolute paths) to the window listening at `socket` and
/// waits at most `timeout` for it to confirm; a long list goes in several
/// messages of at most `payloadLimit` bytes, which the window takes as one.
HandOver handOver(const QString& socket, const Files& files, std::chrono::milliseconds timeout = defaultTimeout,
                  std::uint32_t payloadLimit = maximumPayload);

/// The listening side, in the running window, on the interface thread.
class Server {
public:
  /// `onFiles` gets the files of each accepted hand-over, possibly none.
  explicit Server(std::function<void(const Files&)> onFiles);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  /// Replaces whatever is at `socket` and listens there, reachable by this user only.
  bool listen(const QString& socket);
  bool isListening() const;
  /// How long a peer may take to send its list, and again to reply to the answer.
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

/// start() in two steps, so that a start finds the running window before
/// it opens the display, which a start without one cannot do: first the
/// hand-over, then, once the application exists, the listening.
class Launch {
public:
  explicit Launch(QString folder);
  Launch(const Launch&) = delete;
  Launch& operator=(const Launch&) = delete;
  /// Lets go of the lock, if listen() has not.
  ~Launch();

  /// Hands `files` to the window of this session: handed or failed. When
  /// none answers, `listening` with the lock held, so that no other start
  /// decides the same until listen(); `alone` when the lock cannot be had.
  /// Needs no application object.
  Start handOver(const Files& files, std::chrono::milliseconds timeout = defaultTimeout);
  /// After handOver() gave `listening`: replaces a stale socket, makes
  /// `server` listen there and lets go of the lock; `alone` when it cannot.
  Start listen(Server& server);

private:
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace SingleInstance
