#pragma once

// The bytes a later start and the running window exchange, apart from any
// socket and from Qt, so that tests and a fuzzer reach them directly.
//
// The later start sends the file list in one or more messages; the window
// answers `confirmation` once it has the whole list, and the later start
// replies `acknowledgement` when that answer reaches it. Only then does the
// window open the files: a later start that gave up first never replies, and
// its list is dropped.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SingleInstance {

using Files = std::vector<std::filesystem::path>;

/// The largest payload one message may carry, in bytes.
inline constexpr std::uint32_t maximumPayload = 1u << 20;
/// The largest file list one hand-over may carry, over all its messages.
inline constexpr std::size_t maximumList = 16u << 20;
/// The window's answer when the whole list has arrived.
inline constexpr char confirmation = 'K';
/// The later start's reply when the answer has reached it.
inline constexpr char acknowledgement = 'A';

/// Encodes one hand-over as messages of at most `payloadLimit` payload bytes
/// each: "QFHO", '+' when another message follows or '.' for the last, the
/// payload's length as 32 bits big endian, then the payload. The payloads
/// together are the list: each path followed by a NUL; a path may go on in
/// the next message. No files: one empty last message, and the window is
/// only raised. Nothing when the list is longer than maximumList.
std::optional<std::string> encode(const Files& files, std::uint32_t payloadLimit = maximumPayload);

/// The window's side of one hand-over, fed the bytes as they arrive.
class Receiver {
public:
  enum class State {
    reading,    // more bytes are needed
    answering,  // the list is whole: send `confirmation`, then await the reply
    accepted,   // the later start has the answer: open files()
    rejected,   // not a well-formed hand-over, or the peer left: drop it
  };

  /// Takes the bytes that arrived; once accepted or rejected, more change nothing.
  State feed(std::string_view bytes);
  /// The peer hung up or ran out of time: unless accepted, the hand-over is rejected.
  State close();
  State state() const { return state_; }
  /// The files of an accepted hand-over: absolute paths, in order; none before.
  const Files& files() const { return files_; }

private:
  State reject();
  bool takePath();

  State state_ = State::reading;
  std::string header_;          // the message header read so far
  std::uint32_t remaining_ = 0;  // payload bytes of this message still to come
  bool inPayload_ = false;
  bool last_ = false;           // this message ends the list
  std::size_t listSize_ = 0;    // payload bytes so far, over all messages
  std::string path_;            // the path being read
  Files list_;                  // the paths read so far
  Files files_;
};

}  // namespace SingleInstance
