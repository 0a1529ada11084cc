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
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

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
using SingleInstance::Receiver;
using State = SingleInstance::Receiver::State;

constexpr uid_t otherUser = 65534;

/// A message header: the magic, the kind ('.' last, '+' more follows) and the length.
std::string header(std::uint32_t length, char kind = '.', std::string_view magic = "QFHO") {
  std::string bytes(magic);
  bytes += kind;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((length >> shift) & 0xFF);
  return bytes;
}

std::string encoded(const Files& files, std::uint32_t payloadLimit = SingleInstance::maximumPayload) {
  const std::optional<std::string> message = SingleInstance::encode(files, payloadLimit);
  EXPECT_TRUE(message.has_value());
  return message.value_or(std::string());
}

// --- The message -------------------------------------------------------------

TEST(HandOverMessage, ReadsWhatIsWrittenInOneGoOrByteByByteOnlyOnceAcknowledged) {
  const std::vector<Files> lists{
      {},
      {"/home/a b/claims.835"},
      {"/x/1.835", "/x/two\nlines.EDI", std::filesystem::path(std::string("/x/caf\xe9.txt"))},  // not UTF-8
  };
  // The smaller limits cut the list into several messages, inside paths too.
  for (const std::uint32_t limit : {SingleInstance::maximumPayload, 5u, 1u}) {
    for (const Files& files : lists) {
      const std::string message = encoded(files, limit);
      Receiver whole;
      EXPECT_EQ(whole.feed(message), State::answering);
      EXPECT_TRUE(whole.files().empty()) << "nothing is opened before the reply";
      EXPECT_EQ(whole.feed(std::string(1, SingleInstance::acknowledgement)), State::accepted);
      EXPECT_EQ(whole.files(), files);
      EXPECT_EQ(whole.close(), State::accepted);
      EXPECT_EQ(whole.files(), files);

      Receiver bytewise;
      for (std::size_t i = 0; i + 1 < message.size(); ++i) {
        ASSERT_EQ(bytewise.feed(message.substr(i, 1)), State::reading) << i;
      }
      EXPECT_EQ(bytewise.feed(message.substr(message.size() - 1)), State::answering);
      EXPECT_EQ(bytewise.feed("A and whatever follows"), State::accepted);
      EXPECT_EQ(bytewise.files(), files);
    }
  }
}

TEST(HandOverMessage, AListAtTheLimitGoesAndOneByteMoreDoesNot) {
  // 4,096 paths of 4,096 bytes with their NULs: exactly the largest list.
  const std::size_t count = SingleInstance::maximumList / 4096;
  Files files(count, std::filesystem::path("/" + std::string(4094, 'p')));
  const std::string message = encoded(files);
  EXPECT_EQ(message.size(), SingleInstance::maximumList + 16 * 9) << "sixteen full messages";
  Receiver receiver;
  EXPECT_EQ(receiver.feed(message), State::answering);
  EXPECT_EQ(receiver.feed("A"), State::accepted);
  EXPECT_EQ(receiver.files().size(), count);

  files.back() = std::filesystem::path("/" + std::string(4095, 'p'));
  EXPECT_EQ(SingleInstance::encode(files), std::nullopt);

  // The receiver counts too: a seventeenth message is one too many.
  Receiver counting;
  std::string longer = message.substr(0, message.size() - (SingleInstance::maximumPayload + 9));
  longer += header(SingleInstance::maximumPayload, '+') + message.substr(message.size() - SingleInstance::maximumPayload);
  EXPECT_EQ(counting.feed(longer), State::reading);
  EXPECT_EQ(counting.feed(header(1)), State::rejected);
}

TEST(HandOverMessage, RejectsWhatIsNotOneWellFormedHandOver) {
  const std::string one("/a.835\0", 7);
  struct Case {
    const char* name;
    std::string bytes;
    State expected;
  };
  const std::vector<Case> cases{
      {"wrong magic at the first byte", "GET / HTTP/1.1\r\n", State::rejected},
      {"wrong magic later", header(0, '.', "QFHX"), State::rejected},
      {"unknown kind", header(7, '?') + one, State::rejected},
      {"length over the limit, before any payload", header(SingleInstance::maximumPayload + 1), State::rejected},
      {"largest length, before any payload", header(0xffffffffu), State::rejected},
      {"an empty message that is not the last", header(0, '+'), State::rejected},
      {"relative path", header(6) + std::string("a.835\0", 6), State::rejected},
      {"empty path", header(1) + std::string(1, '\0'), State::rejected},
      {"path not ended by NUL", header(6) + "/a.835", State::rejected},
      {"path not ended by NUL over two messages", header(3, '+') + "/a." + header(3) + "835", State::rejected},
      {"a reply other than the acknowledgement", header(7) + one + "K", State::rejected},
      {"nothing yet", "", State::reading},
      {"half a header", header(7).substr(0, 5), State::reading},
      {"half a payload", header(7) + one.substr(0, 3), State::reading},
      {"a message that says more follows", header(7, '+') + one, State::reading},
      {"length at the limit waits for its payload", header(SingleInstance::maximumPayload), State::reading},
      {"whole, awaiting the reply", header(7) + one, State::answering},
  };
  for (const Case& c : cases) {
    Receiver receiver;
    EXPECT_EQ(receiver.feed(c.bytes), c.expected) << c.name;
    // However it ends, a hand-over not acknowledged opens nothing.
    EXPECT_EQ(receiver.close(), State::rejected) << c.name;
    EXPECT_TRUE(receiver.files().empty()) << c.name;
    EXPECT_EQ(receiver.feed("A"), State::rejected) << c.name;
  }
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
    const int before = messages_;
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.wait_for(0s) == std::future_status::ready; }, 10000));
    const SingleInstance::HandOver result = answer.get();
    // Handed means the reply is on its way: the window acts once it reads it.
    if (result == SingleInstance::HandOver::handed) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return messages_ > before; }, 5000));
    }
    return result;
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
    std::string bytes;
    bool closes;   // the peer hangs up itself
    bool invalid;  // dropped on what it sent, long before any timeout
  };
  const std::string whole = encoded(twoFiles());
  const std::string half = whole.substr(0, whole.size() - 9);
  const std::vector<Peer> peers{
      {"garbage", "\x16\x03\x01 hello, anyone there?", false, true},
      {"an enormous message", header(0x7fffffffu) + std::string(4096, 'x'), false, true},
      {"a relative path", header(6) + std::string("a.835\0", 6), false, true},
      {"half a message, then silence", half, false, false},
      {"nothing at all", "", false, false},
      {"half a message, then gone", half, true, false},
      {"connects and goes", "", true, false},
      // Answered, but gone before it replied: as a later start that gave up.
      {"a whole list, then gone", whole, true, false},
  };
  for (const Peer& peer : peers) {
    // A silent peer is dropped when its time is up; a bad one at once.
    server_.setTimeout(peer.invalid ? 1h : 300ms);
    QLocalSocket socket;
    socket.connectToServer(this->socket());
    ASSERT_TRUE(socket.waitForConnected(2000)) << peer.name;
    if (!peer.bytes.empty()) socket.write(peer.bytes.data(), static_cast<qint64>(peer.bytes.size()));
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

TEST_F(HandOverToWindow, AWindowThatAnswersTooLateOpensNothing) {
  listen();
  // The later start gives up while the window's thread, this one, is busy.
  auto late = std::async(std::launch::async, [socket = socket(), files = twoFiles()] {
    return SingleInstance::handOver(socket, files, 300ms);
  });
  ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(late.get(), SingleInstance::HandOver::failed);

  // The window resumes and finds the list left in the socket: it answers,
  // gets no reply, and opens nothing.
  QTest::qWait(200);
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_.peerCount() == 0; }, 5000));
  EXPECT_EQ(messages_, 0);
  EXPECT_TRUE(held_.empty());

  // Busy for less than the later start waits: the files are handed over.
  auto inTime = std::async(std::launch::async, [socket = socket(), files = twoFiles()] {
    return SingleInstance::handOver(socket, files, 5s);
  });
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(QTest::qWaitFor([&] { return inTime.wait_for(0s) == std::future_status::ready; }, 10000));
  EXPECT_EQ(inTime.get(), SingleInstance::HandOver::handed);
  EXPECT_TRUE(QTest::qWaitFor([&] { return messages_ == 1; }, 5000));
  finishIntake();
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded");
}

TEST_F(HandOverToWindow, TwentyThousandFilesAreOneBatch) {
  listen();
  // A long spelling of one file, so that the list needs several messages.
  const QString a = file(QStringLiteral("a.835"), fixture::firstFile());
  const QString detour = QFileInfo(a).path() + u'/' + QString(80, u'd');
  ASSERT_TRUE(QDir().mkpath(detour));
  const Files files(20000, std::filesystem::path((detour + QStringLiteral("/../a.835")).toStdString()));
  ASSERT_GT(encoded(files).size(), 2 * std::size_t{SingleInstance::maximumPayload});

  EXPECT_EQ(handOver(files), SingleInstance::HandOver::handed);
  EXPECT_EQ(messages_, 1);
  ASSERT_EQ(held_.size(), 1u);
  finishIntake();
  EXPECT_EQ(workbench_.status(), "20000 file(s) loaded");
  EXPECT_TRUE(held_.empty());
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return messages_ == 2; }, 5000));
}

TEST_F(HandOverToWindow, AnotherUsersConnectionIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  listen();
  const QByteArray path = QFile::encodeName(socket());
  const std::string message = encoded(twoFiles());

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
      if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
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
