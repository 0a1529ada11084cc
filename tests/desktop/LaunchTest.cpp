// The real program, started as a user or a file manager would: files on its
// command line, and later starts that hand theirs to the one window. Each
// start runs offscreen in a runtime folder of its own; the first window
// prints its status lines when asked, which is how the tests see it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <vector>

#include "QuillfenVersion.h"
#include "desktop/DisplayCheck.h"
#include "desktop/QuillfenApp.h"
#include "desktop/SingleInstance.h"
#include "tests/views/WindowFixture.h"

namespace {

// The first list mixes what must be kept and dropped: "-x" and the empty string vanish, and the
// "--" itself is no file, but what follows it is taken literally, so "-d.835" and even the second
// "--review-sample" become paths.
TEST(LaunchFiles, FilesAreTheArgumentsThatAreNoOptionsMadeAbsolute) {
  const std::vector<std::string> arguments{
      "a.835", "--review-sample", "-x", "/data/b.EDI", "", "sub/../c.txt", "--", "-d.835", "--review-sample"};
  // Paths compare by their text, so "/home/user/sub/../c.txt" also pins that joining with the
  // working folder does not tidy away the "..".
  EXPECT_EQ(QuillfenApp::launchFiles(arguments, "/home/user"),
            (std::vector<std::filesystem::path>{"/home/user/a.835", "/data/b.EDI", "/home/user/sub/../c.txt",
                                                "/home/user/-d.835", "/home/user/--review-sample"}));
  // Here "-platform" comes last with no value after it, which must give an empty list too.
  EXPECT_TRUE(QuillfenApp::launchFiles({"--review-sample", "-platform"}, "/home/user").empty());
  // Files are read before the application takes its own options out: their values are no files.
  EXPECT_EQ(QuillfenApp::launchFiles({"-platform", "offscreen", "a.835", "--style", "fusion", "-style=fusion",
                                      "-reverse", "b.835", "--", "-display", "c.835"},
                                     "/w"),
            (std::vector<std::filesystem::path>{"/w/a.835", "/w/b.835", "/w/-display", "/w/c.835"}));
}

// The environment and the check for a socket file are passed in as functions, so these cases need
// no display and do not depend on the session that runs them.
TEST(DisplayCheck, APlatformIsReachableWhenItsDisplayServerIs) {
  using Variables = std::map<std::string, std::string>;
  // A variable missing from the map reads as nullopt, which is different from one set to an empty
  // string; the DISPLAY cases below rely on that difference.
  auto platforms = [](std::vector<std::string> arguments, Variables variables) {
    return DisplayCheck::platforms(arguments, [&](const char* name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional(found->second);
    });
  };
  using Names = std::vector<std::string>;
  // The command line wins over QT_QPA_PLATFORM.
  EXPECT_EQ(platforms({"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}), Names{"offscreen"});
  // The variable may hold several platforms in order of preference; "wayland:option;xcb" is split
  // at the semicolon and loses what follows the colon.
  EXPECT_EQ(platforms({"a.835"}, {{"QT_QPA_PLATFORM", "wayland:option;xcb"}}), (Names{"wayland", "xcb"}));
  // After "--" the words are files, so "-platform" chooses nothing and the default order applies,
  // xcb first; the session type in the next case turns that order round.
  EXPECT_EQ(platforms({"--", "-platform", "offscreen"}, {}), (Names{"xcb", "wayland"}));
  EXPECT_EQ(platforms({}, {{"XDG_SESSION_TYPE", "wayland"}}), (Names{"wayland", "xcb"}));

  // One reachable platform in the list is enough, as with xcb and wayland when only
  // WAYLAND_DISPLAY is set. An empty DISPLAY counts as none, offscreen needs no server, and an
  // empty list is unavailable even with a DISPLAY.
  const struct {
    Names platforms;
    Variables variables;
    bool available;
  } cases[] = {
      {{"xcb"}, {{"DISPLAY", ":0"}}, true},
      {{"xcb"}, {{"DISPLAY", ""}}, false},
      {{"xcb", "wayland"}, {}, false},
      {{"xcb", "wayland"}, {{"WAYLAND_DISPLAY", "wayland-1"}}, true},
      {{"wayland"}, {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, true},  // its default socket is there
      {{"wayland"}, {{"XDG_RUNTIME_DIR", "/run/user/1001"}}, false},
      {{"offscreen"}, {}, true},
      {{}, {{"DISPLAY", ":0"}}, false},
  };
  for (const auto& c : cases) {
    const bool available = DisplayCheck::available(
        c.platforms,
        [&](const char* name) -> std::optional<std::string> {
          const auto found = c.variables.find(name);
          return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        },
        [](const std::string& path) { return path == "/run/user/1000/wayland-0"; });
    EXPECT_EQ(available, c.available) << ::testing::PrintToString(c.platforms) << ::testing::PrintToString(c.variables);
  }
}

// The starts of one test share a runtime folder, so they find each other's socket, yet stay apart
// from other tests and from a window the user has open.
class RealProgram : public ::testing::Test {
protected:
  // The body runs before the members are destroyed, so the processes are stopped while their
  // folders still exist.
  ~RealProgram() override {
    // Every start ends with the test, whatever happened in it.
    for (const auto& process : processes_) {
      if (process->state() == QProcess::NotRunning) continue;
      process->kill();
      process->waitForFinished(5000);
    }
  }

  // A fatal failure here keeps the test body from running without its folders.
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    ASSERT_TRUE(files_.isValid());
    file(QStringLiteral("a.835"), fixture::firstFile());
    file(QStringLiteral("b.835"), fixture::secondFile());
  }

  // This folder is also the working directory of the starts, so tests can pass bare names such as
  // "a.835".
  void file(const QString& name, std::string_view bytes) { x12::writeFile(files_, name, bytes); }

  // The reference stays valid when later starts are added: the vector may move its pointers, but
  // not the processes they own.
  QProcess& start(const QStringList& arguments, bool display = true) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    if (display) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
      // A session without one: no X11 display and no Wayland socket.
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
      // Both are inherited from the session running the tests, so they have to be taken out. The
      // fresh runtime folder has no default Wayland socket either.
      environment.remove(QStringLiteral("DISPLAY"));
      environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    environment.insert(QStringLiteral("QUILLFEN_PRINT_STATUS"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(files_.path());
    // Status lines are compared exactly, so error output must not mix with them.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QStringLiteral(QUILLFEN_BINARY_DIR "/bin/quillfen"), arguments);
    EXPECT_TRUE(process->waitForStarted(5000));
    processes_.push_back(std::move(process));
    return *processes_.back();
  }

  /// Starts the window and waits until it listens for later starts.
  QProcess& startWindow(const QStringList& arguments = {}) {
    QProcess& window = start(arguments);
    // The socket file is the sign that the window listens. One left by a killed window would end
    // this wait at once, so a test that leaves such a file must use start() for the next window.
    EXPECT_TRUE(QTest::qWaitFor([this] { return QFileInfo::exists(socket()); }, 15000)) << "no socket";
    return window;
  }

  /// Runs a later start to its end and returns its exit code.
  int runToEnd(const QStringList& arguments, bool display = true) {
    QProcess& later = start(arguments, display);
    // Events keep running meanwhile, so the window's output is collected.
    EXPECT_TRUE(QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, 15000));
    // A crash gives -1, which matches neither of the exit codes 0 and 1 that the tests expect.
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
  }

  /// Waits until `window` has printed these status lines since the last call.
  void expectStatus(QProcess& window, const QStringList& expected) {
    // Reading empties the process's own buffer, so the bytes are gathered in output_ and decoded
    // afresh on each poll; a line or a UTF-8 character split between two reads is whole again at
    // the next.
    auto lines = [&] { return QString::fromUtf8(output_ += window.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts); };
    // Waiting for at least the expected number, then comparing the whole list, makes surplus lines
    // already printed fail too.
    if (!QTest::qWaitFor([&] { return lines().size() >= expected.size(); }, 15000)) ADD_FAILURE() << "timed out";
    EXPECT_EQ(lines(), expected) << window.readAllStandardError().toStdString();
    // The buffer is shared by all windows of a test, so clearing it lets the next call, perhaps
    // for another window, see new lines only.
    output_.clear();
  }

  QString socket() const { return SingleInstance::socketPath(runtime_.path()); }

  QTemporaryDir runtime_;
  QTemporaryDir files_;
  QByteArray output_;
  // The last entry is the latest start; tests use it to read the output of a start that runToEnd
  // has finished.
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(RealProgram, LaterStartsHandTheirFilesToTheOneWindow) {
  QProcess& window = startWindow();
  EXPECT_EQ(runToEnd({QStringLiteral("a.835"), QStringLiteral("b.835")}), 0);
  expectStatus(window, {QStringLiteral("2 file(s) loaded")});

  // A missing file is the usual message; no files only raise the window.
  EXPECT_EQ(runToEnd({QStringLiteral("missing.835")}), 0);
  // The later start has still exited with 0, since the failure is shown by the window. The files
  // loaded before stay counted, while "File 1" is the place in the batch just handed over.
  expectStatus(window,
               {QString::fromUtf8("2 file(s) loaded \u00B7 1 failed. File 1 (missing.835): the file could not be read.")});
  // This start must print no status line, or the exact comparison after the next one would find
  // two.
  EXPECT_EQ(runToEnd({}), 0);
  EXPECT_EQ(runToEnd({QStringLiteral("--review-sample"), files_.filePath(QStringLiteral("a.835"))}), 0);
  // The count goes from 2 to 3: a.835 is added again although already loaded, and
  // "--review-sample" from a later start adds nothing.
  expectStatus(window, {QStringLiteral("3 file(s) loaded")});
  EXPECT_EQ(window.state(), QProcess::Running);

  // A window that crashed leaves its socket; the next start replaces it.
  window.kill();
  ASSERT_TRUE(window.waitForFinished(5000));
  // Without the leftover socket the replacement below would not be put to the test.
  ASSERT_TRUE(QFileInfo::exists(socket()));
  QProcess& next = start({QStringLiteral("b.835")});
  // The count begins at 1 again, which shows a new window opened the file itself; the handover
  // after it shows that the new window listens.
  expectStatus(next, {QStringLiteral("1 file(s) loaded")});
  EXPECT_EQ(runToEnd({QStringLiteral("a.835")}), 0);
  expectStatus(next, {QStringLiteral("2 file(s) loaded")});
}

TEST_F(RealProgram, HelpAndVersionPrintWithoutAWindow) {
  struct Case {
    QStringList arguments;
    QByteArray printed;
  };
  const QByteArray usage = QuillfenApp::usage();
  // The third case has a file and both options: help wins over version, and the file is ignored.
  const Case cases[] = {
      {{QStringLiteral("--help")}, usage},
      {{QStringLiteral("-h")}, usage},
      {{QStringLiteral("a.835"), QStringLiteral("--help"), QStringLiteral("--version")}, usage},
      {{QStringLiteral("--version")}, QByteArray("quillfen " QUILLFEN_VERSION "\n")},
  };
  // The cases compare the program's output with usage() itself, so this line is what pins its
  // wording.
  ASSERT_TRUE(usage.startsWith("Usage: quillfen [--review-sample] [FILE...]\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform that does not exist: making the application would end the program.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(files_.path());
    program.start(QStringLiteral(QUILLFEN_BINARY_DIR "/bin/quillfen"), c.arguments);
    ASSERT_TRUE(program.waitForFinished(15000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput(), c.printed);
    EXPECT_EQ(program.readAllStandardError(), QByteArray());
    EXPECT_FALSE(QFileInfo::exists(socket())) << "a window was started";
  }
}

// Files handed over while a dialog of the window is open wait until it has
// closed, then come in the order they were handed over.
class HandOverDuringADialog : public fixture::WindowTest {};

TEST_F(HandOverDuringADialog, WaitsForTheDialogThenOpensEachBatchInTurn) {
  show();
  const std::vector<std::filesystem::path> first{file(QStringLiteral("a.835"), fixture::firstFile()).toStdString()};
  const std::vector<std::filesystem::path> second{file(QStringLiteral("b.835"), fixture::secondFile()).toStdString(),
                                                  "/missing/c.835"};
  QDialog dialog(window_.get());
  // An application-modal dialog shown with show() becomes the active modal widget without
  // blocking, so the test can go on while it is open.
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

  QuillfenApp::receive(workbench_, *window_, first);
  QuillfenApp::receive(workbench_, *window_, second);
  // That nothing happens cannot be waited for, so events run for a short while to give a wrongly
  // started intake its chance.
  QTest::qWait(50);
  EXPECT_TRUE(held_.empty()) << "an intake started under the dialog";
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), &dialog);

  dialog.reject();
  // The waiting batch starts from the event loop after the dialog closes, not inside reject().
  ASSERT_TRUE(QTest::qWaitFor([this] { return !held_.empty(); }));
  finishIntake();
  EXPECT_EQ(workbench_.status(), "1 file(s) loaded");
  // Exactly one intake is held: the second batch begins once the first has finished, and the two
  // are not merged.
  ASSERT_EQ(held_.size(), 1u) << "the second batch follows the first";
  finishIntake();
  // The total covers both batches, a.835 and b.835, but the failed file is numbered within its
  // own: c.835 is File 2, not File 3.
  EXPECT_EQ(workbench_.status(), "2 file(s) loaded \u00B7 1 failed. File 2 (c.835): the file could not be read.");
  EXPECT_EQ(workbench_.statusDetails(),
            "2 file(s) loaded \u00B7 1 failed\nFile 2 (c.835): the file could not be read.");
}

TEST_F(RealProgram, WithoutADisplayFilesGoToTheRunningWindowElseItSaysSo) {
  QProcess& window = startWindow();
  EXPECT_EQ(runToEnd({QStringLiteral("a.835")}, false), 0);
  expectStatus(window, {QStringLiteral("1 file(s) loaded")});
  // The last process is the later start, not the window; having handed its file over, it must not
  // complain about the display.
  EXPECT_EQ(processes_.back()->readAllStandardError(), QByteArray());
  window.terminate();
  ASSERT_TRUE(window.waitForFinished(5000));

  // With no window left to take them, a start with files and one without must end alike.
  for (const QStringList& arguments : {QStringList{QStringLiteral("a.835")}, QStringList{}}) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    EXPECT_EQ(runToEnd(arguments, false), 1);
    QProcess& alone = *processes_.back();
    EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit) << "it must not abort";
    EXPECT_EQ(alone.readAllStandardError(), QByteArray("quillfen: no display to open a window on.\n"));
    EXPECT_EQ(alone.readAllStandardOutput(), QByteArray());
  }
  // It left the socket to the next window.
  QProcess& next = startWindow({QStringLiteral("b.835")});
  expectStatus(next, {QStringLiteral("1 file(s) loaded")});
}

TEST_F(RealProgram, ReviewSampleLoadsTheSampleThenTheFiles) {
  QProcess& window = startWindow({QStringLiteral("--review-sample"), QStringLiteral("b.835")});
  // Two status lines, 1 and then 2, show that the sample and the named file come in as separate
  // batches in that order.
  expectStatus(window, {QStringLiteral("1 file(s) loaded"), QStringLiteral("2 file(s) loaded")});
}

}  // namespace
