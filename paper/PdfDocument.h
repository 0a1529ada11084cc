#pragma once

// A PDF file written object by object: the objects' offsets are counted as
// their bytes go out, and the cross-reference table and trailer close it.
// Objects may be made anywhere (numbered beforehand) and handed on in order
// as finished bytes. Plain C++: the bytes go to any sink.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Paper::detail {

/// Deflates in zlib's format, as /FlateDecode reads it, keeping its state
/// and buffer from one stream to the next: one to a thread.
class Deflater {
public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  /// `data` deflated; valid until the next call.
  std::string_view operator()(std::string_view data);

private:
  struct State;
  State* state_;
  std::string out_;
};

/// Finished objects' bytes, each object's number and where it starts in them.
struct PdfBytes {
  std::string bytes;
  std::vector<std::pair<int, std::size_t>> starts;

  /// Adds `number 0 obj dictionary endobj`.
  void object(int number, std::string_view dictionary);
  /// Adds a stream object of `data`, deflated through `deflater` when one
  /// is given; `dictionary` holds the entries besides /Length and /Filter.
  void stream(int number, std::string_view dictionary, std::string_view data, Deflater* deflater);
};

/// A number as PDF writes it: at most `decimals` places, no trailing zeros.
void appendNumber(std::string& out, double value, int decimals = 2);

class PdfDocument {
public:
  /// Writes through `out`, which returns false once a write failed.
  explicit PdfDocument(std::function<bool(std::string_view)> out);

  /// Writes the header line.
  bool begin();
  /// Writes finished objects, recording their offsets.
  bool add(const PdfBytes& objects);
  /// Writes the cross-reference table of objects 1 to `last` and the trailer.
  bool finish(int last, int root, int info);

private:
  bool write(std::string_view bytes);

  std::function<bool(std::string_view)> out_;
  std::size_t offset_ = 0;
  std::vector<std::size_t> offsets_;  // by object number; 0 for none
};

}  // namespace Paper::detail
