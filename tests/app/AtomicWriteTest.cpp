/*
 * Checks atomic file writing against a real folder: content, permissions, links, failures and
 * signals. Most tests make one write and then compare both the target and the folder's full list
 * of names, so a temporary left behind fails a test as surely as wrong bytes do. Whatever could
 * end the process or changes how it takes signals for good runs through inChild, where the child's
 * exit status carries the verdict back. FileSizeLimit makes a write fail inside the test process
 * itself and puts the limit back when its scope ends.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>  // setrlimit
#include <sys/stat.h>      // stat, umask, mkfifo
#include <sys/wait.h>      // waitpid
#include <unistd.h>        // fork, _exit, pause

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AtomicWrite.h"
#include "tests/app/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Follows a symbolic link to the file it names. The mask drops the file type and the set-id and
// sticky bits; when stat fails, the zeroed struct makes the result 0.
unsigned permissions(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 0777;
}

class AtomicWrite : public ::testing::Test {
protected:
  // Each test gets a fixture object of its own, so the lists of names start from an empty folder.
  TempDir dir;
};

TEST_F(AtomicWrite, CreatesANewFileWithDefaultPermissions) {
  // The mask can be read only by setting another, so it is set to 0 and put back at once, before a
  // file is made.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const fs::path target = dir.path() / "report.csv";
  // The length is given because the text holds a NUL: without it the string would end after "a".
  ASSERT_TRUE(writeFileAtomically(target, std::string("a\0b\r\n", 5)));
  EXPECT_EQ(readWhole(target), std::string("a\0b\r\n", 5));
  // With a mask of 022 this is 0644, with 077 it is 0600.
  EXPECT_EQ(permissions(target), 0644u & ~static_cast<unsigned>(mask));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, ReplacesAnExistingFileAndKeepsItsPermissions) {
  const fs::path target = dir.write("report.csv", "old contents that are longer");
  // Differs from the 0644 a new file gets under the common mask 022, so a replacement made with
  // default permissions would show.
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(writeFileAtomically(target, "new"));
  EXPECT_EQ(readWhole(target), "new");
  EXPECT_EQ(permissions(target), 0600u);
  // Empty contents are a write like the others: the target ends up empty rather than keeping
  // "new".
  ASSERT_TRUE(writeFileAtomically(target, ""));
  EXPECT_EQ(readWhole(target), "");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, InPiecesReplacesOnlyOnCommit) {
  const fs::path target = dir.write("report.csv", "old");
  {
    // The inner scope ends this object before the checks below it, which look at what its
    // destructor leaves.
    AtomicFile file(target);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.write("half of "));
    EXPECT_EQ(readWhole(target), "old");
    // Abandoned without a commit: the old file stays, the temporary goes.
  }
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});

  AtomicFile file(target);
  ASSERT_TRUE(file.write("new "));
  ASSERT_TRUE(file.write("report"));
  ASSERT_TRUE(file.commit());
  // A committed file takes no more: the write reports failure, and the target must not gain these
  // bytes.
  EXPECT_FALSE(file.write("more"));
  EXPECT_EQ(readWhole(target), "new report");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, WritesThroughASymbolicLink) {
  const fs::path real = dir.write("real.csv", "old");
  fs::create_symlink(real, dir.path() / "link.csv");
  ASSERT_TRUE(writeFileAtomically(dir.path() / "link.csv", "new"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "link.csv")));
  EXPECT_EQ(readWhole(real), "new");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link.csv", "real.csv"}));
}

TEST_F(AtomicWrite, WritesTheFileADanglingLinkNames) {
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink("sub/first.csv", dir.path() / "link.csv");
  fs::create_symlink("second.csv", dir.path() / "sub" / "first.csv");  // a chain, relative to each link
  ASSERT_TRUE(writeFileAtomically(dir.path() / "link.csv", "new"));
  EXPECT_EQ(readWhole(dir.path() / "sub" / "second.csv"), "new");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "sub" / "first.csv")));

  // A link that names itself never resolves. The producer would report success, so the failure can
  // come only from following the path.
  fs::create_symlink("loop.csv", dir.path() / "loop.csv");
  std::error_code reason;
  EXPECT_FALSE(produceFileAtomically(dir.path() / "loop.csv", [](const fs::path&) { return true; }, &reason));
  EXPECT_EQ(reason, std::errc::too_many_symbolic_link_levels);
}

TEST_F(AtomicWrite, ALongNameLeavesRoomForTheTemporary) {
  // 255 bytes is the most a name may have; the temporary's is 22 longer.
  // The cut falls inside a two-byte letter and moves before it.
  const std::string name = std::string(232, 'r') + "\xc3\xa9" + std::string(17, 's') + ".csv";
  ASSERT_EQ(name.size(), 255u);
  AtomicFile file(dir.path() / name);
  ASSERT_TRUE(file.ok()) << file.error().message();
  const std::string temporary = file.temporaryPath().filename().string();
  // The temporary adds 1 + 5 + 16 = 22 bytes, which leaves 255 - 22 = 233 for the name. Byte 233
  // is the first half of the letter, so 232 are kept and the whole comes to 254. The last 16
  // characters vary and are taken from the name itself.
  EXPECT_EQ(temporary, "." + std::string(232, 'r') + ".tmp-" + temporary.substr(temporary.size() - 16));
  ASSERT_TRUE(file.write("x") && file.commit());
  EXPECT_EQ(dir.names(), std::vector<std::string>{name});
}

TEST_F(AtomicWrite, FailsIntoAMissingFolder) {
  AtomicFile file(dir.path() / "missing" / "report.csv");
  EXPECT_FALSE(file.ok());
  EXPECT_EQ(file.error(), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(writeFileAtomically(dir.path() / "missing" / "report.csv", "x"));
  EXPECT_TRUE(dir.names().empty());
}

TEST_F(AtomicWrite, FailsOntoAFolderAndLeavesItAlone) {
  fs::create_directory(dir.path() / "report.csv");
  std::error_code reason;
  EXPECT_FALSE(produceFileAtomically(dir.path() / "report.csv", [](const fs::path&) { return true; }, &reason));
  EXPECT_EQ(reason, std::errc::is_a_directory);
  EXPECT_FALSE(writeFileAtomically(dir.path() / "report.csv", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "report.csv"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "report.csv"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
  // Joining an empty name leaves a path that ends in a separator and has no file name.
  EXPECT_FALSE(writeFileAtomically(dir.path() / "", "x"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

/// Caps the size of files this process may write, for one test.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) {
    // Ignored before the limit is lowered, so that no write in between can end the process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // so write() fails with EFBIG instead
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // The copy keeps the hard limit. Only the soft one is lowered, which a process without
    // privileges may raise again.
    struct rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Undoes the constructor in reverse: the limit goes first, while the signal is still ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

private:
  struct rlimit previous_ {};
  void (*previousHandler_)(int) = nullptr;
};

TEST_F(AtomicWrite, FailedWriteLeavesTheTargetAndNoTemporary) {
  const fs::path target = dir.write("report.csv", "old");
  {
    // Declared before the file and so destroyed after it: the temporary is cleaned up with the
    // limit still in force.
    const FileSizeLimit limit(1024);
    AtomicFile file(target);
    EXPECT_FALSE(file.write(std::string(4096, 'x')));
    EXPECT_EQ(file.error(), std::errc::file_too_large);
  }
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

/// Runs `body` in a child process and returns how the child ended: its exit
/// status, or -1 when a signal ended it.
int inChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The body reports through _exit codes, since a failed EXPECT in the child would not reach the
    // parent. Leaving by _exit also skips the destructors of the parent's objects, so the child
    // does not remove the test's folder.
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The window's process as it starts, SIGXFSZ at its default: a write past
// the limit fails with its reason instead of ending the process, for a file
// written here and one a library writes by name.
TEST_F(AtomicWrite, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  const fs::path target = dir.write("report.csv", "old");
  const int status = inChild([&] {
    // Set here in case the parent ignores the signal, which a fork would pass on. Were the default
    // action to strike, inChild would return -1.
    std::signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    AtomicFile file(target);
    if (file.write(std::string(4096, 'x')) || file.error() != std::errc::file_too_large) ::_exit(1);
    const bool produced = produceFileAtomically(target, [](const fs::path& temporary) {
      std::FILE* out = std::fopen(temporary.c_str(), "wb");
      const std::string bytes(4096, 'y');
      const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
      // fwrite may only fill the buffer, so the failure can surface as late as fclose. Closing
      // comes before the look at `written`, so a short write still closes the file.
      return out && std::fclose(out) == 0 && written;
    });
    if (produced) ::_exit(2);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(readWhole(target), "old");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
}

TEST_F(AtomicWrite, AFolderThatTakesNoFileSaysWhy) {
  AtomicFile file("/proc/self/status");
  EXPECT_FALSE(file.ok());
  EXPECT_TRUE(file.error() == std::errc::permission_denied || file.error() == std::errc::operation_not_permitted)
      << file.error().message();
}

TEST(OutputKind, StreamsAreToldFromFiles) {
  TempDir dir;
  const fs::path file = dir.write("file.csv", "");
  fs::create_symlink("/dev/null", dir.path() / "null");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    // A path with nothing there counts as a file, and a link as what it leads to.
    fs::path output;
    bool stream;
  };
  const std::vector<Case> cases{
      {file, false},
      {dir.path() / "new.csv", false},
      {"/dev/stdout", true},
      {"/dev/fd/2", true},
      {"/proc/self/fd/2", true},
      {"/dev/null", true},
      {dir.path() / "null", true},
      {dir.path() / "fifo", true},
  };
  for (const Case& c : cases) EXPECT_EQ(isStream(c.output), c.stream) << c.output;
}

TEST(InterruptCleanup, ASignalRemovesTheTemporaryAndEndsWith128PlusItsNumber) {
  TempDir dir;
  const fs::path target = dir.write("report.csv", "old");
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const int status = inChild([&] {
      // Declared before the file, which holds a pointer to it, so that it outlives the file.
      InterruptCleanup cleanup;
      AtomicFile file(target, &cleanup);
      // The write must succeed first, so that the signal arrives with a write under way; pause
      // then keeps the child from ending with 0 by itself. SIGINT, number 2, should give 130.
      if (!file.write("half")) ::_exit(1);
      ::kill(::getpid(), signal);
      ::pause();
    });
    EXPECT_EQ(status, 128 + signal);
    EXPECT_EQ(readWhole(target), "old");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});
  }

  // Once renamed, the file stays; with no write under way, the signal only ends the process.
  const int status = inChild([&] {
    InterruptCleanup cleanup;
    AtomicFile file(target, &cleanup);
    if (!file.write("new") || !file.commit()) ::_exit(1);
    ::kill(::getpid(), SIGTERM);
    ::pause();
  });
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_EQ(readWhole(target), "new");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"report.csv"});

  // A signal ignored when it is made stays ignored.
  EXPECT_EQ(inChild([&] {
              // Must come before the cleanup object is made, as that is the state it has to
              // respect. Being in a child, it leaves the later tests' signals alone.
              std::signal(SIGHUP, SIG_IGN);
              InterruptCleanup cleanup;
              AtomicFile file(target, &cleanup);
              ::kill(::getpid(), SIGHUP);
              std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time for the watcher to see it
              if (!file.write("kept") || !file.commit()) ::_exit(1);
            }),
            0);
  EXPECT_EQ(readWhole(target), "kept");

  // Ended without a signal, it leaves the process as it was.
  EXPECT_EQ(inChild([] { const InterruptCleanup cleanup; }), 0);
}

}  // namespace
