// quillfen-report-pdf: quillfen-report with the paper writer linked, which
// quillfen-report runs in its place for --pdf.

#include <fcntl.h>          // open
#include <sys/resource.h>   // getrlimit
#include <sys/stat.h>       // fstat
#include <sys/statvfs.h>    // fstatvfs
#include <unistd.h>         // pread, close

#include <cerrno>
#include <string_view>

#include <QtGlobal>

#include "cli/Report.h"
#include "paper/Paper.h"

namespace {

/// Standard error holds the status line and the reasons only: Qt's notes
/// to a developer (no runtime folder where there is no session) are not for
/// the command's user.
void dropQtNotes(QtMsgType, const QMessageLogContext&, const QString&) {}

/// Whether the file ends as a whole PDF does. A drawing that could not tell
/// its writes failed (a full disk, a file-size limit) leaves it cut short;
/// then `reason` gets the likeliest cause.
bool complete(const std::filesystem::path& file, std::error_code& reason) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::error_code(errno, std::generic_category());
    return false;
  }
  struct stat info {};
  char tail[32] = {};
  ssize_t got = 0;
  if (::fstat(fd, &info) == 0) {
    const off_t from = info.st_size > off_t{sizeof tail} ? info.st_size - off_t{sizeof tail} : 0;
    got = ::pread(fd, tail, sizeof tail, from);
  }
  const bool whole = got > 0 && std::string_view(tail, static_cast<std::size_t>(got)).find("%%EOF") != std::string_view::npos;
  if (!whole && !reason) {
    struct rlimit limit {};
    struct statvfs space {};
    const bool atLimit = ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                         static_cast<rlim_t>(info.st_size) >= limit.rlim_cur;
    const bool full = ::fstatvfs(fd, &space) == 0 && space.f_bavail == 0;
    reason = std::make_error_code(atLimit ? std::errc::file_too_large
                                  : full  ? std::errc::no_space_on_device
                                          : std::errc::io_error);
  }
  ::close(fd);
  return whole;
}

cli::Written writePdf(const Remittances& remittances, bool redacted, const std::filesystem::path&,
                      const std::filesystem::path& temporary, InterruptCleanup*, std::error_code& reason) {
  Paper::PaperOptions options;
  options.size = Paper::PaperSize::fromLocale;
  options.masked = redacted;
  options.reason = &reason;
  const bool written = Paper::pdf(remittances, Paper::Scope::review(), temporary, options) ==
                       Paper::PaperResult::written;
  return written && complete(temporary, reason) ? cli::Written::yes : cli::Written::failed;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(dropQtNotes);
  cli::Writers writers;
  writers.pdf = writePdf;
  writers.pdfBuilt = true;
  cli::runReport(argc, argv, writers);
}
