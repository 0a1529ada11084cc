#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

/// Writes every byte to the descriptor, retrying short and interrupted
/// writes; false on any error.
bool writeAll(int fd, std::string_view bytes);

/// A file written whole, possibly in pieces, through a temporary file in the
/// target's folder: the target is replaced only by a successful commit(), so
/// readers see the old file or the complete new one. Without a commit the
/// temporary is removed and the target is untouched.
class AtomicFile {
public:
  /// Creates the temporary next to `target`; check ok() before writing.
  explicit AtomicFile(const std::filesystem::path& target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  /// False once anything has failed; later calls then do nothing.
  bool ok() const { return fd_ >= 0; }
  /// Appends the bytes to the temporary.
  bool write(std::string_view bytes);
  /// Flushes the temporary and renames it over the target.
  bool commit();
  /// The temporary's name, for a writer that opens the file itself; commit()
  /// then renames it only while the name still leads to the file made here.
  const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
  void abandon();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

/// Writes the whole file through a temporary file in the target's folder,
/// flushed and renamed over the target. On failure the target is untouched
/// and no temporary file remains. Returns whether it succeeded.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

/// The same for a file that `produce` writes itself, by name, to the
/// temporary path it is given (a library that opens its own output). On
/// failure, its or ours, the target is untouched and the temporary removed.
bool produceFileAtomically(const std::filesystem::path& target,
                           const std::function<bool(const std::filesystem::path& temporary)>& produce);
