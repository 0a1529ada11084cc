#pragma once

// The workbook's package: a zip file written through minizip onto a file
// descriptor of our own, so that every failed write keeps the system's
// reason and the descriptor is closed on every path. The sheets come as
// deflate streams already made, in pieces, by ISA-L's deflate, several times
// zlib's speed, which is most of a workbook's time; the small parts are stored.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <memory>
#include <vector>

namespace ERAReport::detail {

/// A deflate stream made of pieces deflated apart, each on any thread: every
/// piece but the last ends on a byte boundary without ending the stream, so
/// the pieces join one after the other into one stream.
class PieceDeflater {
public:
  PieceDeflater();
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  bool ok() const { return ok_; }
  /// Starts a piece; the first sets the deflater up, so that a workbook of
  /// small pieces alone never does.
  void start();
  /// Deflates `bytes` onto the end of `out`.
  void add(std::string_view bytes, std::string& out);
  /// Ends the piece on a byte boundary, the stream going on.
  void end(std::string& out);

private:
  /// Deflates until the input is taken and, for a flush, all of it is out.
  void run(bool flushing, std::string& out);

  std::unique_ptr<isal_zstream> stream_;  // large: on the heap, made with the first piece
  std::vector<std::uint8_t> levelBuffer_;
  bool ok_ = true;
};

/// A stored block holding `bytes` (at most storedBlockBytes), the stream's
/// last when `last`: it can be overwritten in place by other bytes of the
/// same length.
inline constexpr std::size_t storedBlockBytes = 65'535;
std::string storedBlock(std::string_view bytes, bool last = false);

/// One piece of a sheet's stream in the making: its XML gathered, deflated
/// whenever much of it is, or stored as it is when it stays small (a stored
/// block needs no deflater and no time).
class StreamPiece {
public:
  explicit StreamPiece(PieceDeflater& deflater) : deflater_(deflater) {}

  /// Where the XML goes.
  std::string& xml() { return xml_; }
  /// Deflates the XML gathered, if there is much.
  void spill() {
    if (xml_.size() >= spillBytes) deflate();
  }
  /// Ends the piece, not the stream: its bytes in the stream, and the size
  /// and CRC-32 of its XML. False when deflate failed.
  bool end(std::string& bytes, std::uint64_t& size, std::uint32_t& crc);

private:
  static constexpr std::size_t spillBytes = std::size_t{64} << 10;
  static constexpr std::size_t storedMost = std::size_t{16} << 10;

  void deflate();

  PieceDeflater& deflater_;
  std::string xml_;
  std::string out_;
  std::uint64_t size_ = 0;
  std::uint32_t crc_ = 0;
  bool deflating_ = false;
};

/// The CRC-32 of a text, going on from `crc`, that of the text before it.
inline std::uint32_t crcOf(std::string_view bytes, std::uint32_t crc = 0) {
  return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

/// The CRC-32 of two texts one after the other, from theirs and the second's length.
std::uint32_t crcJoined(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

class ZipFile {
public:
  /// The most bytes a part holds once inflated.
  static constexpr std::uint64_t largestPart = 0xFFFF'FFFEu;

  /// Truncates `file`, or creates it when it is not there; ok() tells
  /// whether it could.
  explicit ZipFile(const std::filesystem::path& file);
  /// Closes the file, finished or not; removes it when it was created here
  /// and not finished.
  ~ZipFile();
  ZipFile(const ZipFile&) = delete;
  ZipFile& operator=(const ZipFile&) = delete;

  bool ok() const { return error_ == 0 && !broken_; }
  /// The system's reason for the first failed write, or 0.
  int error() const { return error_; }

  /// A small part, stored as it is.
  bool addStored(const std::string& name, std::string_view bytes);

  /// Starts a part whose deflate stream follows in pieces; where its first
  /// byte lies in the file.
  bool startDeflated(const std::string& name, std::uint64_t& offset);
  bool write(std::string_view bytes);
  /// Ends the part: `size` bytes once inflated, of CRC-32 `crc`.
  bool endDeflated(std::uint64_t size, std::uint32_t crc);

  /// Writes the directory and closes the zip; the file stays open for patch().
  bool finish();
  /// Overwrites bytes written before at `offset` of the file.
  bool patch(std::uint64_t offset, std::string_view bytes);
  /// Closes the file; false when the close failed.
  bool close();

  /// For minizip's callbacks.
  /// minizip writes a header field by field: the fields gather here and go
  /// out in one write.
  struct Descriptor {
    int fd = -1;
    int error = 0;
    std::string pending;
  };

private:
  bool check(int status);

  std::filesystem::path file_;
  Descriptor descriptor_;
  void* zip_ = nullptr;
  bool created_ = false;   // the file was not there before
  bool finished_ = false;  // its directory written and the file closed
  int error_ = 0;
  bool broken_ = false;  // minizip failed without a reason from the system
};

}  // namespace ERAReport::detail
