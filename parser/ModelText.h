#pragma once

// The texts of the parsed model. A `Text` is a view: the parser points it
// into the decoded text of the file or into that file's arena, both held by
// a `TextStore` that every remittance of the file shares. Records stay small
// plain values; a copy of a Remittance keeps the store, and so its texts,
// alive.

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>  // memcpy
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "parser/Decimal.h"
#include "parser/TextBuffer.h"

// A user-space address fits in 48 bits on these, as long as no mapping is
// placed above 2^47 (x86-64 with 5-level paging asks for a hint) and no
// pointer carries a tag in its top byte (AArch64). Every address a Text packs
// is checked against the limit, so such a process fails, never misreads.
#if !defined(__x86_64__) && !defined(__aarch64__)
#error "Text packs an address in 48 bits; this is known to hold only on x86-64 and AArch64."
#endif
static_assert(sizeof(void*) == 8, "Text packs a 64-bit address");

/// Thrown when the memory for a text lies at an address a Text cannot pack:
/// memory that cannot be used, as if it had not been given.
class UnpackableAddress : public std::bad_alloc {
public:
  const char* what() const noexcept override;
};

namespace detail {
/// Throws UnpackableAddress unless all of [begin, begin + size) lies below
/// Text::addressLimit.
void requirePackable(const void* begin, std::size_t size);
}  // namespace detail

/// A text of the model; never owns its bytes. Eight bytes: the address in
/// the low 48 bits and the length in the high 16. A text of 65,535 bytes or
/// more keeps its length in the eight bytes before its first byte, which
/// only a TextStore writes, so such texts always come from one.
class Text {
public:
  static constexpr std::size_t longLength = 0xFFFF;
  /// Every byte a text views lies below this address.
  static constexpr std::uintptr_t addressLimit = std::uintptr_t{1} << 48;

  Text() noexcept = default;
  /// For literals and other short texts with static lifetime.
  Text(const char* literal) : Text(std::string_view(literal)) {}
  /// Views bytes that must outlive the Text; throws std::length_error for a
  /// view of longLength bytes or more, which needs TextStore::keep, and
  /// UnpackableAddress for bytes at or above addressLimit.
  explicit Text(std::string_view view);
  // A temporary string would leave the view dangling.
  Text(std::string&&) = delete;

  operator std::string_view() const noexcept { return view(); }
  std::string_view view() const noexcept {
    const char* p = data();
    const std::size_t n = bits_ >> addressBits;
    if (n != longLength) return {p, n};
    std::size_t stored = 0;
    std::memcpy(&stored, p - sizeof stored, sizeof stored);
    return {p, stored};
  }
  std::string str() const { return std::string(view()); }

  const char* data() const noexcept { return reinterpret_cast<const char*>(bits_ & addressMask); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return bits_ >> addressBits == 0; }
  char front() const { return view().front(); }
  char back() const { return view().back(); }
  char operator[](std::size_t k) const { return view()[k]; }
  auto begin() const noexcept { return view().begin(); }
  auto end() const noexcept { return view().end(); }

  // Against texts, views (and so strings) and literals; each an exact match,
  // so no comparison needs a conversion on both sides.
  friend bool operator==(const Text& a, const Text& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const Text& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Text& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Text& a, const Text& b) noexcept {
    return a.view().compare(b.view()) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Text& a, std::string_view b) noexcept {
    return a.view().compare(b) <=> 0;
  }
  friend std::strong_ordering operator<=>(const Text& a, const char* b) noexcept {
    return a.view().compare(std::string_view(b)) <=> 0;
  }

  friend std::string operator+(const std::string& a, const Text& b) { return a + b.str(); }
  friend std::string operator+(const Text& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, const Text& b) { return a + b.str(); }
  friend std::string operator+(const Text& a, const char* b) { return a.str() + b; }

private:
  friend class TextStore;
  static constexpr unsigned addressBits = 48;
  static constexpr std::uint64_t addressMask = (std::uint64_t{1} << addressBits) - 1;
  static_assert(addressLimit - 1 == addressMask);

  /// `p` must have passed detail::requirePackable: no bit of it is masked away.
  static Text packed(const char* p, std::size_t length) noexcept {
    Text t;
    t.bits_ = reinterpret_cast<std::uintptr_t>(p) | (std::uint64_t{length} << addressBits);
    return t;
  }

  std::uint64_t bits_ = 0;  // 0 is the empty text
};

inline std::ostream& operator<<(std::ostream& os, const Text& text) { return os << text.view(); }

/// A list of model records with value semantics, in 8 bytes: one pointer to
/// a small header (count and capacity) followed by the records. A parsed
/// list is a view of records placed in its file's TextStore (borrowed); a
/// list built by hand owns its records. Copying a borrowed
/// list copies the view; copying an owned one copies the records. Any write
/// to a borrowed list first gives it records of its own, so the store is
/// never written.
template <class T>
class List {
public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  List() noexcept = default;
  List(std::initializer_list<T> items) { assignCopy(items.begin(), items.size()); }
  List(const List& other) {
    if (other.owned())
      assignCopy(other.data(), other.size());
    else
      bits_ = other.bits_;
  }
  List(List&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  List& operator=(const List& other) {
    if (this != &other) {
      List copy(other);
      swap(copy);
    }
    return *this;
  }
  List& operator=(List&& other) noexcept {
    List moved(std::move(other));
    swap(moved);
    return *this;
  }
  List& operator=(std::initializer_list<T> items) {
    List copy(items);
    swap(copy);
    return *this;
  }
  ~List() { release(); }

  std::size_t size() const noexcept { return bits_ ? header()->size : 0; }
  bool empty() const noexcept { return size() == 0; }
  std::size_t capacity() const noexcept { return owned() ? header()->capacity : 0; }
  const T* begin() const noexcept { return data(); }
  const T* end() const noexcept { return data() + size(); }
  const T& operator[](std::size_t k) const { return data()[k]; }
  const T& at(std::size_t k) const {
    if (k >= size()) throw std::out_of_range("List::at");
    return data()[k];
  }
  const T& front() const { return data()[0]; }
  const T& back() const { return data()[size() - 1]; }

  T* begin() {
    own();
    return data();
  }
  T* end() {
    own();
    return data() + size();
  }
  T& operator[](std::size_t k) {
    own();
    return data()[k];
  }
  T& at(std::size_t k) {
    own();
    if (k >= size()) throw std::out_of_range("List::at");
    return data()[k];
  }
  T& back() {
    own();
    return data()[size() - 1];
  }

  void push_back(const T& item) { emplace_back(item); }
  void push_back(T&& item) { emplace_back(std::move(item)); }
  template <class... Args>
  T& emplace_back(Args&&... args) {
    own();
    if (size() == capacity()) {
      // Built before growing, since an argument may be one of the records.
      T item(std::forward<Args>(args)...);
      grow(capacity() == 0 ? 4 : 2 * capacity());
      return *new (data() + header()->size++) T(std::move(item));
    }
    return *new (data() + header()->size++) T(std::forward<Args>(args)...);
  }
  void resize(std::size_t count) {
    own();
    if (count > capacity()) grow(count);
    if (!bits_) return;
    Header* h = header();
    while (h->size > count) data()[--h->size].~T();
    while (h->size < count) {
      new (data() + h->size) T();
      ++h->size;
    }
  }
  void reserve(std::size_t count) {
    own();
    if (count > capacity()) grow(count);
  }
  /// Appends the records `fill` constructs past the end: it gets room for
  /// `most` and returns how many it made there, from the first on, on as
  /// many threads as it likes. Records it leaves behind when it throws are
  /// never destroyed, so they must own nothing.
  template <class Fill>
  void appendMade(std::size_t most, Fill&& fill) {
    if (most == 0) return;
    reserve(size() + most);
    const std::size_t made = fill(data() + size());
    header()->size += static_cast<std::uint32_t>(made);
  }

  /// Adds `count` records that `build(first)` constructs in place from
  /// `first` on, all of them and throwing nothing: for records that several
  /// threads build at once.
  template <class Build>
  void appendBuilt(std::size_t count, Build&& build) {
    appendMade(count, [&](T* first) {
      build(first);
      return count;
    });
  }
  /// Like a vector's: an owned list keeps its storage for reuse.
  void clear() noexcept {
    if (!owned()) {
      bits_ = 0;
      return;
    }
    Header* h = header();
    for (std::size_t k = 0; k < h->size; ++k) data()[k].~T();
    h->size = 0;
  }

  friend bool operator==(const List& a, const List& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!(a.data()[k] == b.data()[k])) return false;
    return true;
  }

private:
  friend class TextStore;

  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;  // of an owned block
  };
  static constexpr std::size_t alignment = alignof(T) > alignof(Header) ? alignof(T) : alignof(Header);
  // The records start here, past the header, aligned for T.
  static constexpr std::size_t offset = (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
  /// Bytes of a block of `count` records with its header.
  static constexpr std::size_t blockSize(std::size_t count) { return offset + count * sizeof(T); }

  /// Views a block whose header and records outlive the list and are never
  /// written through it (a TextStore's).
  static List borrowing(void* block) noexcept {
    List list;
    list.bits_ = reinterpret_cast<std::uintptr_t>(block);
    return list;
  }
  /// Writes the header of a borrowed block of `count` records at `block`.
  static void markBorrowed(void* block, std::size_t count) noexcept {
    new (block) Header{static_cast<std::uint32_t>(count), 0};
  }

  Header* header() const noexcept { return reinterpret_cast<Header*>(bits_ & ~ownedBit); }
  T* data() const noexcept { return bits_ ? reinterpret_cast<T*>(reinterpret_cast<char*>(header()) + offset) : nullptr; }
  // Kept in the pointer, not the header, so that a borrowed list never reads
  // its store to know it owns nothing: a record may be destroyed after it.
  bool owned() const noexcept { return (bits_ & ownedBit) != 0; }

  void swap(List& other) noexcept { std::swap(bits_, other.bits_); }

  void assignCopy(const T* from, std::size_t count) {
    if (count == 0) return;
    grow(count);
    for (std::size_t k = 0; k < count; ++k) {
      new (data() + k) T(from[k]);
      ++header()->size;
    }
  }

  void own() {
    if (owned() || empty()) return;
    const T* from = data();
    const std::size_t count = size();
    bits_ = 0;
    assignCopy(from, count);
  }

  void grow(std::size_t capacity) {
    if (capacity > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("List too long");
    void* block = ::operator new(blockSize(capacity), std::align_val_t{alignment});
    auto* fresh = new (block) Header{0, static_cast<std::uint32_t>(capacity)};
    T* to = reinterpret_cast<T*>(static_cast<char*>(block) + offset);
    const std::size_t count = size();
    for (std::size_t k = 0; k < count; ++k) {
      new (to + k) T(std::move(data()[k]));
      data()[k].~T();
    }
    fresh->size = static_cast<std::uint32_t>(count);
    if (owned()) ::operator delete(header(), std::align_val_t{alignment});
    bits_ = reinterpret_cast<std::uintptr_t>(fresh) | ownedBit;
  }

  void release() noexcept {
    if (!owned()) return;
    for (std::size_t k = 0; k < header()->size; ++k) data()[k].~T();
    ::operator delete(header(), std::align_val_t{alignment});
    bits_ = 0;
  }

  static constexpr std::uintptr_t ownedBit = 1;  // headers are 8-aligned, so the low bit is free
  std::uintptr_t bits_ = 0;  // the header's address and ownedBit; 0 for the empty list
};

namespace detail {
template <class V>
bool unset(const std::optional<V>& v) noexcept {
  return !v.has_value();
}
template <class V>
bool unset(const V& v) noexcept {
  return v.empty();
}
}  // namespace detail

/// The fields of a record that many records leave empty, kept out of line
/// with only the fields that are set: 8 bytes in the owner, nothing when no
/// field is set, and a word of presence bits and the set fields when parsed.
/// T names its fields in `static constexpr auto fields()`, a tuple of
/// pointers to members, each 8, 16 or 24 bytes. Reading an unset field gives
/// the empty value; writing first turns the owner's copy into a whole record
/// of its own, so it copies and compares as a plain value.
template <class T>
class Sparse {
  static constexpr auto fields = T::fields();
  static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
  static_assert(count <= 32, "presence bits for at most 32 fields");

  template <std::size_t I>
  using Field = std::remove_cvref_t<decltype(std::declval<const T&>().*std::get<I>(fields))>;

  // Bit i of stretch k is set when field i takes more than k words.
  static constexpr std::array<std::uint32_t, 3> stretches = [] {
    std::array<std::uint32_t, 3> masks{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         static_assert(sizeof(Field<I>) % 8 == 0 && sizeof(Field<I>) <= 24 && alignof(Field<I>) <= 8);
         for (std::size_t k = 0; k < sizeof(Field<I>) / 8; ++k) masks[k] |= std::uint32_t{1} << I;
       }()),
       ...);
    }(std::make_index_sequence<count>{});
    return masks;
  }();

  // A field left out of fields() would be dropped when kept.
  static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (sizeof(Field<I>) + ...) == sizeof(T);
  }(std::make_index_sequence<count>{}), "fields() names every field of the record");

  template <auto F, std::size_t I = 0>
  static constexpr std::size_t indexOf() {
    if constexpr (I == count) {
      return count;
    } else {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(std::get<I>(fields))>, decltype(F)>)
        if (std::get<I>(fields) == F) return I;
      return indexOf<F, I + 1>();
    }
  }

  // The words of the set fields before field i.
  static std::size_t wordsBefore(std::uint32_t present, std::size_t i) noexcept {
    const std::uint32_t below = present & ((std::uint32_t{1} << i) - 1);
    return static_cast<std::size_t>(std::popcount(below & stretches[0]) + std::popcount(below & stretches[1]) +
                                    std::popcount(below & stretches[2]));
  }

public:
  Sparse() noexcept = default;
  Sparse(const Sparse& other) : bits_(other.owned() ? own(*other.whole_()) : other.bits_) {}
  Sparse(Sparse&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Sparse& operator=(Sparse other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~Sparse() {
    if (owned()) delete whole_();
  }

  /// Field `F` of T; the empty value when it is not set.
  template <auto F>
  const Field<indexOf<F>()>& read() const noexcept {
    constexpr std::size_t i = indexOf<F>();
    static_assert(i < count, "not one of the record's fields");
    if (owned()) return whole_()->*F;
    if (bits_ == 0) return none_.*F;
    const auto* block = reinterpret_cast<const std::uint64_t*>(bits_);
    const auto present = static_cast<std::uint32_t>(*block);
    if ((present & (std::uint32_t{1} << i)) == 0) return none_.*F;
    return *std::launder(reinterpret_cast<const Field<i>*>(block + 1 + wordsBefore(present, i)));
  }

  /// The whole record, made the owner's own for writing.
  T& edit() {
    if (!owned()) bits_ = own(whole());
    return *whole_();
  }

  /// A copy of the whole record.
  T whole() const {
    if (owned()) return *whole_();
    T record;
    if (bits_ == 0) return record;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((record.*std::get<I>(fields) = read<std::get<I>(fields)>()), ...);
    }(std::make_index_sequence<count>{});
    return record;
  }

  friend bool operator==(const Sparse& a, const Sparse& b) { return a.whole() == b.whole(); }

private:
  friend class TextStore;
  template <class>
  friend class Held;
  static constexpr std::uintptr_t ownedBit = 1;  // records are 8-aligned, so the low bit is free

  bool owned() const noexcept { return (bits_ & ownedBit) != 0; }
  T* whole_() const noexcept { return reinterpret_cast<T*>(bits_ & ~ownedBit); }
  static std::uintptr_t own(const T& record) { return reinterpret_cast<std::uintptr_t>(new T(record)) | ownedBit; }

  // Initialized at compile time, so reading it needs no guard.
  static constinit inline const T none_{};

  // 0 for no field set; a block of the store (presence bits, then the set
  // fields in order); or a whole record of our own with ownedBit.
  std::uintptr_t bits_ = 0;
};

/// An optional record kept out of line in 8 bytes, for what many records
/// share (the ISA and GS around a transaction set): its fields are stored as
/// Sparse stores them, once in the store for every record that refers to
/// them, or on the heap when built by hand. Reads give the record by value.
template <class T>
class Held {
public:
  Held() noexcept = default;
  Held(std::nullopt_t) noexcept {}
  Held(const T& value) { fields_.edit() = value; }
  Held& operator=(std::nullopt_t) noexcept {
    fields_ = Sparse<T>{};
    return *this;
  }

  bool has_value() const noexcept { return fields_.bits_ != 0; }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { fields_ = Sparse<T>{}; }

  /// Needs a value.
  T operator*() const { return fields_.whole(); }
  /// Holds the record for one expression: `held->field`.
  struct Arrow {
    T record;
    const T* operator->() const noexcept { return &record; }
  };
  Arrow operator->() const { return Arrow{fields_.whole()}; }
  /// Field `F`, the empty value when unset or absent.
  template <auto F>
  decltype(auto) read() const noexcept {
    return fields_.template read<F>();
  }

  friend bool operator==(const Held& a, const Held& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || a.fields_ == b.fields_);
  }

private:
  friend class TextStore;
  // A present record with no field set points here: no presence bit is set.
  static constinit inline const std::uint64_t noFields_ = 0;
  Sparse<T> fields_;
};

/// An optional Decimal in 8 bytes, for the quantity of every CAS triple. A
/// value that packs (see Decimal::packed) lies in the word itself; any other
/// in its file's TextStore, or on the heap when built by hand. Reads give
/// the Decimal by value; compares by value, as std::optional<Decimal> does.
class Quantity {
public:
  Quantity() noexcept = default;
  Quantity(std::nullopt_t) noexcept {}
  Quantity(const Decimal& value) { assign(value); }
  Quantity(const std::optional<Decimal>& value) {
    if (value) assign(*value);
  }
  Quantity(const Quantity& other) {
    if (other.owned())
      assign(*other.pointer());
    else
      bits_ = other.bits_;
  }
  Quantity(Quantity&& other) noexcept : bits_(other.bits_) { other.bits_ = 0; }
  Quantity& operator=(Quantity other) noexcept {
    std::swap(bits_, other.bits_);
    return *this;
  }
  ~Quantity() {
    if (owned()) delete pointer();
  }

  bool has_value() const noexcept { return bits_ != 0; }
  explicit operator bool() const noexcept { return has_value(); }
  /// Needs a value.
  Decimal operator*() const noexcept { return inline_() ? Decimal::unpacked(bits_ >> tagBits) : *pointer(); }
  operator std::optional<Decimal>() const {
    if (!has_value()) return std::nullopt;
    return **this;
  }

  friend bool operator==(const Quantity& a, const Quantity& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const Quantity& a, const std::optional<Decimal>& b) noexcept {
    return a.has_value() == b.has_value() && (!b || *a == *b);
  }
  friend bool operator==(const Quantity& a, std::nullopt_t) noexcept { return !a.has_value(); }

private:
  friend class TextStore;
  // Decimals are 4-aligned, so a pointer leaves the two low bits free.
  static constexpr unsigned tagBits = 2;
  static constexpr std::uint64_t inlineBit = 1;  // the value is in the word
  static constexpr std::uint64_t ownedBit = 2;   // the pointer is to our own heap copy
  static_assert(alignof(Decimal) >= 4);

  bool inline_() const noexcept { return (bits_ & inlineBit) != 0; }
  bool owned() const noexcept { return !inline_() && (bits_ & ownedBit) != 0; }
  const Decimal* pointer() const noexcept { return reinterpret_cast<const Decimal*>(bits_ & ~(inlineBit | ownedBit)); }

  static std::uint64_t inWord(std::uint64_t packed) noexcept { return (packed << tagBits) | inlineBit; }
  void assign(const Decimal& value) {
    if (const auto word = value.packed())
      bits_ = inWord(*word);
    else
      bits_ = reinterpret_cast<std::uintptr_t>(new Decimal(value)) | ownedBit;
  }

  std::uint64_t bits_ = 0;  // 0 when absent
};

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
    if (source_ && size >= largePagesFrom) source_->preferLargePages(begin, size);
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
    if (List<T>::blockSize(built.capacity()) >= adoptFrom &&
        (2 * count >= built.capacity() || List<T>::blockSize(count) >= adoptFrom)) {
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
  static constexpr std::size_t adoptFrom = std::size_t{1} << 20;
  // Blocks from this size on are worth large pages: at most the last large
  // page of one is partly filled, and few blocks are this large.
  static constexpr std::size_t largePagesFrom = std::size_t{4} << 20;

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

/// One DTM: its qualifier as written and its normalized date.
struct DatedText {
  Text qualifier;
  Text date;
};

/// Sets `date` under `qualifier` in a list of DatedText (a vector, a List):
/// a later date under the same qualifier replaces the earlier one.
template <class Dates>
void setDate(Dates& dates, Text qualifier, Text date) {
  for (DatedText& entry : dates) {
    if (entry.qualifier == qualifier) {
      entry.date = date;
      return;
    }
  }
  dates.push_back(DatedText{qualifier, date});
}

/// The dates of one level, qualifier to date, in a small flat list. A later
/// date under the same qualifier replaces the earlier one. No order.
class DateList {
public:
  DateList() = default;
  DateList(std::initializer_list<DatedText> entries) {
    for (const DatedText& e : entries) set(e.qualifier, e.date);
  }
  /// Takes entries whose qualifiers are already distinct.
  explicit DateList(List<DatedText> entries) : entries_(std::move(entries)) {}

  void set(Text qualifier, Text date) { setDate(entries_, qualifier, date); }

  /// The date under `qualifier`, or nullptr.
  const Text* find(std::string_view qualifier) const {
    for (const DatedText& e : entries_)
      if (e.qualifier == qualifier) return &e.date;
    return nullptr;
  }
  std::size_t count(std::string_view qualifier) const { return find(qualifier) ? 1 : 0; }

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const DatedText* begin() const noexcept { return entries_.begin(); }
  const DatedText* end() const noexcept { return entries_.end(); }

  /// Equal when both hold the same qualifiers with the same dates.
  friend bool operator==(const DateList& a, const DateList& b) {
    if (a.size() != b.size()) return false;
    for (const DatedText& e : a.entries_) {
      const Text* other = b.find(e.qualifier);
      if (!other || !(*other == e.date)) return false;
    }
    return true;
  }

private:
  List<DatedText> entries_;
};
