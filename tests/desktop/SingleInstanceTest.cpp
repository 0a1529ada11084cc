// The single-instance hand-over in one process: the message format, the
// socket's folder, and a real server in front of the real window, fed by the
// real client and by hostile peers.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <chrono>
#include <future>
#include <string>

#include <poll.h>        // poll
#include <sys/socket.h>  // socket, bind, connect
#include <sys/stat.h>    // chmod, stat
#include <sys/un.h>      // sockaddr_un
#include <sys/wait.h>    // waitpid
#include <unistd.h>      // fork, setuid, close

#include "desktop/QuillfenApp.h"
#include "desktop/SingleInstance.h"
#include "tests/views/WindowFixture.h"

namespace {

using namespace std::chrono_literals;
using SingleInstance::Files;
using SingleInstance::MessageReader;
using State = SingleInstance::MessageReader::State;

constexpr uid_t otherUser = 65534;

QByteArray header(quint32 length, QByteArrayView magic = "QFHO") {
  QByteArray bytes(magic.data(), magic.size());
  char field[4];
  qToBigEndian(length, field);
  bytes.append(field, 4);
  return bytes;
}

// --- The message -------------------------------------------------------------

TEST(HandOverMessage, ReadsWhatIsWrittenInOneGoOrByteByByte) {
  const std::vector<Files> lists{
      {},
      {"/home/a b/claims.835"},
      {"/x/1.835", "/x/2.EDI", std::filesystem::path(std::string("/x/caf\xe9.txt"))},  // not UTF-8
  };
  for (const Files& files : lists) {
    const QByteArray message = SingleInstance::encode(files);
    MessageReader whole;
    EXPECT_EQ(whole.feed(message), State::complete);
    EXPECT_EQ(whole.files(), files);

    MessageReader bytewise;
    for (qsizetype i = 0; i + 1 < message.size(); ++i) ASSERT_EQ(bytewise.feed(message.sliced(i, 1)), State::incomplete);
    EXPECT_EQ(bytewise.feed(message.sliced(message.size() - 1)), State::complete);
    EXPECT_EQ(bytewise.files(), files);
  }
}

TEST(HandOverMessage, RejectsWhatIsNotOneWellFormedMessage) {
  const QByteArray one("/a.835\0", 7);
  struct Case {
    const char* name;
    QByteArray bytes;
    State expected;
  };
  const std::vector<Case> cases{
      {"wrong magic at the first byte", QByteArray("GET / HTTP/1.1\r\n"), State::invalid},
      {"wrong magic later", header(0, "QFHX"), State::invalid},
      {"length over the limit, before any payload", header(SingleInstance::maximumPayload + 1), State::invalid},
      {"largest length, before any payload", header(0xffffffffu), State::invalid},
      {"relative path", header(6) + QByteArray("a.835\0", 6), State::invalid},
      {"empty path", header(1) + QByteArray(1, '\0'), State::invalid},
      {"path not ended by NUL", header(6) + QByteArray("/a.835"), State::invalid},
      {"nothing yet", QByteArray(), State::incomplete},
      {"half a header", header(7).first(5), State::incomplete},
      {"half a payload", header(7) + one.first(3), State::incomplete},
      {"length at the limit waits for its payload", header(SingleInstance::maximumPayload), State::incomplete},
  };
  for (const Case& c : cases) {
    MessageReader reader;
    EXPECT_EQ(reader.feed(c.bytes), c.expected) << c.name;
  }

  // Bytes after a message are not taken, and an ended reader takes no more.
  MessageReader reader;
  EXPECT_EQ(reader.feed(header(7) + one + QByteArray("trailing")), State::complete);
  EXPECT_EQ(reader.files(), Files{"/a.835"});
  EXPECT_EQ(reader.feed(header(0)), State::complete);
  EXPECT_EQ(reader.files(), Files{"/a.835"});
}

// --- The socket's folder ------------------------------------------------------

TEST(SocketFolder, RuntimeFolderWhenPrivateElseOwnFolderInTemp) {
  QTemporaryDir runtime;  // made with mode 0700
  QTemporaryDir temp;
  const QString own = temp.path() + QStringLiteral("/quillfen-") + QString::number(geteuid());

  EXPECT_EQ(SingleInstance::socketFolder(runtime.path(), temp.path()), runtime.path());
  EXPECT_FALSE(QFileInfo::exists(own));

  // Unset, relative or open to others: the own folder, made private.
  for (const QString& runtimeDir : {QString(), QStringLiteral("relative/run")}) {
    EXPECT_EQ(SingleInstance::socketFolder(runtimeDir, temp.path()), own);
  }
  ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0750), 0);
  EXPECT_EQ(SingleInstance::socketFolder(runtime.path(), temp.path()), own);
  struct stat info{};
  ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
}

TEST(SocketFolder, RefusesAnOwnFolderThatIsNotPrivate) {
  struct Case {
    const char* name;
    std::function<void(const QByteArray& own, const QByteArray& elsewhere)> make;
  };
  const std::vector<Case> cases{
      {"readable by others", [](const QByteArray& own, const QByteArray&) { ::mkdir(own.constData(), 0755); }},
      {"a link to a private folder",
       [](const QByteArray& own, const QByteArray& elsewhere) {
         ::mkdir(elsewhere.constData(), 0700);
         ASSERT_EQ(::symlink(elsewhere.constData(), own.constData()), 0);
       }},
      {"a file",
       [](const QByteArray& own, const QByteArray&) {
         QFile file(QFile::decodeName(own));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
       }},
      {"another user's",
       [](const QByteArray& own, const QByteArray&) {
         ::mkdir(own.constData(), 0700);
         ASSERT_EQ(::chown(own.constData(), otherUser, otherUser), 0);
       }},
  };
  for (const Case& c : cases) {
    if (std::string_view(c.name) == "another user's" && geteuid() != 0) continue;  // only root can give it away
    QTemporaryDir temp;
    const QString own = temp.path() + QStringLiteral("/quillfen-") + QString::number(geteuid());
    c.make(QFile::encodeName(own), QFile::encodeName(temp.path() + QStringLiteral("/elsewhere")));
    EXPECT_EQ(SingleInstance::socketFolder(QString(), temp.path()), std::nullopt) << c.name;
  }
}

// --- A server in front of the window --------------------------------------------

class HandOverToWindow : public fixture::WindowTest {
protected:
  HandOverToWindow()
      : server_([this](const Files& files) {
          ++messages_;
          QuillfenApp::receive(workbench_, *window_, files);
        }) {}

  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    show();
  }

  QString folder() const { return runtime_.path(); }
  QString socket() const { return SingleInstance::socketPath(folder()); }

  void listen() { ASSERT_EQ(SingleInstance::start(folder(), {}, server_), SingleInstance::Start::listening); }

  /// Hands files over from another thread, as a later start would, while this
  /// thread runs the window's event loop.
  SingleInstance::HandOver handOver(const Files& files) {
    auto answer = std::async(std::launch::async, [socket = socket(), files] {
      return SingleInstance::handOver(socket, files, 5s);
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10000));
    return answer.get();
  }

  Files twoFiles() {
    return {file(QStringLiteral("a.835"), fixture::firstFile()).toStdString(),
            file(QStringLiteral("b.835"), fixture::secondFile()).toStdString()};
  }

  QTemporaryDir runtime_;
  int messages_ = 0;
  SingleInstance::Server server_;
};

TEST_F(HandOverToWindow, FilesFromALaterStartAreOneBatchInTheWindow) {
  listen();
  struct stat info{};
  ASSERT_EQ(::stat(QFile::encodeName(socket()).constData(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "reachable by its owner only";

  EXPECT_EQ(handOver(twoFiles()), SingleInstance::HandOver::handed);
  finishIntake();
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
  EXPECT_EQ(table()->model()->rowCount(), 5);
  EXPECT_TRUE(held_.empty());

  // No files: the window is only raised.
  EXPECT_EQ(handOver({}), SingleInstance::HandOver::handed);
  EXPECT_EQ(messages_, 2);
  EXPECT_TRUE(held_.empty());
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
}

TEST_F(HandOverToWindow, FilesHandedDuringAnIntakeWaitForIt) {
  listen();
  load({file(QStringLiteral("first.835"), fixture::firstFile())});
  workbench_.importFiles({file(QStringLiteral("again.835"), fixture::firstFile()).toStdString()});
  ASSERT_TRUE(workbench_.reading());

  EXPECT_EQ(handOver(twoFiles()), SingleInstance::HandOver::handed);
  EXPECT_EQ(held_.size(), 1u) << "the handed files wait";
  finishIntake();
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
  ASSERT_EQ(held_.size(), 1u) << "and are read when the intake ends";
  finishIntake();
  EXPECT_EQ(workbench_.status(), "4 file(s) loaded");
  EXPECT_FALSE(workbench_.reading());
}

TEST_F(HandOverToWindow, HostilePeersAreDroppedAndTheWindowKeepsWorking) {
  listen();
  struct Peer {
    const char* name;
    QByteArray bytes;
    bool closes;   // the peer hangs up itself
    bool invalid;  // dropped on what it sent, long before any timeout
  };
  const QByteArray half = SingleInstance::encode(twoFiles()).chopped(9);
  const std::vector<Peer> peers{
      {"garbage", QByteArray("\x16\x03\x01 hello, anyone there?"), false, true},
      {"an enormous message", header(0x7fffffffu) + QByteArray(4096, 'x'), false, true},
      {"a relative path", header(6) + QByteArray("a.835\0", 6), false, true},
      {"half a message, then silence", half, false, false},
      {"nothing at all", QByteArray(), false, false},
      {"half a message, then gone", half, true, false},
      {"connects and goes", QByteArray(), true, false},
  };
  for (const Peer& peer : peers) {
    // A silent peer is dropped when its time is up; a bad one at once.
    server_.setTimeout(peer.invalid ? 1h : 300ms);
    QLocalSocket socket;
    socket.connectToServer(this->socket());
    ASSERT_TRUE(socket.waitForConnected(2000)) << peer.name;
    if (!peer.bytes.isEmpty()) socket.write(peer.bytes);
    socket.flush();
    if (peer.closes) socket.disconnectFromServer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000))
        << peer.name << " was not dropped";
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_.peerCount() == 0; }, 2000)) << peer.name;
    EXPECT_EQ(socket.bytesAvailable(), 0) << peer.name << " was answered";
  }
  EXPECT_EQ(messages_, 0);
  EXPECT_TRUE(held_.empty());
  EXPECT_TRUE(server_.isListening());

  // The next start is served as usual.
  server_.setTimeout(SingleInstance::defaultTimeout);
  EXPECT_EQ(handOver(twoFiles()), SingleInstance::HandOver::handed);
  finishIntake();
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
}

TEST_F(HandOverToWindow, AStaleSocketIsReplacedAndALaterStartDefersToTheWindow) {
  // A socket file nobody listens at, as a crashed window leaves it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(stale, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray path = QFile::encodeName(socket());
  ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_EQ(SingleInstance::handOver(socket(), {}, 1s), SingleInstance::HandOver::nobody);

  listen();
  EXPECT_EQ(handOver(twoFiles()), SingleInstance::HandOver::handed);

  // A second start finds this window and does not listen itself.
  auto started = std::async(std::launch::async, [folder = folder()] {
    SingleInstance::Server second([](const Files&) { ADD_FAILURE() << "the second start was handed files"; });
    const SingleInstance::Start start = SingleInstance::start(folder, {}, second);
    return std::pair(start, second.isListening());
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return started.wait_for(0s) == std::future_status::ready; }, 10000));
  EXPECT_EQ(started.get(), std::pair(SingleInstance::Start::handed, false));
  EXPECT_EQ(messages_, 2);
}

TEST_F(HandOverToWindow, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  listen();
  const QByteArray path = QFile::encodeName(socket());
  const QByteArray message = SingleInstance::encode(twoFiles());

  // 0: handed over; 10: could not connect; 20: connected but not answered.
  auto connectAsOtherUser = [&]() -> int {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) ::_exit(2);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::copy(path.begin(), path.end(), address.sun_path);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(10);
      // A write to a closed socket must not kill the child with SIGPIPE.
      if (::send(fd, message.constData(), static_cast<std::size_t>(message.size()), MSG_NOSIGNAL) != message.size()) {
        ::_exit(20);
      }
      pollfd readable{fd, POLLIN, 0};
      char answer = 0;
      if (::poll(&readable, 1, 3000) == 1 && ::read(fd, &answer, 1) == 1 && answer == 'K') ::_exit(0);
      ::_exit(20);
    }
    int status = -1;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10000));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };

  EXPECT_EQ(connectAsOtherUser(), 10) << "the folder and the socket keep others out";
  // Were the folder and the socket open to all, the server still checks who connects.
  ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(path.constData(), 0777), 0);
  EXPECT_EQ(connectAsOtherUser(), 20);
  EXPECT_EQ(messages_, 0);
  EXPECT_TRUE(held_.empty());

  EXPECT_EQ(handOver(twoFiles()), SingleInstance::HandOver::handed) << "its owner still gets through";
}

}  // namespace
