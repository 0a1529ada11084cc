#pragma once

// The file a PDF is written to. QPdfWriter over a QFile cannot tell that a
// write failed (a full disk, a file-size limit) nor why: this device keeps
// the system's reason for the first failed write.

#include <QIODevice>

#include <filesystem>
#include <system_error>
#include <vector>

namespace Paper {

class PdfFile : public QIODevice {
public:
  /// Creates or truncates `file`; check reason() for why it could not be.
  explicit PdfFile(const std::filesystem::path& file);
  ~PdfFile() override;
  PdfFile(const PdfFile&) = delete;
  PdfFile& operator=(const PdfFile&) = delete;

  bool isSequential() const override { return true; }
  /// Writes what is buffered and closes the file; false, with reason() set,
  /// when any write or the close failed.
  bool finish();
  /// The first failure's reason; none while every write succeeded.
  std::error_code reason() const { return reason_; }

protected:
  qint64 readData(char* data, qint64 size) override;
  qint64 writeData(const char* data, qint64 size) override;

private:
  bool flushBuffer();

  int fd_ = -1;
  std::error_code reason_;
  std::vector<char> buffer_;
};

}  // namespace Paper
