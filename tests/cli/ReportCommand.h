#pragma once

// Runs quillfen-report as a shell would, its streams going to files of a
// fresh folder, and collects what it wrote.

#include <gtest/gtest.h>

#include <fcntl.h>     // O_RDONLY
#include <spawn.h>     // posix_spawn
#include <sys/wait.h>  // waitpid

#include <filesystem>
#include <string>
#include <vector>

#include "app/Intake.h"
#include "report/ERAReport.h"
#include "tests/app/TempDir.h"

extern char** environ;

namespace reportcommand {

namespace fs = std::filesystem;

const fs::path samplePath = fs::path(QUILLFEN_SOURCE_DIR) / "resources" / "synthetic-balanced.835";
const std::string usage =
    "usage: quillfen-report [--redacted] [--summary | --xlsx | --pdf | --adjustments] [--force] [--output FILE] "
    "FILE...\n";

struct Outcome {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

/// Where the program's standard output goes.
struct Stdout {
  const char* path = nullptr;  // a file of the fixture's when none
  bool append = false;         // opened as `>>` opens it
  int descriptor = -1;         // a descriptor of ours instead, e.g. a pipe
  bool readWrite = false;      // opened as `1<>` opens it: kept, read and written
};

class ReportCommand : public ::testing::Test {
protected:
  /// Starts quillfen-report with `arguments`, its errors going to a file;
  /// with `shell`, through /bin/sh, which runs those commands first (as
  /// `trap '' HUP` or `ulimit -f 1`) and then the program in its place.
  pid_t start(const std::vector<std::string>& arguments, Stdout out = {}, const std::string& shell = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out.descriptor >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out.descriptor, 1);
    } else {
      const int mode = out.readWrite ? O_RDWR : O_WRONLY | (out.append ? O_APPEND : O_TRUNC);
      posix_spawn_file_actions_addopen(&actions, 1, out.path ? out.path : outPath().c_str(), O_CREAT | mode, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);

    std::vector<std::string> words;
    if (!shell.empty()) words = {"/bin/sh", "-c", shell + "; exec \"$0\" \"$@\""};
    words.emplace_back(QUILLFEN_REPORT_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    return spawned == 0 ? pid : -1;
  }

  /// Waits for the program started by start() and collects what it wrote.
  Outcome finish(pid_t pid, Stdout out = {}) {
    Outcome outcome;
    if (pid < 0) return outcome;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (!out.path && out.descriptor < 0) outcome.out = readWhole(outPath());
    outcome.err = readWhole(errPath());
    fs::remove(outPath());
    fs::remove(errPath());
    return outcome;
  }

  /// Runs quillfen-report with `arguments`, its output and errors going to
  /// files; standard output goes to `stdoutPath` when one is given.
  Outcome run(const std::vector<std::string>& arguments, const char* stdoutPath = nullptr) {
    const Stdout out{stdoutPath};
    return finish(start(arguments, out), out);
  }

  /// run() with `shell`'s commands first, as start() takes them.
  Outcome runAfter(const std::string& shell, const std::vector<std::string>& arguments, Stdout out = {}) {
    return finish(start(arguments, out, shell), out);
  }

  std::string outPath() const { return (dir.path() / ".stdout").string(); }
  std::string errPath() const { return (dir.path() / ".stderr").string(); }

  static std::string sampleReport(bool masked) {
    return ERAReport::csv(readFiles({samplePath}, 0).transactions, masked);
  }

  TempDir dir;
};

}  // namespace reportcommand
