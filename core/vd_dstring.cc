// vd_dstring.cc: vd_DString: inline buffer for short texts, heap block of twice
// the needed size beyond that, deep copies, and appends that check the int limit
// before they touch memory, so a failed append leaves the string as it was.
#include "vd_dstring.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

vd_DString::vd_DString() : buffer_(inlineBuffer_), capacity_(kInlineSize), length_(0) {
  inlineBuffer_[0] = '\0';
}

vd_DString::vd_DString(const vd_DString& other)
    : buffer_(inlineBuffer_), capacity_(kInlineSize), length_(0) {
  inlineBuffer_[0] = '\0';
  // Without exceptions a copy that cannot get its heap block stays empty.
  Append(other.buffer_, other.length_);
}

vd_DString& vd_DString::operator=(const vd_DString& other) {
  if (this == &other) return *this;
  if (other.length_ < capacity_) {
    memcpy(buffer_, other.buffer_, static_cast<size_t>(other.length_) + 1);
    length_ = other.length_;
    return *this;
  }
  // other.length_ >= capacity_ >= 201, so it is at most INT_MAX - 1.
  int newCapacity = other.length_ > INT_MAX / 2 ? INT_MAX : 2 * other.length_;
  char* block = static_cast<char*>(malloc(static_cast<size_t>(newCapacity)));
  if (!block) return *this;  // the heap is exhausted: the target is left as it was
  memcpy(block, other.buffer_, static_cast<size_t>(other.length_) + 1);
  if (OnHeap()) free(buffer_);
  buffer_ = block;
  capacity_ = newCapacity;
  length_ = other.length_;
  return *this;
}

vd_DString::~vd_DString() {
  if (OnHeap()) free(buffer_);
}

void vd_DString::Reset() {
  if (OnHeap()) free(buffer_);
  buffer_ = inlineBuffer_;
  capacity_ = kInlineSize;
  length_ = 0;
  inlineBuffer_[0] = '\0';
}

bool vd_DString::Append(const char* text, int n) {
  if (!text) return true;
  if (n < 0) {
    size_t textLength = strlen(text);
    if (textLength > static_cast<size_t>(INT_MAX)) return false;
    n = static_cast<int>(textLength);
  }
  // The new length and its NUL must fit in an int.
  if (n > INT_MAX - 1 - length_) return false;
  int newLength = length_ + n;
  if (newLength >= capacity_) {
    int newCapacity = newLength > INT_MAX / 2 ? INT_MAX : 2 * newLength;
    char* block = static_cast<char*>(malloc(static_cast<size_t>(newCapacity)));
    if (!block) return false;
    memcpy(block, buffer_, static_cast<size_t>(length_));
    // Copied before the old buffer goes: the text may lie inside it.
    memcpy(block + length_, text, static_cast<size_t>(n));
    if (OnHeap()) free(buffer_);
    buffer_ = block;
    capacity_ = newCapacity;
  } else {
    memmove(buffer_ + length_, text, static_cast<size_t>(n));
  }
  length_ = newLength;
  buffer_[length_] = '\0';
  return true;
}

const char* vd_DString::Get() const { return length_ > 0 ? buffer_ : nullptr; }

char* vd_DString::GetCopy() const {
  if (length_ == 0) return nullptr;
  char* copy = static_cast<char*>(malloc(static_cast<size_t>(length_) + 1));
  if (copy) memcpy(copy, buffer_, static_cast<size_t>(length_) + 1);
  return copy;
}

int vd_DString::Length() const { return length_; }

int vd_DString::Capacity() const { return capacity_; }

int vd_DString::SetLength(int n) {
  if (n >= 0 && n <= length_) {
    length_ = n;
    buffer_[length_] = '\0';
  }
  return length_;
}
