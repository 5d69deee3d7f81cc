// Views, rows and cells: c4_View, c4_Sequence, the cell references and
// properties, description parsing and whole-row copies. Cell reads and writes
// touch one array element; indexes outside the view read as defaults and
// writes to them are dropped, so a caller's bad index never corrupts memory.
#include <cstring>

#include "internal/mk_storage_data.h"

namespace mk_internal {

namespace {

// Names reach callers as C strings, so a NUL byte cannot be part of one.
bool IsNameByte(char c) { return c != ',' && c != '[' && c != ']' && c != ':' && c != '\0'; }

// Handles ASCII letters only and leaves other bytes as they are, so an unknown type letter still
// reaches IsScalarType and is refused there.
char UpperType(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

// The four cell types a column may have. Lower-case letters do not pass, so a lenient caller has
// to raise them first.
bool IsScalarType(char c) { return c == 'I' || c == 'D' || c == 'S' || c == 'B'; }

// Reads one view description in a single pass. In lenient mode "people[name,age:int]" gives name
// as S and age as I; strict mode refuses it at the first property, which has no type. Strict text
// must look as Describe() writes it. On false the outputs may be partly filled, so callers must
// not use them.
bool ParseViewDescription(const std::string& text, bool lenient, std::string* name,
                          std::vector<PropertyDecl>* props, bool* hasBrackets) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && IsNameByte(text[i])) ++i;
  if (i == 0) return false;
  *name = text.substr(0, i);
  props->clear();
  // The text ended with the name. The flag lets the caller tell "people" from "people[]", which is
  // a view without properties.
  if (i == n) {
    *hasBrackets = false;
    return lenient;  // a bare name is a removal request, never stored
  }
  *hasBrackets = true;
  // The name may have stopped at a comma, a colon, a closing bracket or a NUL byte; none of these
  // can open a property list.
  if (text[i] != '[') return false;
  ++i;
  if (i < n && text[i] == ']') return i + 1 == n;
  for (;;) {
    size_t start = i;
    while (i < n && IsNameByte(text[i])) ++i;
    // Refuses an empty property name, as after the comma in "a[b:I,]", and text that ends before
    // its bracket closes. The second test also makes the read of text[i] below valid.
    if (i == start || i == n) return false;
    PropertyDecl viewText;
    viewText.name = text.substr(start, i - start);
    // This default lasts only in lenient mode; strict mode returns false below when the colon is
    // missing.
    viewText.type = 'S';
    if (text[i] == ':') {
      ++i;
      if (i == n) return false;
      viewText.type = lenient ? UpperType(text[i]) : text[i];
      if (!IsScalarType(viewText.type)) return false;
      ++i;
      // Lenient text may spell a type out: of "int" only the first letter counts and the rest is
      // skipped. An opening bracket would start a nested view, which is refused.
      if (lenient) {
        while (i < n && text[i] != ',' && text[i] != ']') {
          if (text[i] == '[') return false;
          ++i;
        }
      }
    } else if (!lenient) {
      return false;
    }
    // Stepping over the type may have reached the end of the text, and the reads below need a
    // character.
    if (i == n) return false;
    bool duplicate = false;
    // In lenient mode the first declaration of a name wins and later ones are dropped, whatever
    // their type; strict mode refuses the whole text.
    for (const PropertyDecl& p : *props) duplicate = duplicate || NamesEqual(p.name, viewText.name);
    if (duplicate && !lenient) return false;
    if (!duplicate) props->push_back(viewText);
    if (text[i] == ']') return i + 1 == n;
    // In strict mode this also catches a type longer than one letter, such as "age:Int".
    if (text[i] != ',') return false;
    ++i;
  }
}

// Cuts the text at the commas outside brackets: "a[x:I,y:S],b[z:D]" gives "a[x:I,y:S]" and
// "b[z:D]". The pieces are not checked here, and an empty one, as after a trailing comma, is
// passed on. On false the list may hold the pieces found so far.
bool SplitRootDescription(const std::string& text, std::vector<std::string>* views) {
  views->clear();
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') ++depth;
    // The depth drops only on a closing bracket, since && skips the decrement otherwise. Failing
    // at once matters: "]a[" would end at depth 0 and pass the final check.
    if (text[i] == ']' && --depth < 0) return false;
    if (text[i] == ',' && depth == 0) {
      views->push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (depth != 0) return false;
  // The last piece has no comma after it. The test keeps an empty text at no views instead of one
  // with an empty description.
  if (!text.empty()) views->push_back(text.substr(start));
  return true;
}

// Counts the lasting columns. As AddColumn keeps these ahead of the temporary ones, the count is
// also the index where the next lasting column goes.
int ViewData::NumDescribed() const {
  int n = 0;
  for (const auto& c : columns) n += c->temporary ? 0 : 1;
  return n;
}

// Keeps lasting columns before temporary ones. With three lasting and two temporary columns, a new
// lasting one goes in at index 3 and a new temporary one at 5. An insertion in the middle shifts
// the indexes behind it, so an index kept from before may be stale.
int ViewData::AddColumn(int prop, char type, const char* columnName, bool temporary) {
  auto column = std::make_unique<Column>();
  column->prop = prop;
  column->type = type;
  column->name = columnName;
  column->temporary = temporary;
  column->dirty = true;
  int at = temporary ? int(columns.size()) : NumDescribed();
  columns.insert(columns.begin() + at, std::move(column));
  ColumnsChanged();
  return at;
}

// Rebuilds the table that maps a property id straight to its column; ids 2 and 5 need six entries,
// and those without a column stay default. It must run after each change to the column list,
// because the slots hold column indexes. The column pointers survive an insertion, as the list
// owns the columns through unique_ptr.
void ViewData::ColumnsChanged() {
  slotTable_.clear();
  for (size_t i = 0; i < columns.size(); ++i) {
    size_t prop = size_t(columns[i]->prop);
    if (prop >= slotTable_.size()) slotTable_.resize(prop + 1);
    CellSlot& slot = slotTable_[prop];
    slot.column = columns[i].get();
    slot.index = int(i);
    slot.type = columns[i]->type;
  }
  // Taken only after the loop, since each resize may move the table.
  slots = slotTable_.data();
  slotCount = unsigned(slotTable_.size());
  for (const auto& c : columns) SyncSlot(*c);
}

void ViewData::SyncSlot(const Column& column) {
  CellSlot& slot = slotTable_[size_t(column.prop)];
  // The inline path writes through the slot: what it points at is the
  // column's own, not const.
  Column& target = const_cast<Column&>(column);
  slot.blocks = target.cells.Table();
  slot.count = target.cells.TableRows();
  slot.pending = slot.count < target.cells.Rows();
  // An inline write marks its row's block through the bits, which must
  // reach every cell it may write.
  slot.changed = column.changed.all ? nullptr : target.changed.bits.data();
  slot.writable = column.dirty && (column.temporary || dirty) &&
                  (column.changed.all || column.changed.Covered() >= slot.count);
}

// A write to a property the view lacks creates a temporary column, which Describe() leaves out. If
// the property exists with another type, the result is null and the write is dropped.
Column* ViewData::ColumnForWrite(int prop, char type) {
  int index = Find(prop);
  if (index < 0) index = AddColumn(prop, type, FoldedName(prop), true);
  Column* column = columns[size_t(index)].get();
  return column->type == type ? column : nullptr;
}

void ViewData::MarkChanged() { dirty = true; }

// Writes the form that the strict parser accepts, such as "people[name:S,age:I]", or "people[]"
// without lasting columns. Temporary columns are left out.
std::string ViewData::Describe() const {
  std::string out = name + "[";
  bool first = true;
  for (const auto& c : columns) {
    if (c->temporary) continue;
    if (!first) out += ',';
    first = false;
    out += c->name;
    out += ':';
    out += c->type;
  }
  return out + "]";
}

void ViewData::SetRows(int64_t newRows) {
  if (noMemory) return;
  if (newRows < 0) newRows = 0;
  if (newRows == rows) return;
  // Cutting off committed rows changes cells; rows added past them, or cut
  // off again, change only the row count, which the commit sees.
  const bool cutsCommitted = newRows < rows && newRows < committedRows;
  if (newRows < rows)
    for (auto& c : columns) c->Truncate(newRows);
  rows = newRows;
  if (cutsCommitted)
    for (auto& c : columns) {
      c->dirty = c->inlineChanged = true;
      c->changed.MarkAll();
    }
  dirty = true;
  for (const auto& c : columns) SyncSlot(*c);
}

namespace {

// Copies one cell, marking the column only when the value changes.
void CopyCell(Column* to, int64_t index, Column& from, int64_t fromIndex, int64_t rows,
              int64_t committedRows) {
  switch (to->type) {
    case 'I':
      to->SetInt(index, from.Int(fromIndex), rows);
      return;
    case 'D':
      to->SetDouble(index, from.Double(fromIndex), rows);
      return;
    default: {
      const char* data = from.ItemData(fromIndex);
      to->SetItem(index, data, from.ItemSize(fromIndex), committedRows);
      return;
    }
  }
}

}  // namespace

void ViewData::AfterOutOfMemory() {
  try {
    ColumnsChanged();
  } catch (const std::bad_alloc&) {
    slotTable_ = std::vector<CellSlot>();
    slots = nullptr;
    slotCount = 0;
  }
  FailStorage(storage);
}

void ViewData::CopyRow(int64_t index, ViewData& source, int64_t sourceIndex) {
  if (&source == this && index == sourceIndex) return;
  if (index < 0 || index >= rows || sourceIndex < 0 || sourceIndex >= source.rows) return;
  for (const auto& from : source.columns)
    if (Find(from->prop) < 0) AddColumn(from->prop, from->type, from->name.c_str(), true);
  for (auto& to : columns) {
    int s = source.Find(to->prop);
    if (s >= 0 && source.columns[size_t(s)]->type == to->type)
      CopyCell(to.get(), index, *source.columns[size_t(s)], sourceIndex, rows, committedRows);
    else
      to->ResetCell(index, committedRows);
    if (to->dirty && !to->temporary) dirty = true;
  }
  for (auto& s : source.columns) source.SyncSlot(*s);
  for (const auto& c : columns) SyncSlot(*c);
}

}  // namespace mk_internal

using mk_internal::Column;
using mk_internal::GuardView;
using mk_internal::ViewData;

// ---- c4_Bytes ----

c4_Bytes::c4_Bytes() : contents_(nullptr), size_(0), owned_(nullptr) {}

// Only borrows the buffer, which must outlive this object and its plain copies. A negative length
// counts as 0.
c4_Bytes::c4_Bytes(const void* buffer, int length)
    : contents_(static_cast<const t4_byte*>(buffer)),
      size_(length < 0 ? 0 : length),
      owned_(nullptr) {}

c4_Bytes::c4_Bytes(const void* buffer, int length, bool makeCopy) : c4_Bytes(buffer, length) {
  if (makeCopy) TakeCopy(buffer, size_);
}

// A copy of an owner gets its own buffer; a copy of a borrower points at the same outside buffer.
c4_Bytes::c4_Bytes(const c4_Bytes& other) : c4_Bytes(other.contents_, other.size_) {
  if (other.owned_) TakeCopy(other.contents_, other.size_);
}

c4_Bytes& c4_Bytes::operator=(const c4_Bytes& other) {
  // Without this test, self-assignment would clear owned_, take no copy, and then free the bytes
  // that contents_ still points at.
  if (this != &other) {
    t4_byte* old = owned_;
    owned_ = nullptr;
    contents_ = other.contents_;
    size_ = other.size_;
    if (other.owned_) TakeCopy(other.contents_, other.size_);
    delete[] old;
  }
  return *this;
}

c4_Bytes::~c4_Bytes() { delete[] owned_; }

// Out of memory, the copy holds no bytes.
void c4_Bytes::TakeCopy(const void* buffer, int length) {
  owned_ = nullptr;
  if (length > 0 && buffer) {
    owned_ = new (std::nothrow) t4_byte[size_t(length)];
    if (owned_) std::memcpy(owned_, buffer, size_t(length));
  }
  contents_ = owned_;
  size_ = owned_ ? length : 0;
}

// ---- properties ----

// Out of memory, the property has no id: no view has it, and writes through
// it are dropped.
c4_Property::c4_Property(char type, const char* name) : name_(""), type_(type), id_(-1) {
  try {
    id_ = mk_internal::InternFolded(name, &name_);
  } catch (const std::bad_alloc&) {
    name_ = "";
  }
}

// ---- rows ----

c4_RowRef c4_Cursor::operator*() const { return c4_RowRef(*this); }

// ---- cell references ----

namespace {

// Unlike ColumnForWrite it never adds a column: reading a property the view lacks gives null, and
// the callers then return their default.
Column* ReadColumn(const c4_Cursor& cursor, int prop, char type) {
  const mk_internal::CellSlot* slot = static_cast<const ViewData*>(cursor._seq)->Slot(prop, type);
  return slot ? slot->column : nullptr;
}

// The column for a write with what the write needs in memory, or null when
// the write is dropped (row out of range, the view has the property with
// another type, or the file failed).
Column* WriteColumn(const c4_Cursor& cursor, int prop, char type) {
  ViewData* view = static_cast<ViewData*>(cursor._seq);
  if (cursor._index < 0 || cursor._index >= view->rows || prop < 0 || view->noMemory)
    return nullptr;
  Column* column = view->ColumnForWrite(prop, type);
  if (!column) return nullptr;
  const bool ready = column->PrepareWrite();
  view->SyncSlot(*column);
  return ready ? column : nullptr;
}

int64_t ViewRows(const c4_Cursor& cursor) { return static_cast<ViewData*>(cursor._seq)->rows; }

// After a write: a changed column marks its view.
void WriteDone(const c4_Cursor& cursor, Column* column) {
  ViewData* view = static_cast<ViewData*>(cursor._seq);
  // Must come before SyncSlot, which grants inline writes to a lasting column only in a dirty
  // view.
  if (column->dirty && !column->temporary) view->dirty = true;
  view->SyncSlot(*column);
}

// After an int or double write (see Column::SetInt): writing a cell its own
// value marks nothing, but the arrays may have moved either way.
void ArrayWriteDone(const c4_Cursor& cursor, Column* column, bool changed) {
  if (changed)
    WriteDone(cursor, column);
  else
    static_cast<ViewData*>(cursor._seq)->SyncSlot(*column);
}

}  // namespace

t4_i32 c4_IntRef::ReadPending(c4_Cursor cursor, int prop) {
  return GuardView(cursor._seq, t4_i32(0), [&] {
    Column* c = ReadColumn(cursor, prop, 'I');
    if (!c || cursor._index < 0) return t4_i32(0);
    t4_i32 value = c->Int(cursor._index);
    static_cast<ViewData*>(cursor._seq)->SyncSlot(*c);  // more rows may serve the inline path now
    return value;
  });
}

double c4_DoubleRef::ReadPending() const {
  return GuardView(cursor_._seq, 0.0, [this] {
    Column* c = ReadColumn(cursor_, prop_, 'D');
    if (!c || cursor_._index < 0) return 0.0;
    double value = c->Double(cursor_._index);
    static_cast<ViewData*>(cursor_._seq)->SyncSlot(*c);
    return value;
  });
}

void c4_IntRef::WriteSlow(t4_i32 value) {
  GuardView(cursor_._seq, true, [&] {
    if (Column* c = WriteColumn(cursor_, prop_, 'I'))
      ArrayWriteDone(cursor_, c, c->SetInt(cursor_._index, int32_t(value), ViewRows(cursor_)));
    return true;
  });
}

void c4_DoubleRef::WriteSlow(double value) {
  GuardView(cursor_._seq, true, [&] {
    if (Column* c = WriteColumn(cursor_, prop_, 'D'))
      ArrayWriteDone(cursor_, c, c->SetDouble(cursor_._index, value, ViewRows(cursor_)));
    return true;
  });
}

c4_StringRef::operator const char*() const {
  return GuardView(cursor_._seq, "", [this] {
    Column* c = ReadColumn(cursor_, prop_, 'S');
    if (!c || cursor_._index < 0) return "";
    const char* data = c->ItemData(cursor_._index);
    return data ? data : "";
  });
}

c4_StringRef& c4_StringRef::operator=(const char* value) {
  GuardView(cursor_._seq, true, [&] {
    if (Column* c = WriteColumn(cursor_, prop_, 'S')) {
      size_t length = value ? std::strlen(value) : 0;
      // Stored with its NUL; the empty string takes no bytes.
      c->SetItem(cursor_._index, value, length == 0 ? 0 : uint32_t(length + 1),
                 static_cast<ViewData*>(cursor_._seq)->committedRows);
      WriteDone(cursor_, c);
    }
    return true;
  });
  return *this;
}

// Copies the cell's text. The implicit assignment would copy the cursor instead and leave the cell
// unchanged.
c4_StringRef& c4_StringRef::operator=(const c4_StringRef& other) {
  return *this = static_cast<const char*>(other);
}

c4_BytesRef::operator c4_Bytes() const {
  // Never a null pointer, so that callers may hand it to memcmp and the like.
  static const t4_byte kNoBytes[1] = {0};
  return GuardView(cursor_._seq, c4_Bytes(kNoBytes, 0), [this] {
    Column* c = ReadColumn(cursor_, prop_, 'B');
    if (!c || cursor_._index < 0) return c4_Bytes(kNoBytes, 0);
    const char* data = c->ItemData(cursor_._index);
    return c4_Bytes(data ? static_cast<const void*>(data) : kNoBytes,
                    int(c->ItemSize(cursor_._index)));
  });
}

c4_BytesRef& c4_BytesRef::operator=(const c4_Bytes& value) {
  GuardView(cursor_._seq, true, [&] {
    if (Column* c = WriteColumn(cursor_, prop_, 'B')) {
      c->SetItem(cursor_._index, reinterpret_cast<const char*>(value.Contents()),
                 value.Contents() ? uint32_t(value.Size()) : 0,
                 static_cast<ViewData*>(cursor_._seq)->committedRows);
      WriteDone(cursor_, c);
    }
    return true;
  });
  return *this;
}

c4_BytesRef& c4_BytesRef::operator=(const c4_BytesRef& other) {
  return *this = static_cast<c4_Bytes>(other);
}

// ---- c4_Sequence ----

void c4_Sequence::Resize(int newSize, int) {
  GuardView(this, true, [&] {
    static_cast<ViewData*>(this)->SetRows(newSize);
    return true;
  });
}

void c4_Sequence::SetAt(int index, c4_Cursor source) {
  GuardView(this, true, [&] {
    static_cast<ViewData*>(this)->CopyRow(index, *static_cast<ViewData*>(source._seq),
                                          source._index);
    return true;
  });
}

void c4_Sequence::IncRef() { ++static_cast<ViewData*>(this)->refs; }

// Dropping the last reference deletes the view, so the caller must not use the sequence
// afterwards.
void c4_Sequence::DecRef() {
  ViewData* view = static_cast<ViewData*>(this);
  if (--view->refs == 0) delete view;
}

// ---- c4_View ----

namespace {

// A new empty view in memory; out of memory, one shared view that stays
// empty, so that a handle always has a sequence.
c4_Sequence* EmptySequence() {
  if (ViewData* view = new (std::nothrow) ViewData(nullptr)) return view;
  static ViewData* const kNoMemoryView = [] {
    static ViewData view(nullptr);
    view.IncRef();  // never deleted
    view.noMemory = true;
    return &view;
  }();
  return kNoMemoryView;
}

}  // namespace

c4_View::c4_View() : seq_(EmptySequence()) { seq_->IncRef(); }

c4_View::c4_View(c4_Sequence* sequence) : seq_(sequence ? sequence : EmptySequence()) {
  seq_->IncRef();
}

c4_View::c4_View(const c4_View& other) : seq_(other.seq_) { seq_->IncRef(); }

c4_View& c4_View::operator=(const c4_View& other) {
  // Taken before the old reference is dropped; otherwise assigning a view to itself could delete
  // its only sequence.
  other.seq_->IncRef();
  seq_->DecRef();
  seq_ = other.seq_;
  return *this;
}

c4_View::~c4_View() { seq_->DecRef(); }

// The growBy hint has no effect, as Resize ignores its second argument.
void c4_View::SetSize(int newSize, int growBy) { seq_->Resize(newSize, growBy); }

int c4_View::AddProperty(const c4_Property& prop) {
  return GuardView(seq_, -1, [&] {
    ViewData* view = static_cast<ViewData*>(seq_);
    int index = view->Find(prop.GetId());
    if (index >= 0) return index;
    if (!mk_internal::IsScalarType(prop.Type()) || prop.GetId() < 0 || view->noMemory) return -1;
    return view->AddColumn(prop.GetId(), prop.Type(), prop.Name(), true);
  });
}

int c4_View::NumProperties() const { return int(static_cast<ViewData*>(seq_)->columns.size()); }

// Indexes run over the temporary columns too, after the lasting ones. A bad index gives an int
// property with an empty name.
c4_Property c4_View::NthProperty(int index) const {
  ViewData* view = static_cast<ViewData*>(seq_);
  if (index < 0 || index >= int(view->columns.size())) return c4_Property('I', "");
  const Column& c = *view->columns[size_t(index)];
  return c4_Property(c.type, c.name.c_str());
}

// Taking a row reference's address yields its cursor, which is what SetAt expects.
void c4_View::SetAt(int index, const c4_RowRef& source) { seq_->SetAt(index, &source); }
