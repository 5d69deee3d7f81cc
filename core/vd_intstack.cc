// vd_intstack.cc: vd_IntStack: a heap array of ints that starts at 100 items,
// doubles when full up to the int limit, and is copied deeply.
#include "vd_intstack.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

vd_IntStack::vd_IntStack() : top_(0), capacity_(0), items_(nullptr) {}

vd_IntStack::vd_IntStack(const vd_IntStack& other) : top_(0), capacity_(0), items_(nullptr) {
  if (other.capacity_ == 0) return;
  items_ = static_cast<int*>(malloc(static_cast<size_t>(other.capacity_) * sizeof(int)));
  if (!items_) return;  // without exceptions a copy that cannot get its array stays empty
  memcpy(items_, other.items_, static_cast<size_t>(other.top_) * sizeof(int));
  capacity_ = other.capacity_;
  top_ = other.top_;
}

vd_IntStack& vd_IntStack::operator=(const vd_IntStack& other) {
  if (this == &other) return *this;
  if (other.top_ > capacity_) {
    int* grown = static_cast<int*>(malloc(static_cast<size_t>(other.capacity_) * sizeof(int)));
    if (!grown) return *this;  // the heap is exhausted: the target is left as it was
    free(items_);
    items_ = grown;
    capacity_ = other.capacity_;
  }
  if (other.top_ > 0) memcpy(items_, other.items_, static_cast<size_t>(other.top_) * sizeof(int));
  top_ = other.top_;
  return *this;
}

vd_IntStack::~vd_IntStack() { free(items_); }

bool vd_IntStack::Push(int x) {
  if (top_ >= capacity_) {
    int newCapacity;
    if (capacity_ == 0) {
      newCapacity = kInitialCapacity;
    } else if (capacity_ == INT_MAX) {
      return false;
    } else {
      newCapacity = capacity_ > INT_MAX / 2 ? INT_MAX : 2 * capacity_;
    }
    if (static_cast<size_t>(newCapacity) > SIZE_MAX / sizeof(int)) return false;
    int* grown = static_cast<int*>(realloc(items_, static_cast<size_t>(newCapacity) * sizeof(int)));
    if (!grown) return false;
    items_ = grown;
    capacity_ = newCapacity;
  }
  items_[top_++] = x;
  return true;
}

bool vd_IntStack::Pop(int* out) {
  if (top_ < 1 || !out) return false;
  *out = items_[--top_];
  return true;
}

void vd_IntStack::Reset() { top_ = 0; }

int vd_IntStack::Count() const { return top_; }

int vd_IntStack::Capacity() const { return capacity_; }
