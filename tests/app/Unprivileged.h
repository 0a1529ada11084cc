#pragma once

// Runs a check as a user without privileges, in a forked child, so that a
// test of permissions means the same under root (as CI runs it) as under
// anyone else.

#include <grp.h>        // setgroups
#include <sys/wait.h>   // waitpid
#include <unistd.h>     // fork, pipe, setuid, setgid, lchown

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace unprivileged {

/// The conventional id of the user and group nobody.
inline constexpr uid_t nobody = 65534;

/// Writes `report` to the parent on `fd` and ends the child without the test
/// framework's teardown.
[[noreturn]] inline void reportAndExit(int fd, const std::string& report) {
  const char* p = report.data();
  std::size_t left = report.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, p, left);
    if (written <= 0) break;
    p += written;
    left -= static_cast<std::size_t>(written);
  }
  ::_exit(0);
}

/// Runs `work` in a forked child and returns the text it gives back, or a
/// text saying what went wrong.
inline std::string inChild(const std::function<std::string()>& work) {
  int channel[2];
  if (::pipe(channel) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(120);  // a child that hangs dies, and the parent sees it
    reportAndExit(channel[1], work());
  }
  ::close(channel[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(n));
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "the child did not end cleanly";
}

/// The same, and under root the child first gives the folders `handedOver`,
/// with everything in them, to nobody and then becomes nobody, so that only
/// the permission bits decide what it may do.
inline std::string run(const std::vector<std::filesystem::path>& handedOver,
                       const std::function<std::string()>& work) {
  return inChild([&]() -> std::string {
    if (::geteuid() == 0) {
      bool given = true;
      for (const std::filesystem::path& folder : handedOver) {
        given = given && ::lchown(folder.c_str(), nobody, nobody) == 0;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
          given = given && ::lchown(it->path().c_str(), nobody, nobody) == 0;
        }
        given = given && !error;
      }
      if (!given || ::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        return "could not become nobody";
      }
    }
    return ::geteuid() == 0 ? "still root" : work();
  });
}

}  // namespace unprivileged
