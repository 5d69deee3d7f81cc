// vd_dstring.h: vd_DString, a growable character buffer that keeps texts of up
// to 200 bytes inside the object and moves to the heap beyond that. The text is
// always NUL-terminated; copies are deep. Failures leave the string unchanged.
// No locks: one thread at a time per string.
#ifndef VD_DSTRING_H
#define VD_DSTRING_H

class vd_DString {
 public:
  enum { kInlineSize = 201 };  // 200 characters and the terminating NUL

  vd_DString();
  vd_DString(const vd_DString& other);
  vd_DString& operator=(const vd_DString& other);
  virtual ~vd_DString();

  // Frees a heap buffer and empties the text.
  void Reset();

  // Appends n bytes of text, or the whole text up to its NUL when n < 0; a
  // NULL text is ignored. The text may lie inside this string's own buffer.
  // False, with nothing changed, when the result would not fit in an int or
  // the heap is exhausted.
  bool Append(const char* text, int n = -1);

  // The text, owned by the string and valid until it next changes; NULL when
  // the string is empty.
  const char* Get() const;

  // A heap copy of the text with its NUL, which the caller frees with free();
  // NULL when the string is empty or the heap is exhausted.
  char* GetCopy() const;

  int Length() const;

  // Bytes available in the buffer in use, the NUL included.
  int Capacity() const;

  // Shortens the text to n bytes when 0 <= n <= Length(); any other n changes
  // nothing. Returns the length after the call.
  int SetLength(int n);

 private:
  bool OnHeap() const { return buffer_ != inlineBuffer_; }

  char* buffer_;
  char inlineBuffer_[kInlineSize];
  int capacity_;
  int length_;
};

#endif  // VD_DSTRING_H
