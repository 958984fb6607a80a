// A growable text: bytes appended in place onto the end of one buffer, which
// grows by reallocation from nothing when an append does not fit.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace text {

// Taken instead of std::string for the package's builder because libstdc++ 12
// appends out of line: every append calls into the shared library, which then
// calls memcpy. Here the room check and the copy are inline and only growing is
// a call, which brings a numeral's append to the cost of converting straight
// into the buffer.
//
// The buffer starts empty, without storage; its first block holds 32 bytes, and
// each later block twice the last (or the length needed, if more). It comes from
// operator new, so the runner's allocation counts see every block. The builder
// is moved, never copied.
class Builder {
 public:
  Builder() = default;
  Builder(Builder&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;
  Builder& operator=(Builder&&) = delete;
  ~Builder() { ::operator delete(data_); }

  void Append(std::string_view bytes) {
    if (capacity_ - size_ < bytes.size()) Grow(bytes.size());
    // An empty view may have a null pointer, which memcpy must not see.
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  std::string_view view() const { return {data_, size_}; }

 private:
  // Moves the text into a block with room for `more` bytes after it.
  void Grow(std::size_t more);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace text
