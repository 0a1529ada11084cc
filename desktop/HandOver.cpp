/*
 * Turns a list of file paths into framed messages and reads them back from bytes that may arrive
 * in pieces of any size. `encode` ends each path with a NUL and cuts the list into payloads, each
 * behind a header that tells whether more follow. `Receiver::feed` checks headers and collects
 * paths until the last message, then waits for one acknowledgement byte before it releases the
 * list to `files_`. A violation on the way drops everything, and `close` rejects whatever was not
 * accepted by then.
 */
#include "desktop/HandOver.h"

#include <algorithm>
#include <utility>

namespace SingleInstance {

namespace {

constexpr std::string_view magic = "QFHO";
constexpr std::size_t headerSize = 9;  // the magic, the kind and the length
constexpr char more = '+';
constexpr char last = '.';

std::string bytesOf(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
#else
  return path.native();
#endif
}

std::filesystem::path pathOf(const std::string& bytes) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(bytes.begin(), bytes.end()));
#else
  return std::filesystem::path(bytes);
#endif
}

// The length goes out highest byte first, whatever the machine's own order: 300 becomes 00 00 01
// 2C.
void appendHeader(std::string& out, char kind, std::size_t length) {
  out += magic;
  out += kind;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
}

}  // namespace

std::optional<std::string> encode(const Files& files, std::uint32_t payloadLimit) {
  std::string list;
  for (const std::filesystem::path& file : files) {
    list += bytesOf(file);
    list += '\0';
    if (list.size() > maximumList) return std::nullopt;
  }
  // At least 1, since a limit of 0 would never advance `start` and would divide by zero below.
  const std::size_t limit = std::clamp<std::size_t>(payloadLimit, 1, maximumPayload);
  std::string out;
  // Ten bytes at a limit of 4 make payloads of 4, 4 and 2, so 10 + 3 * 9 = 37 bytes.
  out.reserve(list.size() + (list.size() / limit + 1) * headerSize);
  std::size_t start = 0;
  // Runs once even for an empty list, which is sent as a single last message of length 0.
  do {
    const std::size_t length = std::min(limit, list.size() - start);
    appendHeader(out, start + length < list.size() ? more : last, length);
    out.append(list, start, length);
    start += length;
  } while (start < list.size());
  return out;
}

Receiver::State Receiver::reject() {
  list_.clear();
  files_.clear();
  path_.clear();
  state_ = State::rejected;
  return state_;
}

bool Receiver::takePath() {
  // Resolved by the sender; a relative path would mean the window's folder.
  std::filesystem::path file = pathOf(path_);
  path_.clear();
  // Two NULs in a row give an empty path, which is refused too.
  if (file.empty() || !file.is_absolute()) return false;
  list_.push_back(std::move(file));
  return true;
}

Receiver::State Receiver::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    switch (state_) {
      case State::accepted:
      case State::rejected: return state_;
      case State::answering:
        if (bytes.front() != acknowledgement) return reject();
        files_ = std::move(list_);
        list_.clear();
        state_ = State::accepted;
        return state_;
      case State::reading: break;
    }

    if (!inPayload_) {
      const std::size_t taken = std::min(headerSize - header_.size(), bytes.size());
      header_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      // Checked as it arrives: a stranger is turned away at its first wrong byte.
      const std::size_t known = std::min(header_.size(), magic.size());
      if (header_.compare(0, known, magic.substr(0, known)) != 0) return reject();
      if (header_.size() > magic.size() && header_[4] != more && header_[4] != last) return reject();
      if (header_.size() < headerSize) continue;

      std::uint32_t length = 0;
      for (std::size_t i = 5; i < headerSize; ++i) length = (length << 8) | static_cast<unsigned char>(header_[i]);
      last_ = header_[4] == last;
      header_.clear();
      // Only the last message may be empty: else a peer could send empty ones forever.
      if (length > maximumPayload || (length == 0 && !last_) || length > maximumList - listSize_) return reject();
      // Counted from the header, before the payload arrives. The total never passes `maximumList`,
      // so the subtraction in the check above cannot wrap.
      listSize_ += length;
      remaining_ = length;
      inPayload_ = true;
    }

    const std::string_view payload = bytes.substr(0, remaining_);
    bytes.remove_prefix(payload.size());
    remaining_ -= static_cast<std::uint32_t>(payload.size());
    std::size_t start = 0;
    for (std::size_t end; (end = payload.find('\0', start)) != std::string_view::npos; start = end + 1) {
      path_.append(payload.substr(start, end - start));
      if (!takePath()) return reject();
    }
    // A path may be cut by a message or by a read; its beginning waits in `path_` for the rest.
    path_.append(payload.substr(start));
    if (remaining_ > 0) continue;

    inPayload_ = false;
    if (last_) {
      // The list ends with a path's NUL, or is empty.
      if (!path_.empty()) return reject();
      state_ = State::answering;
    }
  }
  return state_;
}

// An end before the acknowledgement discards even a complete list.
Receiver::State Receiver::close() { return state_ == State::accepted ? state_ : reject(); }

}  // namespace SingleInstance
