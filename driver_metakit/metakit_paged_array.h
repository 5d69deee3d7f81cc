// An array indexed by row whose pages of 256 entries are made on their first
// write, every entry reading as kDefault until then: the collector's scratch
// state per node costs what a pass touches, not the view.
#ifndef VD_METAKIT_PAGED_ARRAY_H
#define VD_METAKIT_PAGED_ARRAY_H

#include <stddef.h>

#include <memory>
#include <vector>

template <typename T, T kDefault>
class vd_MetakitPagedArray {
 public:
  size_t size() const { return size_; }
  // Entries past the old size read as kDefault; none are made.
  void resize(size_t n) {
    pages_.resize((n + kPageSize - 1) / kPageSize);
    size_ = n;
  }
  T Get(size_t i) const {
    const T* page = pages_[i / kPageSize].get();
    return page ? page[i % kPageSize] : kDefault;
  }
  T& operator[](size_t i) {
    std::unique_ptr<T[]>& page = pages_[i / kPageSize];
    if (!page) {
      page.reset(new T[kPageSize]);
      for (size_t k = 0; k < kPageSize; ++k) page[k] = kDefault;
    }
    return page[i % kPageSize];
  }
  // Every entry back to kDefault.
  void Reset() {
    for (std::unique_ptr<T[]>& page : pages_) page.reset();
  }

 private:
  static constexpr size_t kPageSize = 256;
  std::vector<std::unique_ptr<T[]>> pages_;
  size_t size_ = 0;
};

#endif  // VD_METAKIT_PAGED_ARRAY_H
