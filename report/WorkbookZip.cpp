// minizip over a descriptor of our own, and deflate in joinable pieces.

#include "report/WorkbookZip.h"

#include <fcntl.h>   // open
#include <unistd.h>  // write, pwrite, lseek, close

#include <algorithm>
#include <cerrno>
#include <limits>

#include <minizip/zip.h>
#include <zlib.h>  // crc32_combine64; minizip's own types

namespace ERAReport::detail {
namespace {

// The sheets are the bulk of the file and much of its time: a fast level
// still shrinks their XML about tenfold. Its small buffer keeps what each
// worker holds small.
constexpr std::uint32_t sheetLevel = 1;
constexpr std::size_t sheetLevelBuffer = ISAL_DEF_LVL1_SMALL;

// Room made in the output before each call of deflate: about what the
// input deflates to, at most this much, so a small piece stays small.
constexpr std::size_t outputStep = std::size_t{64} << 10;
constexpr std::size_t leastOutputStep = 512;

using Descriptor = ZipFile::Descriptor;

Descriptor& descriptorOf(voidpf stream) { return *static_cast<Descriptor*>(stream); }

voidpf ZCALLBACK openDescriptor(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK readNothing(voidpf, voidpf, void*, uLong) { return 0; }

// Writes so small gather in `pending` first.
constexpr std::size_t gathered = std::size_t{64} << 10;

bool writeAll(Descriptor& d, const char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(d.fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (d.error == 0) d.error = wrote < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool flush(Descriptor& d) {
  const bool written = d.error == 0 && writeAll(d, d.pending.data(), d.pending.size());
  d.pending.clear();
  return written;
}

uLong ZCALLBACK writeDescriptor(voidpf, voidpf stream, const void* buffer, uLong size) {
  Descriptor& d = descriptorOf(stream);
  if (d.error != 0) return 0;
  const auto* bytes = static_cast<const char*>(buffer);
  if (d.pending.size() + size <= gathered) {
    d.pending.append(bytes, size);
    return size;
  }
  if (!flush(d) || !writeAll(d, bytes, size)) return 0;
  return size;
}

ZPOS64_T ZCALLBACK tellDescriptor(voidpf, voidpf stream) {
  Descriptor& d = descriptorOf(stream);
  const off_t at = ::lseek(d.fd, 0, SEEK_CUR);
  if (at < 0) {
    if (d.error == 0) d.error = errno;
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(at) + d.pending.size();
}

long ZCALLBACK seekDescriptor(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  Descriptor& d = descriptorOf(stream);
  if (!flush(d)) return -1;
  const int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? SEEK_SET : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_CUR;
  if (::lseek(d.fd, static_cast<off_t>(offset), whence) < 0) {
    if (d.error == 0) d.error = errno;
    return -1;
  }
  return 0;
}

// The descriptor is ours: closed by ZipFile after the patches.
int ZCALLBACK keepDescriptor(voidpf, voidpf stream) { return flush(descriptorOf(stream)) ? 0 : -1; }

int ZCALLBACK errorOf(voidpf, voidpf stream) { return descriptorOf(stream).error; }

zip_fileinfo fileInfo() {
  zip_fileinfo info{};
  info.tmz_date.tm_mday = 1;  // 1980-01-01, the first date a zip holds: the same file for the same report
  info.tmz_date.tm_year = 1980;
  return info;
}

}  // namespace

PieceDeflater::PieceDeflater() = default;

PieceDeflater::~PieceDeflater() = default;

void PieceDeflater::start() {
  if (!ok_) return;
  if (!stream_) {
    stream_ = std::make_unique<isal_zstream>();
    levelBuffer_.resize(sheetLevelBuffer);
    isal_deflate_init(stream_.get());
  } else {
    isal_deflate_reset(stream_.get());
  }
  // Raw deflate, as a zip holds it.
  stream_->gzip_flag = IGZIP_DEFLATE;
  stream_->level = sheetLevel;
  stream_->level_buf = levelBuffer_.data();
  stream_->level_buf_size = static_cast<std::uint32_t>(levelBuffer_.size());
  stream_->end_of_stream = 0;
}

void PieceDeflater::run(bool flushing, std::string& out) {
  stream_->flush = flushing ? SYNC_FLUSH : NO_FLUSH;
  while (ok_) {
    const std::size_t before = out.size();
    const std::size_t step = std::clamp<std::size_t>(stream_->avail_in / 4, leastOutputStep, outputStep);
    out.resize(before + step);
    stream_->next_out = reinterpret_cast<std::uint8_t*>(out.data() + before);
    stream_->avail_out = static_cast<std::uint32_t>(step);
    ok_ = isal_deflate(stream_.get()) == COMP_OK;
    out.resize(before + step - stream_->avail_out);
    // Done once the input is taken and, for a flush, the output had room to spare.
    if (stream_->avail_in == 0 && (!flushing || stream_->avail_out != 0)) return;
  }
}

void PieceDeflater::add(std::string_view bytes, std::string& out) {
  constexpr std::size_t most = std::size_t{1} << 30;
  while (ok_ && !bytes.empty()) {
    const std::size_t now = std::min(bytes.size(), most);
    stream_->next_in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
    stream_->avail_in = static_cast<std::uint32_t>(now);
    run(false, out);
    bytes.remove_prefix(now);
  }
}

void PieceDeflater::end(std::string& out) {
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  run(true, out);
}

std::uint32_t crcJoined(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength) {
  return static_cast<std::uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

std::string storedBlock(std::string_view bytes, bool last) {
  const auto length = static_cast<std::uint16_t>(bytes.size());
  const auto inverse = static_cast<std::uint16_t>(~length);
  std::string block = {last ? '\1' : '\0',  // the last block or not; stored
                       static_cast<char>(length & 0xFF), static_cast<char>(length >> 8),
                       static_cast<char>(inverse & 0xFF), static_cast<char>(inverse >> 8)};
  block.append(bytes);
  return block;
}

void StreamPiece::deflate() {
  if (!deflating_) {
    deflater_.start();
    deflating_ = true;
  }
  crc_ = crcOf(xml_, crc_);
  size_ += xml_.size();
  deflater_.add(xml_, out_);
  xml_.clear();
}

bool StreamPiece::end(std::string& bytes, std::uint64_t& size, std::uint32_t& crc) {
  if (!deflating_ && xml_.size() <= storedMost) {
    out_ = storedBlock(xml_);
    crc_ = crcOf(xml_);
    size_ = xml_.size();
    xml_.clear();
  } else {
    deflate();
    deflater_.end(out_);
  }
  bytes = std::move(out_);
  size = size_;
  crc = crc_;
  out_.clear();
  size_ = 0;
  crc_ = 0;
  deflating_ = false;
  return deflater_.ok();
}

ZipFile::ZipFile(const std::filesystem::path& file) : file_(file) {
  // A file that is there (a caller's temporary) is opened, never made again:
  // a signal's cleanup that removed it meanwhile must not find it back.
  descriptor_.fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (descriptor_.fd < 0 && errno == ENOENT) {
    descriptor_.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = descriptor_.fd >= 0;
  }
  if (descriptor_.fd < 0) {
    error_ = errno;
    return;
  }
  zlib_filefunc64_def functions{};
  functions.zopen64_file = openDescriptor;
  functions.zread_file = readNothing;
  functions.zwrite_file = writeDescriptor;
  functions.ztell64_file = tellDescriptor;
  functions.zseek64_file = seekDescriptor;
  functions.zclose_file = keepDescriptor;
  functions.zerror_file = errorOf;
  functions.opaque = &descriptor_;
  zip_ = zipOpen2_64(file.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  if (zip_ == nullptr) broken_ = true;
}

ZipFile::~ZipFile() {
  if (zip_ != nullptr) zipClose(zip_, nullptr);
  if (descriptor_.fd >= 0) ::close(descriptor_.fd);
  // A file made here and not finished goes again.
  if (created_ && !finished_) ::unlink(file_.c_str());
}

bool ZipFile::check(int status) {
  if (descriptor_.error != 0 && error_ == 0) error_ = descriptor_.error;
  if (status != ZIP_OK) broken_ = true;
  return ok();
}

bool ZipFile::addStored(const std::string& name, std::string_view bytes) {
  if (!ok()) return false;
  const zip_fileinfo info = fileInfo();
  if (!check(zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0))) {
    return false;
  }
  if (!check(zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size())))) return false;
  return check(zipCloseFileInZip(zip_));
}

bool ZipFile::startDeflated(const std::string& name, std::uint64_t& offset) {
  if (!ok()) return false;
  const zip_fileinfo info = fileInfo();
  // Without the large form, which some spreadsheets read poorly: a part
  // stays below largestPart.
  if (!check(zipOpenNewFileInZip2_64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_BEST_SPEED, 1, 0))) {
    return false;
  }
  // The local header is written at once; the stream starts after it.
  offset = tellDescriptor(nullptr, &descriptor_);
  return check(ZIP_OK);
}

bool ZipFile::write(std::string_view bytes) {
  constexpr std::size_t most = std::size_t{1} << 30;
  while (ok() && !bytes.empty()) {
    const std::size_t now = std::min(bytes.size(), most);
    if (!check(zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(now)))) return false;
    bytes.remove_prefix(now);
  }
  return ok();
}

bool ZipFile::endDeflated(std::uint64_t size, std::uint32_t crc) {
  if (!ok()) return false;
  return check(zipCloseFileInZipRaw64(zip_, size, crc));
}

bool ZipFile::finish() {
  if (!ok()) return false;
  void* zip = zip_;
  zip_ = nullptr;
  return check(zipClose(zip, nullptr));
}

bool ZipFile::patch(std::uint64_t offset, std::string_view bytes) {
  if (!ok() || !flush(descriptor_)) return check(ZIP_ERRNO);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote =
        ::pwrite(descriptor_.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      error_ = wrote < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

bool ZipFile::close() {
  const int fd = descriptor_.fd;
  descriptor_.fd = -1;
  if (fd >= 0 && ::close(fd) != 0 && error_ == 0) error_ = errno;
  finished_ = ok() && zip_ == nullptr;
  return ok();
}

}  // namespace ERAReport::detail
