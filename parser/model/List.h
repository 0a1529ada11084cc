#pragma once

// The list of the model: eight bytes, a view of records placed in a
// TextStore or records of its own.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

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
