#include "text/builder.h"

#include <new>

namespace text {

// Out of line: it runs a dozen times in ten thousand appends, and keeping it out
// of Append keeps the appends small enough to inline.
void Builder::Grow(std::size_t more) {
  constexpr std::size_t kFirstBlock = 32;
  std::size_t needed = size_ + more;
  if (needed < size_) throw std::bad_alloc();  // the length would wrap
  std::size_t grown = capacity_ == 0 ? kFirstBlock : 2 * capacity_;
  if (grown < needed || grown < capacity_) grown = needed;
  char* next = static_cast<char*>(::operator new(grown));
  if (size_ > 0) std::memcpy(next, data_, size_);
  ::operator delete(data_);
  data_ = next;
  capacity_ = grown;
}

}  // namespace text
