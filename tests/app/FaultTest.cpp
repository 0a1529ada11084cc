// Intake and export against hostile files and failing writes: things that are
// not regular files, a huge sparse file, a file that changes between the size
// check and the read, and writes that fail part way. Every check runs against
// real files in a fresh folder; whatever could block or exhaust memory runs
// under a timeout or in a child process, so a fault fails the test instead of
// hanging or killing the run.

#include <gtest/gtest.h>

#include <fcntl.h>          // open, O_*
#include <poll.h>           // poll
#include <sys/fanotify.h>   // fanotify_init, fanotify_mark
#include <sys/resource.h>   // getrusage, setrlimit
#include <sys/socket.h>     // socket, bind
#include <sys/stat.h>       // mkfifo, chmod
#include <sys/un.h>         // sockaddr_un
#include <sys/wait.h>       // waitpid
#include <unistd.h>         // fork, pipe, ftruncate

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/AtomicWrite.h"
#include "app/Intake.h"
#include "app/Workbench.h"
#include "report/ERAReport.h"
#include "tests/app/TempDir.h"
#include "tests/app/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* tooLargeMessage = "File 1: An 835 file must be smaller than 32 MiB.";
constexpr const char* noTransactionMessage = "File 1: No complete X12 835 transaction was found.";
// A failed export says why after the colon, in the system's words.
const std::string exportFailed = "The report could not be exported: ";
std::string failedBecause(std::errc reason) {
  return exportFailed + std::make_error_code(reason).message() + ".";
}

/// One 835 transaction set without envelopes.
std::string transaction(const std::string& trace) {
  return "ST*835*0001~BPR*I*100.00*C*ACH*CCP~TRN*1*" + trace +
         "*1512345678~N1*PR*EXAMPLE PAYER~CLP*PCN-" + trace + "*1*150.00*100.00*50.00*12~SE*6*0001~";
}

/// `text` padded with blanks and line breaks to exactly `size` bytes.
std::string paddedTo(const std::string& text, std::size_t size) {
  std::string padded = text;
  static constexpr std::string_view filler = "  \r\n \t\n";
  while (padded.size() < size) padded.push_back(filler[padded.size() % filler.size()]);
  return padded;
}

std::vector<std::string> traces(const IntakeResult& result) {
  std::vector<std::string> list;
  for (const Remittance& r : result.transactions) list.push_back(r.trace.str());
  return list;
}

/// Runs readFiles on a worker. When it has not returned in time, `unblock`
/// gets it going again and the test fails instead of hanging.
std::optional<IntakeResult> readWithin(std::vector<fs::path> locations, std::chrono::seconds limit,
                                       const std::function<void()>& unblock) {
  std::future<IntakeResult> worker =
      std::async(std::launch::async, [locations = std::move(locations)] { return readFiles(locations, 0); });
  if (worker.wait_for(limit) == std::future_status::ready) return worker.get();
  ADD_FAILURE() << "readFiles did not return within " << limit.count() << " s";
  unblock();
  worker.wait();
  return std::nullopt;
}

/// What a forked child reported: its exit status and the text it wrote back.
struct ChildOutcome {
  bool exitedCleanly = false;
  std::string report;
};

/// Runs `body` in a forked child, so that a resource limit, a runaway read or
/// a peak-memory reading stays its own; the text it returns comes back
/// through a pipe.
ChildOutcome inChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    ::close(channel[0]);
    ::alarm(120);  // a child that hangs dies, and the parent sees it
    std::string report;
    try {
      report = body();
    } catch (const std::exception& e) {
      report = std::string("exception: ") + e.what();
    }
    unprivileged::reportAndExit(channel[1], report);
  }
  ::close(channel[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(channel[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    outcome.report.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(channel[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

/// The process's peak resident size; in a forked child it starts from the
/// child's own size at the fork, not from the parent's peak.
long peakKiB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

/// The failures' messages, as the command line's status joins them.
std::vector<std::string> messages(const IntakeResult& result) {
  std::vector<std::string> list;
  for (const FileFailure& failure : result.failures) list.push_back(failure.message());
  return list;
}

/// One line per text.
std::string joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& text : texts) all += text + "\n";
  return all;
}

class Faults : public ::testing::Test {
protected:
  /// A fresh subfolder, so several entries can share one name.
  fs::path folder(const std::string& name) {
    const fs::path path = dir.path() / name;
    fs::create_directory(path);
    return path;
  }

  TempDir dir;
};

// Each of these, read as a file, would block (a FIFO without a writer),
// never end (/dev/zero) or fail oddly (a socket); all are refused before
// they are opened.
TEST_F(Faults, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
  const fs::path fifo = folder("fifo") / "x.835";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  fs::create_symlink("/dev/null", folder("null") / "x.835");
  fs::create_symlink("/dev/zero", folder("zero") / "x.835");
  const fs::path socketPath = folder("socket") / "x.835";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.native().size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);

  const std::vector<fs::path> locations = {fifo, dir.path() / "null" / "x.835", dir.path() / "zero" / "x.835",
                                           socketPath};
  for (std::size_t i = 0; i < locations.size(); ++i) {
    SCOPED_TRACE(locations[i].parent_path().filename().string());
    const std::optional<IntakeResult> result = readWithin({locations[i]}, 5s, [&fifo] {
      // A writer that comes and goes lets a blocked open return.
      const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(messages(*result), std::vector<std::string>{"File 1: select a regular file."});
    EXPECT_TRUE(result->transactions.empty());
  }
  ::close(listener);
}

// A file far over the limit is refused by its size alone. Reading it up to
// the limit would cost 32 MiB; the child that takes it in grows by far less.
TEST_F(Faults, SparseGigabyteIsRefusedBySizeWithoutBeingRead) {
  const fs::path big = dir.path() / "big.835";
  {
    const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0) << std::strerror(errno);
    ::close(fd);
  }
  ASSERT_EQ(fs::file_size(big), std::uintmax_t{1} << 30);

  const ChildOutcome outcome = inChild([&big] {
    const long before = peakKiB();
    const IntakeResult result = readFiles({big}, 0);
    const long growth = peakKiB() - before;
    return joined(messages(result)) + std::to_string(growth);
  });
  ASSERT_TRUE(outcome.exitedCleanly) << outcome.report;
  const std::size_t split = outcome.report.rfind('\n');
  ASSERT_NE(split, std::string::npos) << outcome.report;
  EXPECT_EQ(outcome.report.substr(0, split + 1), std::string(tooLargeMessage) + "\n");
  EXPECT_LT(std::stol(outcome.report.substr(split + 1)), 16 * 1024) << "KiB of peak memory growth";
}

/// Holds every open of one file until the test lets it go, so the file can
/// change after intake checked its size and before it reads. Needs the
/// privilege to watch file access (root in CI); otherwise `watch` gives none.
class OpenGate {
public:
  static std::unique_ptr<OpenGate> watch(const fs::path& file) {
    const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (fd < 0) return nullptr;
    if (::fanotify_mark(fd, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, file.c_str()) != 0) {
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<OpenGate>(new OpenGate(fd));
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  // Closing the group lets any open still held go ahead.
  ~OpenGate() { ::close(fd_); }

  /// Waits for the next open of the file and holds it; false on timeout.
  bool awaitOpen(std::chrono::milliseconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(limit.count())) != 1) return false;
    fanotify_event_metadata event{};
    if (::read(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return false;
    if (event.vers != FANOTIFY_METADATA_VERSION || (event.mask & FAN_OPEN_PERM) == 0) return false;
    held_ = event.fd;
    return true;
  }

  /// Lets the held open go ahead.
  void release() {
    if (held_ < 0) return;
    fanotify_response response{held_, FAN_ALLOW};
    [[maybe_unused]] const ssize_t ignored = ::write(fd_, &response, sizeof response);
    ::close(held_);
    held_ = -1;
  }

private:
  explicit OpenGate(int fd) : fd_(fd) {}
  int fd_;
  int held_ = -1;
};

// The file changes while its open is held: after the size was checked and
// before a byte was read. The read takes what is there then, and never more
// than one byte over the limit, however far the file grew: each case runs in
// a child whose peak memory shows how much was read.
TEST_F(Faults, FileThatChangesAfterTheSizeCheck) {
  {
    const fs::path probe = dir.write("probe.835", "");
    if (!OpenGate::watch(probe)) GTEST_SKIP() << "watching file access needs privileges this run does not have";
  }
  struct Case {
    const char* name;
    std::string before;
    std::function<bool(int fd)> change;  // on a descriptor opened before the gate
    std::string outcome;                 // errors, then the traces read
  };
  const auto append = [](std::string bytes) {
    return [bytes = std::move(bytes)](int fd) {
      return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    };
  };
  const auto growTo = [](off_t size) { return [size](int fd) { return ::ftruncate(fd, size) == 0; }; };
  const std::vector<Case> cases = {
      {"one byte past the limit", paddedTo(transaction("EXACT"), maximumFileSize), append("\n"),
       std::string(tooLargeMessage) + "\n"},
      // Sparse: reading all of it would take a gigabyte of memory.
      {"a gigabyte past the limit", paddedTo(transaction("EXACT"), maximumFileSize), growTo(off_t{1} << 30),
       std::string(tooLargeMessage) + "\n"},
      {"grows below the limit", transaction("FIRST"), append(transaction("SECOND")), "trace FIRST\ntrace SECOND\n"},
      {"shrinks to nothing", transaction("GONE"), growTo(0), std::string(noTransactionMessage) + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder(c.name) / "x.835";
    std::ofstream(file, std::ios::binary) << c.before;

    const ChildOutcome child = inChild([&file, &c]() -> std::string {
      const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (writer < 0) return "cannot open for writing";
      std::unique_ptr<OpenGate> gate = OpenGate::watch(file);
      if (!gate) return "no gate";
      const long before = peakKiB();
      std::future<IntakeResult> worker = std::async(std::launch::async, [&file] { return readFiles({file}, 0); });
      const bool held = gate->awaitOpen(10s);
      const bool changed = held && c.change(writer);
      gate->release();
      ::close(writer);
      if (!held) return "intake never opened the file";
      if (!changed) return "the file could not be changed";
      if (worker.wait_for(10s) != std::future_status::ready) return "readFiles did not return";
      const IntakeResult result = worker.get();
      std::string report = joined(messages(result));
      for (const std::string& trace : traces(result)) report += "trace " + trace + "\n";
      return report + std::to_string(peakKiB() - before);
    });
    ASSERT_TRUE(child.exitedCleanly) << child.report;
    const std::size_t split = child.report.rfind('\n');
    ASSERT_NE(split, std::string::npos) << child.report;
    EXPECT_EQ(child.report.substr(0, split + 1), c.outcome);
    // The limit plus one byte and room to spare, far below the gigabyte.
    EXPECT_LT(std::stol(child.report.substr(split + 1)), 64 * 1024) << "KiB of peak memory growth";
  }
}

TEST_F(Faults, UnreachableOrEmptyTexts) {
  const fs::path plain = dir.write("plain.txt", "not a folder");
  const fs::path bomOnly = dir.write("bom.835", "\xEF\xBB\xBF");
  const fs::path bomAndBlanks = dir.write("bom-blanks.835", "\xEF\xBB\xBF \r\n\t\n");
  const IntakeResult result =
      readFiles({dir.path() / "missing" / "x.835", plain / "x.835", bomOnly, bomAndBlanks}, 0);
  EXPECT_EQ(messages(result), (std::vector<std::string>{"File 1: the file could not be read.",
                                                     "File 2: the file could not be read.",
                                                     "File 3: No complete X12 835 transaction was found.",
                                                     "File 4: No complete X12 835 transaction was found."}));
  EXPECT_EQ(result.fileCount, 0);
}

/// A workbench with one loaded file, the real atomic write, and a save
/// dialog that answers `saveAnswer`.
class ExportFaults : public Faults {
protected:
  ExportFaults() : workbench(services()) {}

  void SetUp() override {
    folder("source");
    std::string text;
    for (int i = 0; i < 200; ++i) text += transaction("T" + std::to_string(i));
    workbench.importFiles({dir.write("source/remit.835", text)});
    ASSERT_EQ(workbench.status(), "1 file(s) loaded");
    target = folder("target");
  }

  WorkbenchServices services() {
    WorkbenchServices s;  // no executor: the intake runs at once
    s.chooseSaveLocation = [this](std::string_view, const fs::path&) { return saveAnswer; };
    return s;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      names.push_back(entry.path().lexically_relative(target).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Workbench workbench;
  std::optional<fs::path> saveAnswer;
  fs::path target;
};

TEST_F(ExportFaults, TargetsThatCannotBeWrittenLeaveNothing) {
  fs::create_directory(target / "folder.csv");
  fs::create_directory_symlink(target / "folder.csv", target / "folder-link.csv");
  std::ofstream(target / "plain") << "a file, not a folder";
  fs::create_symlink(target / "missing" / "report.csv", target / "dangling.csv");
  const std::vector<std::string> before = entries();
  ASSERT_EQ(before, (std::vector<std::string>{"dangling.csv", "folder-link.csv", "folder.csv", "plain"}));

  for (const fs::path& location : {target / "folder.csv", target / "folder-link.csv", target / "plain" / "report.csv",
                                   target / "dangling.csv", target / "missing" / "report.csv"}) {
    SCOPED_TRACE(location.string());
    saveAnswer = location;
    workbench.exportReport(false);
    EXPECT_TRUE(workbench.status().starts_with(exportFailed)) << workbench.status();
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(readWhole(target / "plain"), "a file, not a folder");
  }
}

// As a user whom the permissions bind.
TEST_F(ExportFaults, FolderWithoutWritePermissionLeavesNothing) {
  ASSERT_EQ(::chmod(target.c_str(), 0555), 0);
  saveAnswer = target / "report.csv";
  const std::string status = unprivileged::run({dir.path()}, [this] {
    workbench.exportReport(false);
    return workbench.status();
  });
  EXPECT_EQ(status, failedBecause(std::errc::permission_denied));
  ::chmod(target.c_str(), 0755);
  EXPECT_TRUE(entries().empty());
}

// The write runs out of room part way through the document: a file size
// limit, set in a child so that nothing else in the run is limited. The file
// that was there stays as it was, and no temporary file is left.
TEST_F(ExportFaults, WriteThatFailsMidwayKeepsTheOldFile) {
  const std::string document = ERAReport::csv(workbench.transactions(), false);
  const rlim_t limit = document.size() / 2;
  ASSERT_GT(limit, 4096u) << "the write must get well under way before it fails";

  struct Case {
    const char* name;
    std::optional<std::string> old;
  };
  for (const Case& c : {Case{"over an existing file", std::string("old report\r\n", 12)},
                        Case{"to a new file", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    const fs::path report = target / "report.csv";
    fs::remove(report);
    if (c.old) std::ofstream(report, std::ios::binary) << *c.old;
    const std::vector<std::string> before = entries();
    saveAnswer = report;

    const ChildOutcome outcome = inChild([this, limit] {
      std::signal(SIGXFSZ, SIG_IGN);  // so write() fails with EFBIG instead
      rlimit fileSize{};
      ::getrlimit(RLIMIT_FSIZE, &fileSize);
      fileSize.rlim_cur = limit;
      if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return std::string("setrlimit failed");
      workbench.exportReport(false);
      return workbench.status();
    });
    ASSERT_TRUE(outcome.exitedCleanly) << outcome.report;
    EXPECT_EQ(outcome.report, failedBecause(std::errc::file_too_large));
    EXPECT_EQ(entries(), before);
    if (c.old) {
      EXPECT_EQ(readWhole(report), *c.old);
    }
  }

  // Without the limit the same export replaces the file completely.
  workbench.exportReport(false);
  EXPECT_EQ(workbench.status(), "Report exported to report.csv in " + target.string() + ".");
  EXPECT_EQ(readWhole(target / "report.csv"), document);
  EXPECT_EQ(entries(), std::vector<std::string>{"report.csv"});
}

}  // namespace
