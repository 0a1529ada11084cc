/*
 * Builds PDF objects as bytes and writes them out as one file while counting offsets. PdfBytes
 * gathers objects with starts relative to its own text, its streams optionally shrunk by a
 * Deflater; PdfDocument::add turns those starts into file offsets, which finish() lists in the
 * cross-reference table. The calls must run begin(), then add() as often as needed, then finish(),
 * since each offset depends on the bytes written before it.
 */
#include "paper/PdfDocument.h"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <new>
#include <vector>

namespace Paper::detail {

namespace {

// Speed over size: a review's pages are hundreds of megabytes of text. The
// small buffer keeps what each thread holds small; a page is a few kilobytes.
constexpr std::uint32_t deflateLevel = 1;
constexpr std::size_t levelBuffer = ISAL_DEF_LVL1_SMALL;

}  // namespace

void appendNumber(std::string& out, double value, int decimals) {
  char text[32];
  // A value that rounds to nothing is written "0", never "-0".
  static constexpr double halves[] = {0.5, 0.05, 0.005, 0.0005, 0.00005};
  // With two decimals, -0.004 lies under 0.005 and becomes 0, so no sign is left to print.
  if (decimals >= 0 && decimals < 5 && std::fabs(value) < halves[decimals]) value = 0;
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) {
    out += '0';
    return;
  }
  char* cut = end;
  // Only digits after a point may be cut: 12.50 becomes 12.5 and 3.00 becomes 3, while 100 without
  // decimals keeps its zeros.
  if (decimals > 0) {
    while (cut[-1] == '0') --cut;
    if (cut[-1] == '.') --cut;
  }
  out.append(text, cut);
}

void PdfBytes::object(int number, std::string_view dictionary) {
  starts.emplace_back(number, bytes.size());
  bytes += std::to_string(number);
  bytes += " 0 obj\n";
  bytes += dictionary;
  bytes += "\nendobj\n";
}

void PdfBytes::stream(int number, std::string_view dictionary, std::string_view data, Deflater* deflater) {
  // From here data views the deflater's own buffer, so /Length counts the deflated bytes, and they
  // must be copied before the deflater runs again.
  if (deflater != nullptr) data = (*deflater)(data);
  starts.emplace_back(number, bytes.size());
  bytes += std::to_string(number);
  bytes += " 0 obj\n<<";
  bytes += dictionary;
  bytes += " /Length ";
  bytes += std::to_string(data.size());
  if (deflater != nullptr) bytes += " /Filter /FlateDecode";
  bytes += " >>\nstream\n";
  bytes += data;
  bytes += "\nendstream\nendobj\n";
}

struct Deflater::State {
  isal_zstream stream{};
  std::vector<std::uint8_t> level;
};

Deflater::Deflater() : state_(new State) {
  state_->level.resize(levelBuffer);
  isal_deflate_init(&state_->stream);
}

Deflater::~Deflater() { delete state_; }

std::string_view Deflater::operator()(std::string_view data) {
  isal_zstream& z = state_->stream;
  isal_deflate_reset(&z);
  // With its zlib header and checksum, as FlateDecode reads it.
  z.gzip_flag = IGZIP_ZLIB;
  z.level = deflateLevel;
  z.level_buf = state_->level.data();
  z.level_buf_size = static_cast<std::uint32_t>(state_->level.size());
  z.end_of_stream = 1;
  z.flush = NO_FLUSH;
  z.next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<std::uint32_t>(data.size());
  // Room for text that does not shrink; more is made if even that is short.
  std::size_t done = 0;
  out_.resize(data.size() + data.size() / 8 + 1024);
  // isal_deflate also reports COMP_OK when the output is full, so only ZSTATE_END ends the loop.
  // Growing may move out_, which is why next_out is worked out anew from done each round.
  for (;;) {
    z.next_out = reinterpret_cast<std::uint8_t*>(out_.data() + done);
    z.avail_out = static_cast<std::uint32_t>(out_.size() - done);
    if (isal_deflate(&z) != COMP_OK) throw std::bad_alloc();
    done = out_.size() - z.avail_out;
    if (z.internal_state.state == ZSTATE_END) break;
    out_.resize(out_.size() * 2);
  }
  return std::string_view(out_.data(), done);
}

PdfDocument::PdfDocument(std::function<bool(std::string_view)> out) : out_(std::move(out)) {}

bool PdfDocument::write(std::string_view bytes) {
  offset_ += bytes.size();
  return out_(bytes);
}

bool PdfDocument::begin() {
  // The second line's bytes above 127 mark the file as binary for tools that guess.
  return write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

bool PdfDocument::add(const PdfBytes& objects) {
  for (const auto& [number, start] : objects.starts) {
    const auto n = static_cast<std::size_t>(number);
    if (offsets_.size() <= n) offsets_.resize(n + 1, 0);
    offsets_[n] = offset_ + start;
  }
  return write(objects.bytes);
}

bool PdfDocument::finish(int last, int root, int info) {
  const std::size_t start = offset_;
  const auto count = static_cast<std::size_t>(last) + 1;
  offsets_.resize(std::max(offsets_.size(), count), 0);
  std::string table = "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
  table.reserve(table.size() + 20 * count + 128);
  char entry[40];
  for (std::size_t n = 1; n < count; ++n) {
    // Offset 0 can stand for a number never added, because the header occupies the file's start;
    // such numbers are listed as free.
    if (offsets_[n] == 0) {
      table += "0000000000 65535 f \n";
      continue;
    }
    // Each entry must be exactly 20 bytes, as readers find object n by position: ten digits, five
    // digits, the letter, and the spaces and newline around them.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets_[n]);
    table += entry;
  }
  table += "trailer\n<< /Size " + std::to_string(count) + " /Root " + std::to_string(root) + " 0 R /Info " +
           std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
  return write(table);
}

}  // namespace Paper::detail
