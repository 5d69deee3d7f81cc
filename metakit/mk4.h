// mk4.h: the part of Metakit 2.4's C++ API that the storage driver uses, over
// Metakit's own file format, so that files interchange with Metakit 2.4.
// One thread at a time per storage. Row indexes outside [0, GetSize()) read as
// defaults and writes to them are dropped; Metakit 2.4 itself does not check
// them, so portable callers keep them in range. No call throws.
#ifndef VANDREL_METAKIT_MK4_H
#define VANDREL_METAKIT_MK4_H

typedef int t4_i32;
typedef unsigned char t4_byte;

class c4_Bytes;
class c4_Cursor;
class c4_Property;
class c4_RowRef;
class c4_Sequence;
class c4_Storage;
class c4_View;

// Int cells are read and written at nearly every step of the graph's
// operations, from many places: left to itself the compiler keeps these out
// of line there, and the call costs more than the access.
#if defined(__GNUC__)
#define MK_CELL_INLINE inline __attribute__((always_inline))
#else
#define MK_CELL_INLINE inline
#endif

namespace mk_internal {
class StorageData;
class FileLayer;
struct Column;

// Int and double cells are kept in blocks of rows that never move as a
// column grows. A block in memory holds its cells at its own width in bits:
// 1, 2 or 4 (packed from the low bits of each byte), 8, 16 or 32 (signed, in
// the machine's order) for ints, 64 for doubles. A block still in the file
// has width 0 and no cells (kUnreadBlock): all its bytes are zero, so that a
// table of unread blocks costs no memory until it is touched.
constexpr int kCellBlockShift = 10;
constexpr unsigned kCellBlockMask = (1u << kCellBlockShift) - 1;
constexpr int kUnreadBlock = 0;
struct CellBlock {
  void* cells = nullptr;
  int width = 0;
  int capacity = 0;  // rows the cells have room for
};

// The cells of one property in one view, found by property id: what the
// inline cell reads and writes below use, so that a cell costs a block
// lookup and a switch on its width.
// Kept current by the view whenever its columns or their blocks change.
struct CellSlot {
  CellBlock* blocks = nullptr;  // int and double columns: the blocks of `count` rows
  long long count = 0;
  Column* column = nullptr;  // null when the view lacks the property
  int index = -1;            // the column's position in the view
  char type = 0;             // 0 when the view lacks the property
  // Column and view are already marked changed: a write may go straight to
  // a block that has room for the value.
  bool writable = false;
  // The column's cells are all in the file and it has no blocks yet: reads
  // ask the column.
  bool pending = false;
  // When not null, a write sets the bit of its row's block of 512 rows here.
  unsigned long long* changed = nullptr;
};

// Cell i of an int block that is in memory; false for a block still in the
// file.
MK_CELL_INLINE bool ReadIntCell(const CellBlock& block, unsigned i, t4_i32* value) {
  const unsigned char* bytes = static_cast<const unsigned char*>(block.cells);
  switch (block.width) {
    case 1:
      *value = (bytes[i >> 3] >> (i & 7)) & 1;
      return true;
    case 2:
      *value = (bytes[i >> 2] >> ((i & 3) * 2)) & 3;
      return true;
    case 4:
      *value = (bytes[i >> 1] >> ((i & 1) * 4)) & 15;
      return true;
    case 8:
      *value = static_cast<const signed char*>(block.cells)[i];
      return true;
    case 16:
      *value = static_cast<const short*>(block.cells)[i];
      return true;
    case 32:
      *value = static_cast<const t4_i32*>(block.cells)[i];
      return true;
    default:
      return false;
  }
}

// Writes cell i when its block is in memory at a width that holds the
// value; false otherwise.
MK_CELL_INLINE bool WriteIntCell(const CellBlock& block, unsigned i, t4_i32 value) {
  switch (block.width) {
    case 32:
      static_cast<t4_i32*>(block.cells)[i] = value;
      return true;
    case 16:
      if (value != short(value)) return false;
      static_cast<short*>(block.cells)[i] = short(value);
      return true;
    case 8:
      if (value != (signed char)(value)) return false;
      static_cast<signed char*>(block.cells)[i] = (signed char)(value);
      return true;
    case 1:
    case 2:
    case 4: {
      const unsigned width = unsigned(block.width), perByte = 8 / width;
      if (unsigned(value) >> width != 0) return false;
      unsigned char& byte = static_cast<unsigned char*>(block.cells)[i / perByte];
      const unsigned shift = (i % perByte) * width;
      byte = (unsigned char)((byte & ~(((1u << width) - 1) << shift)) | (unsigned(value) << shift));
      return true;
    }
    default:
      return false;
  }
}

// Doubles compare by their bits: -0.0 and NaNs are values of their own.
inline bool SameBits(double a, double b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
  for (unsigned k = 0; k < sizeof a; ++k)
    if (x[k] != y[k]) return false;
  return true;
}

// Changes are marked by blocks of 2^kChangedShift rows, a bit each, 64 to a
// word.
constexpr int kChangedShift = 9;
constexpr int kChangedWordShift = kChangedShift + 6;

// After an inline cell write: the block of the row is marked changed, so
// that the commit may write just that block.
inline void MarkCellChanged(CellSlot* slot, unsigned long long row) {
  if (slot->changed)
    slot->changed[row >> kChangedWordShift] |= 1ull << ((row >> kChangedShift) & 63);
}
}  // namespace mk_internal

// A pointer and a length. Built from a buffer without copying, the buffer must
// outlive the object; with makeCopy (or after copying a c4_Bytes that owns its
// bytes) the object owns a private copy. Bytes read from a storage point into
// the storage and stay valid while that cell is unchanged and the storage open.
class c4_Bytes {
 public:
  c4_Bytes();
  c4_Bytes(const void* buffer, int length);
  c4_Bytes(const void* buffer, int length, bool makeCopy);
  c4_Bytes(const c4_Bytes& other);
  c4_Bytes& operator=(const c4_Bytes& other);
  ~c4_Bytes();

  const t4_byte* Contents() const { return contents_; }
  int Size() const { return size_; }

 private:
  void TakeCopy(const void* buffer, int length);

  const t4_byte* contents_;
  int size_;
  t4_byte* owned_;
};

// A column name with a type letter: 'I' 32-bit int, 'D' double, 'S' string,
// 'B' bytes. Names are matched without regard to ASCII case. Property objects
// may be static and shared by every storage of the process.
class c4_Property {
 public:
  c4_Property(char type, const char* name);

  const char* Name() const { return name_; }
  char Type() const { return type_; }
  // Equal for names equal without regard to case.
  int GetId() const { return id_; }

 private:
  const char* name_;  // interned, lives as long as the process
  char type_;
  int id_;
};

// A row of a view: the sequence that holds it and the row index.
class c4_Cursor {
 public:
  c4_Cursor(c4_Sequence& sequence, int index) : _seq(&sequence), _index(index) {}
  c4_RowRef operator*() const;

  c4_Sequence* _seq;
  int _index;
};

// Names one row of a view for the cell syntax prop(view[i]). It does not keep
// the view alive: use it while the view exists.
class c4_RowRef {
 public:
  explicit c4_RowRef(c4_Cursor cursor) : cursor_(cursor) {}
  c4_Cursor operator&() const { return cursor_; }

 private:
  c4_Cursor cursor_;
};

// Cell references returned by the properties' operator(). Reading a column the
// view lacks gives the default (0, 0.0, "", no bytes); writing adds it as a
// temporary column (see c4_View::AddProperty). Assigning one reference to
// another copies the value.
class c4_IntRef {
 public:
  c4_IntRef(const c4_RowRef& row, const c4_Property& prop) : cursor_(&row), prop_(prop.GetId()) {}
  inline operator t4_i32() const;
  inline c4_IntRef& operator=(t4_i32 value);
  c4_IntRef& operator=(const c4_IntRef& other) { return *this = static_cast<t4_i32>(other); }
  c4_IntRef(const c4_IntRef&) = default;

 private:
  // The slow read, given the cursor and property by value so that the
  // inline read keeps them in registers.
  static t4_i32 ReadPending(c4_Cursor cursor, int prop);
  void WriteSlow(t4_i32 value);

  c4_Cursor cursor_;
  int prop_;
};

class c4_DoubleRef {
 public:
  c4_DoubleRef(const c4_RowRef& row, const c4_Property& prop)
      : cursor_(&row), prop_(prop.GetId()) {}
  inline operator double() const;
  inline c4_DoubleRef& operator=(double value);
  c4_DoubleRef& operator=(const c4_DoubleRef& other) { return *this = static_cast<double>(other); }
  c4_DoubleRef(const c4_DoubleRef&) = default;

 private:
  double ReadPending() const;
  void WriteSlow(double value);

  c4_Cursor cursor_;
  int prop_;
};

// A string read is a NUL-terminated text owned by the storage, valid while the
// cell is unchanged and the storage open. A write stores up to the first NUL;
// a null pointer stores "".
class c4_StringRef {
 public:
  c4_StringRef(const c4_RowRef& row, const c4_Property& prop)
      : cursor_(&row), prop_(prop.GetId()) {}
  operator const char*() const;
  c4_StringRef& operator=(const char* value);
  c4_StringRef& operator=(const c4_StringRef& other);
  c4_StringRef(const c4_StringRef&) = default;

 private:
  c4_Cursor cursor_;
  int prop_;
};

class c4_BytesRef {
 public:
  c4_BytesRef(const c4_RowRef& row, const c4_Property& prop) : cursor_(&row), prop_(prop.GetId()) {}
  operator c4_Bytes() const;
  c4_BytesRef& operator=(const c4_Bytes& value);
  c4_BytesRef& operator=(const c4_BytesRef& other);
  c4_BytesRef(const c4_BytesRef&) = default;

 private:
  c4_Cursor cursor_;
  int prop_;
};

class c4_IntProp : public c4_Property {
 public:
  explicit c4_IntProp(const char* name) : c4_Property('I', name) {}
  c4_IntRef operator()(const c4_RowRef& row) const { return c4_IntRef(row, *this); }
};

class c4_DoubleProp : public c4_Property {
 public:
  explicit c4_DoubleProp(const char* name) : c4_Property('D', name) {}
  c4_DoubleRef operator()(const c4_RowRef& row) const { return c4_DoubleRef(row, *this); }
};

class c4_StringProp : public c4_Property {
 public:
  explicit c4_StringProp(const char* name) : c4_Property('S', name) {}
  c4_StringRef operator()(const c4_RowRef& row) const { return c4_StringRef(row, *this); }
};

class c4_BytesProp : public c4_Property {
 public:
  explicit c4_BytesProp(const char* name) : c4_Property('B', name) {}
  c4_BytesRef operator()(const c4_RowRef& row) const { return c4_BytesRef(row, *this); }
};

// The rows and columns behind a view. Shared by every c4_View of it and kept
// alive by them; it outlives its storage harmlessly (then it is in memory
// only, but for committed cells not read yet, which still come from the file).
class c4_Sequence {
 public:
  int NumRows() const { return int(rows); }
  // Rows appended read as defaults; rows cut off are gone.
  void Resize(int newSize, int growBy = -1);
  // Row index takes every property of source, matched by name; properties
  // source lacks are reset to defaults; those this view lacks are added as
  // temporary columns.
  void SetAt(int index, c4_Cursor source);

  void IncRef();
  void DecRef();

 protected:
  c4_Sequence() = default;
  ~c4_Sequence() = default;
  c4_Sequence(const c4_Sequence&) = delete;
  c4_Sequence& operator=(const c4_Sequence&) = delete;

  // The slot of a property of that type, or null: the view lacks it or has it
  // with another type.
  mk_internal::CellSlot* Slot(int prop, char type) const {
    if (unsigned(prop) >= slotCount) return nullptr;
    mk_internal::CellSlot* slot = slots + prop;
    return slot->type == type ? slot : nullptr;
  }

  // Kept by the view that derives from this (see CellSlot).
  long long rows = 0;
  mk_internal::CellSlot* slots = nullptr;
  unsigned slotCount = 0;

  friend class c4_IntRef;
  friend class c4_DoubleRef;
};

// A handle on a table. Views taken from a storage stay valid across Commit and
// restructuring GetAs and see the new structure; a default-constructed view is
// an empty table in memory.
class c4_View {
 public:
  c4_View();
  explicit c4_View(c4_Sequence* sequence);
  c4_View(const c4_View& other);
  c4_View& operator=(const c4_View& other);
  ~c4_View();

  int GetSize() const { return seq_->NumRows(); }
  void SetSize(int newSize, int growBy = -1);

  // Index of the property in this view. An absent one is added as a temporary
  // column of defaults: readable and writable, not in the description, and
  // discarded by the next Commit unless a GetAs names it first.
  int AddProperty(const c4_Property& prop);
  int NumProperties() const;
  c4_Property NthProperty(int index) const;

  c4_RowRef GetAt(int index) const { return c4_RowRef(c4_Cursor(*seq_, index)); }
  c4_RowRef operator[](int index) const { return GetAt(index); }
  void SetAt(int index, const c4_RowRef& source);

 private:
  c4_Sequence* seq_;
};

// Says whether the storage's file could be opened and holds a sound storage.
// Columns are read from the file on first use: should such a read fail, or
// find unsound bytes, the storage turns invalid from then on and the column
// reads as defaults.
class c4_Strategy {
 public:
  bool IsValid() const { return valid_; }

  // Beyond the classic interface, for a program that keeps one storage per
  // file: the device and inode of the open file, which tell files apart
  // whatever names reach them (false when no file was opened); and the
  // removal of the file's name, done only while that name still names this
  // file and by the process that opened it (false otherwise).
  bool FileIdentity(unsigned long long* device, unsigned long long* inode) const;
  bool RemoveFile();

 private:
  friend class mk_internal::StorageData;
  bool valid_ = false;
  mk_internal::FileLayer* file_ = nullptr;  // the storage's file once opened
};

// An open storage file. Mode 0 opens read-only, 1 read-write (a missing file
// is then created empty; any other mode counts as 1). A missing or zero-length file is a new, empty
// storage; any other file without a sound committed state in it is refused:
// Strategy().IsValid() is false, nothing is read from it and it is never
// written. Changes live in memory until Commit, which is atomic: a crash at any
// point leaves the previous or the new committed state. Destroying the object
// without Commit drops every uncommitted change. A read-write storage is the
// file's one writer until it is destroyed: a second read-write open of the
// file, from this process or another, is refused (see file_lock.h).
class c4_Storage {
 public:
  c4_Storage(const char* fileName, int mode);
  ~c4_Storage();
  c4_Storage(const c4_Storage&) = delete;
  c4_Storage& operator=(const c4_Storage&) = delete;

  c4_Strategy& Strategy() const { return *strategy_; }

  // With no name, the description of every view ("" when there is none); with
  // a view name, that view's property list, or 0 when it is absent. The text
  // belongs to the storage and lasts until the next call.
  const char* Description(const char* name = 0);

  // The view of that name (any case), created, restructured to exactly the
  // given properties, or (for a bare name without brackets) removed.
  c4_View GetAs(const char* description);

  // Writes what changed since the last commit (nothing at all when nothing
  // did) and makes it durable. False when read-only, invalid, or a write
  // failed (the last committed state then stays intact on disk), and, writing
  // nothing, when the file no longer holds the state this storage last read
  // or committed (a program that ignores the locks changed it). Temporary
  // columns are discarded.
  bool Commit(bool full = false);

 private:
  mk_internal::StorageData* data_;
  c4_Strategy* strategy_;  // inside data_
};

// ---- inline cell access: one array element, or the out-of-line path that
// adds columns, sizes arrays and marks changes ----

MK_CELL_INLINE c4_IntRef::operator t4_i32() const {
  const mk_internal::CellSlot* slot = cursor_._seq->Slot(prop_, 'I');
  unsigned long long row = unsigned(cursor_._index);
  if (!slot || row >= (unsigned long long)slot->count)
    return slot && slot->pending ? ReadPending(cursor_, prop_) : 0;
  t4_i32 value;
  if (mk_internal::ReadIntCell(slot->blocks[row >> mk_internal::kCellBlockShift],
                               unsigned(row) & mk_internal::kCellBlockMask, &value))
    return value;
  return ReadPending(cursor_, prop_);
}

MK_CELL_INLINE c4_IntRef& c4_IntRef::operator=(t4_i32 value) {
  mk_internal::CellSlot* slot = cursor_._seq->Slot(prop_, 'I');
  unsigned long long row = unsigned(cursor_._index);
  if (slot && slot->writable && row < (unsigned long long)slot->count) {
    const mk_internal::CellBlock& block = slot->blocks[row >> mk_internal::kCellBlockShift];
    const unsigned i = unsigned(row) & mk_internal::kCellBlockMask;
    t4_i32 old;
    // A cell written its own value changes nothing, and marks nothing.
    if (mk_internal::ReadIntCell(block, i, &old) && old == value) return *this;
    if (mk_internal::WriteIntCell(block, i, value)) {
      mk_internal::MarkCellChanged(slot, row);
      return *this;
    }
  }
  WriteSlow(value);
  return *this;
}

inline c4_DoubleRef::operator double() const {
  const mk_internal::CellSlot* slot = cursor_._seq->Slot(prop_, 'D');
  unsigned long long row = unsigned(cursor_._index);
  if (!slot || row >= (unsigned long long)slot->count)
    return slot && slot->pending ? ReadPending() : 0.0;
  const mk_internal::CellBlock& block = slot->blocks[row >> mk_internal::kCellBlockShift];
  if (block.width == 64)
    return static_cast<const double*>(block.cells)[unsigned(row) & mk_internal::kCellBlockMask];
  return ReadPending();
}

inline c4_DoubleRef& c4_DoubleRef::operator=(double value) {
  mk_internal::CellSlot* slot = cursor_._seq->Slot(prop_, 'D');
  unsigned long long row = unsigned(cursor_._index);
  const mk_internal::CellBlock* block =
      slot && slot->writable && row < (unsigned long long)slot->count
          ? &slot->blocks[row >> mk_internal::kCellBlockShift]
          : nullptr;
  if (block && block->width == 64) {
    double& cell = static_cast<double*>(block->cells)[unsigned(row) & mk_internal::kCellBlockMask];
    if (!mk_internal::SameBits(cell, value)) {
      cell = value;
      mk_internal::MarkCellChanged(slot, row);
    }
  } else {
    WriteSlow(value);
  }
  return *this;
}

#endif  // VANDREL_METAKIT_MK4_H
