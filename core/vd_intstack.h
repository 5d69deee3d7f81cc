// vd_intstack.h: vd_IntStack, a growable stack of ints; the garbage collector
// keeps its work lists in two of them. The array is allocated at the first push
// (100 ints), doubles when full and is kept by Reset; copies are deep.
// No locks: one thread at a time per stack.
#ifndef VD_INTSTACK_H
#define VD_INTSTACK_H

class vd_IntStack {
 public:
  enum { kInitialCapacity = 100 };

  vd_IntStack();
  vd_IntStack(const vd_IntStack& other);
  vd_IntStack& operator=(const vd_IntStack& other);
  virtual ~vd_IntStack();

  // Pushes x; false, with nothing changed, when the stack cannot grow (int
  // limit reached or heap exhausted).
  bool Push(int x);

  // Pops the top item into *out; false, with *out untouched, when the stack
  // is empty or out is NULL.
  bool Pop(int* out);

  // Empties the stack; the array stays allocated.
  void Reset();

  // Number of items on the stack.
  int Count() const;

  // Number of items the array holds before it must grow.
  int Capacity() const;

 private:
  int top_;
  int capacity_;
  int* items_;
};

#endif  // VD_INTSTACK_H
