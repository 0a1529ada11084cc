// Fuzz target: the window's reading of a later start's hand-over. Any bytes,
// in any chunks, with the peer hanging up at any point, are fed to
// SingleInstance::Receiver and its outcome is compared with a second,
// deliberately plain reading of the whole byte string. Lists of files made
// from the input go through SingleInstance::encode and must come back as
// they were, also at the largest message size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/HandOver.h"
#include "fuzz/Invariant.h"

namespace {

using ERAFuzz::require;
using SingleInstance::Files;
using SingleInstance::Receiver;
using State = SingleInstance::Receiver::State;

/// What the plain reading finds in the bytes a receiver was fed.
struct Expected {
  State state = State::reading;
  Files files;                    // accepted only
  std::size_t largestMessage = 0;  // the longest payload of a message seen
};

std::uint32_t bigEndian(std::string_view bytes) {
  std::uint32_t value = 0;
  for (const char c : bytes) value = value * 256 + static_cast<unsigned char>(c);
  return value;
}

/// Checks the paths that the list so far ends; false when one is not absolute.
bool pathsValid(const std::string& list, Files* files) {
  std::size_t start = 0;
  for (std::size_t end; (end = list.find('\0', start)) != std::string::npos; start = end + 1) {
    if (end == start || list[start] != '/') return false;
    if (files) files->emplace_back(list.substr(start, end - start));
  }
  return true;
}

/// The whole string at once: messages of "QFHO", a kind, a length and a
/// payload until the last one, then the reply; bytes after it do not count.
Expected plainReading(std::string_view bytes) {
  Expected result;
  std::string list;
  std::size_t at = 0;
  for (;;) {
    const std::string_view head = bytes.substr(at, 9);
    const std::string_view magic = std::string_view("QFHO").substr(0, head.size());
    if (head.substr(0, magic.size()) != magic || (head.size() > 4 && head[4] != '+' && head[4] != '.')) {
      result.state = State::rejected;
      return result;
    }
    if (head.size() < 9) return result;
    const bool last = head[4] == '.';
    const std::uint32_t length = bigEndian(head.substr(5, 4));
    if (length > SingleInstance::maximumPayload || (length == 0 && !last) ||
        list.size() + length > SingleInstance::maximumList) {
      result.state = State::rejected;
      return result;
    }
    result.largestMessage = std::max<std::size_t>(result.largestMessage, length);
    at += 9;
    const std::string_view payload = bytes.substr(at, length);
    list += payload;
    at += payload.size();
    if (!pathsValid(list, nullptr)) {
      result.state = State::rejected;
      return result;
    }
    if (payload.size() < length) return result;
    if (last) break;
  }
  if (!list.empty() && list.back() != '\0') {
    result.state = State::rejected;
    return result;
  }
  if (at == bytes.size()) {
    result.state = State::answering;
    return result;
  }
  if (bytes[at] != SingleInstance::acknowledgement) {
    result.state = State::rejected;
    return result;
  }
  result.state = State::accepted;
  pathsValid(list, &result.files);
  return result;
}

/// Reads the input from the front.
class Input {
public:
  Input(const std::uint8_t* data, std::size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  std::string_view take(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(taken.size());
    return taken;
  }

private:
  std::string_view bytes_;
};

/// Feeds `bytes` in the chunks that `plan` gives (each byte a length), with
/// checks after each, and returns the receiver's final state.
State feedInChunks(Receiver& receiver, std::string_view bytes, Input& plan) {
  State previous = receiver.state();
  while (!bytes.empty()) {
    const std::size_t length = plan.empty() ? bytes.size() : 1 + plan.byte() * std::size_t{97};
    const State now = receiver.feed(bytes.substr(0, length));
    bytes.remove_prefix(std::min(length, bytes.size()));
    require(now == receiver.state(), "feed returns the state");
    if (previous == State::accepted || previous == State::rejected) require(now == previous, "an ended reader stays");
    if (now != State::accepted) require(receiver.files().empty(), "no file before the reply");
    previous = now;
  }
  return previous;
}

/// Any bytes: a script of chunks, each a length byte (high bit: the peer
/// hangs up after it) and that many bytes.
void anyBytes(Input& input) {
  Receiver receiver;
  std::string fed;
  bool closed = false;
  State previous = State::reading;
  while (!input.empty() && !closed) {
    const std::uint8_t control = input.byte();
    const std::string_view chunk = input.take(control & 0x7F);
    fed += chunk;
    const State now = receiver.feed(chunk);
    if (previous == State::accepted || previous == State::rejected) require(now == previous, "an ended reader stays");
    previous = now;
    if ((control & 0x80) != 0) {
      closed = true;
      const State afterClose = receiver.close();
      require(afterClose == (now == State::accepted ? State::accepted : State::rejected),
              "hanging up rejects what was not accepted");
    }
  }
  const Expected expected = plainReading(fed);
  const State expectedState =
      closed && expected.state != State::accepted ? State::rejected : expected.state;
  require(receiver.state() == expectedState, "the same outcome as the plain reading", fed);
  require(receiver.files() == expected.files, "the same files as the plain reading", fed);
}

/// Paths made from the input: "/" and then bytes up to the next '\0', any
/// others included (line feeds, bytes that are not UTF-8).
Files pathsFrom(std::string_view bytes) {
  Files files;
  std::size_t start = 0;
  while (start <= bytes.size() && !bytes.empty()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    files.emplace_back("/" + std::string(bytes.substr(start, end - start)));
    start = end + 1;
  }
  return files;
}

/// A list survives encode and a receiver fed in the planned chunks.
void roundTrip(const Files& files, std::uint32_t limit, Input& plan) {
  std::size_t listSize = 0;
  for (const std::filesystem::path& file : files) listSize += file.native().size() + 1;
  const std::optional<std::string> message = SingleInstance::encode(files, limit);
  require(message.has_value() == (listSize <= SingleInstance::maximumList), "encode refuses only a list too long");
  if (!message) return;

  const Expected expected = plainReading(*message + SingleInstance::acknowledgement);
  require(expected.state == State::accepted && expected.files == files, "the encoding is well formed");
  require(expected.largestMessage <= limit, "no message over the limit");

  Receiver receiver;
  require(feedInChunks(receiver, *message, plan) == State::answering, "a whole list awaits the reply");
  require(receiver.feed(std::string(1, SingleInstance::acknowledgement)) == State::accepted, "the reply accepts");
  require(receiver.files() == files, "the files come back as they were");

  // Changed, one byte or one message's length and payload: rejected with no
  // files, or read as the plain reading reads it.
  if (message->empty() || plan.empty()) return;
  std::string changed = *message;
  const std::size_t at = (std::size_t{plan.byte()} << 16 | std::size_t{plan.byte()} << 8 | plan.byte()) % changed.size();
  if (plan.byte() % 2 == 0) {
    changed[at] = static_cast<char>(changed[at] ^ (plan.byte() | 1));
  } else {
    // The message that holds `at` keeps only its first bytes, well framed.
    std::size_t head = 0;
    std::uint32_t length = bigEndian(std::string_view(changed).substr(5, 4));
    while (head + 9 + length <= at && head + 9 + length < changed.size()) {
      head += 9 + length;
      length = bigEndian(std::string_view(changed).substr(head + 5, 4));
    }
    const std::uint32_t kept = length == 0 ? 0 : plan.byte() % (length + 1);
    changed.erase(head + 9 + kept, length - kept);
    for (int i = 0; i < 4; ++i) changed[head + 5 + static_cast<std::size_t>(i)] = static_cast<char>(kept >> (24 - 8 * i));
  }
  changed += SingleInstance::acknowledgement;
  Receiver other;
  const State outcome = feedInChunks(other, changed, plan);
  const Expected plain = plainReading(changed);
  require(outcome == plain.state, "a changed message: the same outcome as the plain reading");
  require(other.files() == plain.files, "a changed message: the same files as the plain reading");
}

/// The largest messages, once per process: a list of one message filled to
/// the byte, one byte short of it, and one byte over, which takes two.
void largestMessages() {
  for (const std::uint32_t fill : {SingleInstance::maximumPayload - 2, SingleInstance::maximumPayload - 1,
                                  SingleInstance::maximumPayload}) {
    std::string path = "/name with\nnewline \xe9\xff/";
    path.resize(fill, 'p');
    Input noPlan(nullptr, 0);
    roundTrip({std::filesystem::path(path)}, SingleInstance::maximumPayload, noPlan);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool largestChecked = (largestMessages(), true);
  (void)largestChecked;
  Input input(data, size);
  switch (input.byte() % 3) {
    case 0:
    case 1: anyBytes(input); break;
    case 2: {
      // Small limits cut the list, and paths, over many messages.
      const std::uint32_t limit = 1u + input.byte();
      const std::string_view paths = input.take(input.byte() * std::size_t{4});
      roundTrip(pathsFrom(paths), limit, input);
      break;
    }
  }
  return 0;
}
