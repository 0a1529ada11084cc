#pragma once

// The list of the sets of a text or of a review. A type of its own rather
// than std::vector, so that a cut text's million sets can be constructed in
// it on every core (split/SetRoom.h): a vector constructs its elements on
// the one thread that makes it, and faulting in 140 MB of fresh pages on one
// thread was the join's critical path. To everyone else it is a plain owning
// container with the part of std::vector's interface the program uses.

#include <algorithm>
#include <functional>  // less
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "parser/model/Remittance.h"

namespace ERAParser::detail {
class SetRoom;
}  // namespace ERAParser::detail

/// The sets of a text or of a review, in order; a vector of Remittance.
class Remittances {
public:
  using value_type = Remittance;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = Remittance&;
  using const_reference = const Remittance&;
  using pointer = Remittance*;
  using const_pointer = const Remittance*;
  using iterator = Remittance*;
  using const_iterator = const Remittance*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  Remittances() noexcept = default;
  explicit Remittances(size_type count) { resize(count); }
  Remittances(std::initializer_list<Remittance> sets) : Remittances(sets.begin(), sets.end()) {}
  template <std::input_iterator It>
  Remittances(It first, It last) {
    insert(end(), first, last);
  }
  Remittances(const Remittances& other) : Remittances(other.begin(), other.end()) {}
  Remittances(Remittances&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  /// Copies or moves, as `other` was made.
  Remittances& operator=(Remittances other) noexcept {
    swap(other);
    return *this;
  }
  ~Remittances() {
    clear();
    if (data_) std::allocator<Remittance>().deallocate(data_, capacity_);
  }

  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return capacity_; }
  Remittance* data() noexcept { return data_; }
  const Remittance* data() const noexcept { return data_; }

  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  Remittance& operator[](size_type k) noexcept { return data_[k]; }
  const Remittance& operator[](size_type k) const noexcept { return data_[k]; }
  Remittance& at(size_type k) {
    if (k >= size_) throw std::out_of_range("Remittances::at");
    return data_[k];
  }
  const Remittance& at(size_type k) const {
    if (k >= size_) throw std::out_of_range("Remittances::at");
    return data_[k];
  }
  Remittance& front() noexcept { return data_[0]; }
  const Remittance& front() const noexcept { return data_[0]; }
  Remittance& back() noexcept { return data_[size_ - 1]; }
  const Remittance& back() const noexcept { return data_[size_ - 1]; }

  void reserve(size_type count) {
    if (count > capacity_) regrow(count);
  }
  void shrink_to_fit() {
    if (size_ < capacity_) regrow(size_);
  }
  void clear() noexcept {
    std::destroy(begin(), end());
    size_ = 0;
  }
  void swap(Remittances& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  friend void swap(Remittances& a, Remittances& b) noexcept { a.swap(b); }

  template <class... Args>
  Remittance& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // Built before growing, since an argument may be one of the sets.
      Remittance set(std::forward<Args>(args)...);
      regrow(grown(size_ + 1));
      return *::new (static_cast<void*>(data_ + size_++)) Remittance(std::move(set));
    }
    ::new (static_cast<void*>(data_ + size_)) Remittance(std::forward<Args>(args)...);
    return data_[size_++];
  }
  void push_back(const Remittance& set) { emplace_back(set); }
  void push_back(Remittance&& set) { emplace_back(std::move(set)); }
  void pop_back() noexcept { std::destroy_at(data_ + --size_); }

  void resize(size_type count) {
    if (count < size_) {
      std::destroy(begin() + count, end());
      size_ = count;
      return;
    }
    reserve(count);
    for (; size_ < count; ++size_) ::new (static_cast<void*>(data_ + size_)) Remittance();
  }

  /// Inserts the sets of [first, last) before `at`.
  template <std::input_iterator It>
  iterator insert(const_iterator at, It first, It last) {
    const auto offset = at - begin();
    const size_type before = size_;
    if constexpr (std::forward_iterator<It>) {
      const size_type added = static_cast<size_type>(std::distance(first, last));
      if (size_ + added > capacity_) {
        // A range of this list is copied apart before the room moves.
        if (inside(first)) {
          Remittances apart(first, last);
          return insert(at, std::make_move_iterator(apart.begin()), std::make_move_iterator(apart.end()));
        }
        regrow(grown(size_ + added));
      }
    }
    for (; first != last; ++first) emplace_back(*first);
    // Appended, then turned into place: moving a set allocates nothing.
    std::rotate(begin() + offset, begin() + static_cast<difference_type>(before), end());
    return begin() + offset;
  }
  iterator insert(const_iterator at, std::initializer_list<Remittance> sets) {
    return insert(at, sets.begin(), sets.end());
  }
  iterator insert(const_iterator at, const Remittance& set) { return insert(at, &set, &set + 1); }
  iterator insert(const_iterator at, Remittance&& set) {
    const auto offset = at - begin();
    emplace_back(std::move(set));
    std::rotate(begin() + offset, end() - 1, end());
    return begin() + offset;
  }
  iterator erase(const_iterator first, const_iterator last) {
    const auto from = begin() + (first - begin());
    const auto to = begin() + (last - begin());
    if (from == to) return from;  // no set moves onto itself
    const auto kept = std::move(to, end(), from);
    std::destroy(kept, end());
    size_ = static_cast<size_type>(kept - begin());
    return from;
  }
  iterator erase(const_iterator at) { return erase(at, at + 1); }

private:
  friend class ERAParser::detail::SetRoom;
  static_assert(std::is_nothrow_move_constructible_v<Remittance>, "growing moves the sets");

  /// Takes over `count` sets constructed at `data`, in room for `capacity`
  /// that std::allocator<Remittance> gave.
  Remittances(Remittance* data, size_type count, size_type capacity) noexcept
      : data_(data), size_(count), capacity_(capacity) {}

  /// Whether `it` points into this list's sets.
  template <class It>
  bool inside(const It& it) const noexcept {
    if constexpr (std::is_convertible_v<It, const Remittance*>) {
      const Remittance* p = it;
      return size_ != 0 && std::less_equal<const Remittance*>()(data_, p) && std::less<const Remittance*>()(p, data_ + size_);
    } else if constexpr (requires { it.base(); }) {
      return inside(it.base());
    } else {
      return false;
    }
  }
  size_type grown(size_type least) const noexcept { return std::max(least, 2 * capacity_); }

  void regrow(size_type capacity) {
    Remittance* fresh = capacity == 0 ? nullptr : std::allocator<Remittance>().allocate(capacity);
    if (data_) {
      std::uninitialized_move(begin(), end(), fresh);
      std::destroy(begin(), end());
      std::allocator<Remittance>().deallocate(data_, capacity_);
    }
    data_ = fresh;
    capacity_ = capacity;
  }

  Remittance* data_ = nullptr;
  size_type size_ = 0;
  size_type capacity_ = 0;
};
