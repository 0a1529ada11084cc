#pragma once

// The store of one file's model: its decoded text, and the arena that holds
// the records and texts the parser places, shared by every remittance of the
// file. ArenaSource is where the arena may take its blocks (large pages).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "parser/model/Decimal.h"
#include "parser/model/Held.h"
#include "parser/model/List.h"
#include "parser/model/Quantity.h"
#include "parser/model/Sparse.h"
#include "parser/model/Text.h"
#include "parser/model/TextBuffer.h"
#include "parser/Thresholds.h"

/// Memory that the arenas of one file's stores may take their blocks from,
/// chosen by the reader of the file (large pages, for one); shared, and
/// kept as long as any store that took from it.
class ArenaSource {
public:
  virtual ~ArenaSource() = default;
  /// A block of `size` bytes aligned to 16, or nullptr when none is left.
  /// Safe on several threads at once.
  virtual char* take(std::size_t size) noexcept = 0;
  /// Told of a block of `size` bytes at `begin` that the parser allocated
  /// itself and is about to fill: the source may ask the system to back it
  /// in large pages, as its own blocks are, so that filling it takes few
  /// page faults. Only advice; nothing by default.
  virtual void preferLargePages(void* begin, std::size_t size) noexcept {
    static_cast<void>(begin);
    static_cast<void>(size);
  }
  /// Told that the block of `size` bytes at `begin`, one it gave, will never
  /// be read or written again: the source may give its pages back to the
  /// system. Nothing by default.
  virtual void release(char* begin, std::size_t size) noexcept {
    static_cast<void>(begin);
    static_cast<void>(size);
  }
};

/// The decoded text of one file, and an arena for the few model texts that
/// are not a slice of it (joined names, normalized dates, elements whose
/// invalid bytes were replaced). Filled while parsing, immutable afterwards,
/// so remittances on any thread may share it.
class TextStore {
public:
  /// Each throws UnpackableAddress when the text lies where a Text cannot view it.
  explicit TextStore(std::string text) : text_(std::move(text)), view_(text_) { checkText(); }
  explicit TextStore(TextBuffer text) : buffer_(std::move(text)), view_(buffer_.view()) { checkText(); }
  /// A store for the model of one piece of a text that another store owns;
  /// that store adopts it, so its arena lives as long.
  explicit TextStore(std::string_view borrowed) : view_(borrowed) { checkText(); }
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  std::string_view text() const noexcept { return view_; }

  /// True when `view` lies inside the decoded text.
  bool holds(std::string_view view) const noexcept {
    const char* begin = view_.data();
    return view.data() >= begin && view.data() + view.size() <= begin + view_.size();
  }

  /// Keeps `part`, and so everything placed in it, as long as this store.
  void adopt(std::unique_ptr<TextStore> part) { parts_.push_back(std::move(part)); }

  /// Frees everything placed in the store and in the parts it adopted, and
  /// gives the source's blocks back, keeping the text: the store is as it
  /// was made, for a parse that starts again. Nothing placed here may be
  /// used afterwards.
  void discardModel() noexcept;

  /// Takes the arena's blocks from `source` while it has room, full-sized
  /// from the first.
  void drawFrom(std::shared_ptr<ArenaSource> source) {
    source_ = std::move(source);
    lastBlockSize_ = blockSize;
  }

  /// Passes on to the arena's source that the `size` bytes at `begin`, a
  /// block of the parser's own, are about to be filled, when they are many.
  void preferLargePages(void* begin, std::size_t size) const noexcept {
    if (source_ && size >= ERAParser::thresholds::largePagesFrom) source_->preferLargePages(begin, size);
  }
  /// The same for the room of a list being built.
  template <class T>
  void preferLargePages(const List<T>& building) const noexcept {
    if (building.owned()) preferLargePages(building.header(), List<T>::blockSize(building.capacity()));
  }

  /// Copies `bytes` into the arena; the result lives as long as the store.
  Text keep(std::string_view bytes);

  /// `piece` itself when it lies in the decoded text and is short, else a copy.
  Text slice(std::string_view piece) {
    if (piece.empty()) return {};
    if (piece.size() < Text::longLength && holds(piece)) return Text::packed(piece.data(), piece.size());
    return keep(piece);
  }

  /// Moves the records into the arena and returns the list that views them.
  /// Records placed here are never destroyed: they hold only texts and
  /// borrowed lists, which own nothing.
  template <class T>
  List<T> place(std::vector<T>& records) {
    List<T> list = moveIn(records.data(), records.size());
    records.clear();
    return list;
  }

  /// The records of a list the parser built, kept as long as the store: a
  /// small list is placed in the arena, a large one is taken over where it
  /// lies, so its records are never copied and its spare capacity, never
  /// written, costs no memory. Leaves `built` empty, its storage kept when
  /// placed. Records that fill less than half a large block are placed too,
  /// unless they are large themselves: the room a builder took for the rest
  /// of the text would otherwise be taken again by each list it builds
  /// next, and kept with each.
  template <class T>
  List<T> keep(List<T>& built) {
    if (built.empty()) return {};
    const std::size_t count = built.size();
    if (List<T>::blockSize(built.capacity()) >= ERAParser::thresholds::adoptFrom &&
        (2 * count >= built.capacity() || List<T>::blockSize(count) >= ERAParser::thresholds::adoptFrom)) {
      void* block = built.header();
      built.bits_ = 0;  // now the store's
      adopted_.push_back(Adopted{block, List<T>::alignment});
      return List<T>::borrowing(block);
    }
    List<T> list = moveIn(built.begin(), count);
    built.clear();
    return list;
  }

  /// Frees the block of a list the parser built, without a pass over its
  /// records: they own nothing.
  template <class T>
  static void discard(List<T>& built) noexcept {
    if (!built.owned()) {
      built = List<T>{};
      return;
    }
    void* block = built.header();
    built.bits_ = 0;
    ::operator delete(block, std::align_val_t{List<T>::alignment});
  }

  /// Frees the records of `list` when this store took them over where they
  /// lay (see keep); a copy of them must be kept elsewhere, since every view
  /// of them dangles then. Others stay in the arena.
  template <class T>
  void drop(List<T>& list) {
    void* block = list.owned() ? nullptr : reinterpret_cast<void*>(list.bits_);
    list = List<T>{};
    for (std::size_t k = 0; block && k < adopted_.size(); ++k) {
      if (adopted_[k].data != block) continue;
      ::operator delete(block, std::align_val_t{adopted_[k].alignment});
      adopted_[k] = adopted_.back();
      adopted_.pop_back();
      return;
    }
  }

  /// A list of `count` records in a block of its own, kept as a large list
  /// is: `fill` gets the block's first record and must construct all
  /// `count` of them there, on as many threads as it likes, so that a list
  /// of millions is written (and its pages touched) by every core at once.
  template <class T, class Fill>
  List<T> build(std::size_t count, Fill&& fill) {
    if (count == 0) return {};
    T* first = slotsFor<T>(count);
    fill(first);
    return listAt(first, count);
  }

  /// Room for `count` records in a block of its own, kept as a large list
  /// is, for threads to construct records in before `listAt` makes a list
  /// of some of them. Its pages are touched only where records are.
  template <class T>
  T* slotsFor(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("List too long");
    void* block = ::operator new(List<T>::blockSize(count), std::align_val_t{List<T>::alignment});
    try {
      adopted_.push_back(Adopted{block, List<T>::alignment});
    } catch (...) {
      ::operator delete(block, std::align_val_t{List<T>::alignment});
      throw;
    }
    preferLargePages(block, List<T>::blockSize(count));
    return reinterpret_cast<T*>(static_cast<char*>(block) + List<T>::offset);
  }

  /// The list of the `count` records from `first` on, slots of one block
  /// from `slotsFor`. Its header takes the bytes before `first`: the block's
  /// own room for one, or a slot before `first` that holds no record.
  template <class T>
  static List<T> listAt(T* first, std::size_t count) {
    static_assert(sizeof(T) >= List<T>::offset, "a header would not fit in a slot");
    if (count == 0) return {};
    void* header = reinterpret_cast<char*>(first) - List<T>::offset;
    List<T>::markBorrowed(header, count);
    return List<T>::borrowing(header);
  }

  /// `value` in the word when it packs, else kept in the arena.
  Quantity keepQuantity(const std::optional<Decimal>& value) {
    Quantity kept;
    if (!value) return kept;
    if (const auto word = value->packed()) {
      kept.bits_ = Quantity::inWord(*word);
    } else {
      void* at = take(sizeof(Decimal), alignof(Decimal));
      kept.bits_ = reinterpret_cast<std::uintptr_t>(new (at) Decimal(*value));
    }
    return kept;
  }

  /// The set fields of `record` kept in the arena, or nothing when none is
  /// set. Its lists must be views into this store, since the block is never
  /// destroyed. Leaves `record` empty for the next owner.
  template <class T>
  Sparse<T> keepSparse(T& record) {
    using S = Sparse<T>;
    std::uint32_t present = 0;
    std::size_t words = 1;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (!detail::unset(record.*std::get<I>(S::fields))) {
           present |= std::uint32_t{1} << I;
           words += sizeof(typename S::template Field<I>) / 8;
         }
       }()),
       ...);
    }(std::make_index_sequence<S::count>{});
    S kept;
    if (present == 0) return kept;
    auto* block = reinterpret_cast<std::uint64_t*>(take(words * 8, 8));
    *block = present;
    std::uint64_t* slot = block + 1;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if ((present & (std::uint32_t{1} << I)) == 0) return;
         using V = typename S::template Field<I>;
         new (slot) V(std::move(record.*std::get<I>(S::fields)));
         // Only the set fields need emptying: a whole new record costs a
         // block fill, where a few fields are set.
         record.*std::get<I>(S::fields) = V{};
         slot += sizeof(V) / 8;
       }()),
       ...);
    }(std::make_index_sequence<S::count>{});
    kept.bits_ = reinterpret_cast<std::uintptr_t>(block);
    return kept;
  }

  /// `record` kept as keepSparse keeps it, present even when no field is set.
  template <class T>
  Held<T> keepHeld(T record) {
    Held<T> held;
    held.fields_ = keepSparse(record);
    if (held.fields_.bits_ == 0) held.fields_.bits_ = reinterpret_cast<std::uintptr_t>(&Held<T>::noFields_);
    return held;
  }

  ~TextStore() {
    for (const Adopted& a : adopted_) ::operator delete(a.data, std::align_val_t{a.alignment});
  }

private:
  static constexpr std::size_t blockSize = std::size_t{64} << 10;
  static constexpr std::size_t firstBlockSize = 512;

  // Storage taken over from lists; its records, like the arena's, own nothing.
  struct Adopted {
    void* data;
    std::size_t alignment;
  };
  std::vector<Adopted> adopted_;

  /// `size` bytes of the arena at a multiple of `alignment` (at most the
  /// allocator's own), whatever the size.
  char* take(std::size_t size, std::size_t alignment);
  /// A new block of the arena, checked for its address.
  char* newBlock(std::size_t size);
  void checkText() const { detail::requirePackable(view_.data(), view_.size()); }

  /// Moves `count` records into a block of the arena, viewed by the result.
  template <class T>
  List<T> moveIn(T* records, std::size_t count) {
    if (count == 0) return {};
    static_assert(List<T>::alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "arena blocks are not aligned for T");
    void* block = take(List<T>::blockSize(count), List<T>::alignment);
    List<T>::markBorrowed(block, count);
    T* p = reinterpret_cast<T*>(static_cast<char*>(block) + List<T>::offset);
    for (std::size_t k = 0; k < count; ++k) new (p + k) T(std::move(records[k]));
    return List<T>::borrowing(block);
  }

  std::string text_;
  TextBuffer buffer_;      // or the text here
  std::string_view view_;  // text_, buffer_, or the text of the store that adopts this one
  std::vector<std::unique_ptr<TextStore>> parts_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::shared_ptr<ArenaSource> source_;  // blocks_ when empty or out of room
  struct Drawn {
    char* data;
    std::size_t size;
  };
  std::vector<Drawn> drawn_;  // the blocks taken from source_
  std::size_t lastBlockSize_ = 0;
  char* free_ = nullptr;          // next free byte of the last block
  std::size_t freeSize_ = 0;
};
