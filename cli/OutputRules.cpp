#include "cli/OutputRules.h"

#include <fcntl.h>     // open
#include <sys/stat.h>  // stat, fstat
#include <unistd.h>    // read, close, STDOUT_FILENO

#include <string_view>

#include "app/AtomicWrite.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

/// The input that `output` is (another name or a hard link included), which
/// writing the report would destroy.
const fs::path* inputAt(const struct stat& output, const Options& options) {
  for (const fs::path& file : options.files) {
    struct stat input {};
    if (::stat(file.c_str(), &input) == 0 && sameFile(input, output)) return &file;
  }
  return nullptr;
}

/// Whether the regular file begins as an interchange does, after an
/// optional byte order mark: whatever its name, it is a remittance.
bool holdsAnInterchange(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char bytes[6] = {};
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof bytes)) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - static_cast<std::size_t>(got));
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  std::string_view start(bytes, static_cast<std::size_t>(got));
  if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
  return start.starts_with("ISA");
}

/// Whether the name is one a remittance goes by: with a glob such as
/// `--output incoming/*.835` the first file becomes the output.
bool remittanceName(const fs::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".835" || extension == ".edi";
}

}  // namespace

std::optional<std::string> refusal(const Options& options) {
  if (options.toStandardOutput()) {
    if (options.wholeFile()) {
      return "quillfen-report: " + std::string(documentOption(options.document)) + " needs --output FILE; " +
             (options.document == Document::pdf ? "a PDF" : "a workbook") + " is not written to standard output.\n";
    }
    // `a.835 1<>a.835` or `>> a.835`: the shell opened the input as the output.
    struct stat out {};
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode)) {
      if (const fs::path* input = inputAt(out, options)) {
        return "quillfen-report: standard output is the input file " + input->string() + "; nothing is written.\n";
      }
    }
    return std::nullopt;
  }
  const std::string& output = *options.output;
  struct stat out {};
  if (::stat(output.c_str(), &out) == 0) {
    if (const fs::path* input = inputAt(out, options)) {
      return "quillfen-report: the output " + output + " is the input file " + input->string() +
             "; nothing is written.\n";
    }
  }
  const fs::path replaced = replacedFile(output);
  struct stat existing {};
  if (!options.force && !replaced.empty() && ::stat(replaced.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      (remittanceName(replaced) || holdsAnInterchange(replaced))) {
    return "quillfen-report: the output " + output + " is an 835 file; nothing is written (--force replaces it).\n";
  }
  // A workbook or a PDF is built by seeking in its file; a pipe or terminal has none.
  if (options.wholeFile() && isStream(output)) {
    return "quillfen-report: " + std::string(documentOption(options.document)) + " needs --output FILE; " + output +
           " is not a file.\n";
  }
  return std::nullopt;
}

}  // namespace cli
