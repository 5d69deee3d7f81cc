// Out of memory anywhere inside the driver or the Metakit layer: the
// program's allocator is replaced so that the n-th allocation from some
// point on fails, for n = 1, 2, ... over one driver workload. No exception
// may leave a driver operation, and the file must then open as its state
// before the workload or after it, never anything else.
#include <cstdlib>
#include <new>
#include <string>

#include "metakit_test_support.h"

namespace {

// Allocations left before the one that fails; negative: none fails. Every
// allocation after the failing one fails too, as when memory has run out.
long allocationsLeft = -1;
long allocationsFailed = 0;

void* Allocate(std::size_t size) noexcept {
  if (allocationsLeft == 0) {
    ++allocationsFailed;
    return nullptr;
  }
  if (allocationsLeft > 0) --allocationsLeft;
  return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that the compiler does not pair the free below with a
// particular new.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

using vd_mktest::Open;
using vd_mktest::OpenedStorage;

// Every cell of every view of the file, as text.
std::string DumpFile(const char* name) {
  c4_Storage storage(name, 0);
  if (!storage.Strategy().IsValid()) return "invalid";
  std::string out = storage.Description();
  std::string all = out;
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] == '[') ++depth;
    if (i < all.size() && all[i] == ']') --depth;
    if (i < all.size() && (all[i] != ',' || depth > 0)) continue;
    c4_View view = storage.GetAs(all.substr(start, i - start).c_str());
    start = i + 1;
    out += "\n" + std::to_string(view.GetSize());
    for (int p = 0; p < view.NumProperties(); ++p) {
      const c4_Property prop = view.NthProperty(p);
      for (int r = 0; r < view.GetSize(); ++r) {
        out += ' ';
        switch (prop.Type()) {
          case 'I':
            out += std::to_string(c4_IntProp(prop.Name())(view[r]));
            break;
          case 'D':
            out += std::to_string(c4_DoubleProp(prop.Name())(view[r]));
            break;
          case 'S':
            out += c4_StringProp(prop.Name())(view[r]);
            break;
          default: {
            c4_Bytes b = c4_BytesProp(prop.Name())(view[r]);
            out.append(reinterpret_cast<const char*>(b.Contents()), size_t(b.Size()));
          }
        }
      }
    }
  }
  return out;
}

struct Texts {
  std::string names[6] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
  std::string small = "a small string";
  std::string large = std::string(12000, 'L');  // stored as an item of its own
  std::string bytes = std::string(300, '\x01');
};

// Driver operations of every kind: names, values of each type, nodes,
// detaching, setting values, a collection and a commit. Allocates nothing
// itself. Returns the commit's result.
bool Workload(vd_StorageImpl* s, const Texts& t) {
  const int root = s->DriverGetRootNodeID();
  int vertices[6];
  for (int i = 0; i < 6; ++i) {
    int rank = 0;
    vertices[i] = s->DriverAddVertex(root, VD_IOLAST, rank);
    const int name = s->DriverAddName(t.names[i].c_str());
    if (vertices[i] < 0 || name < 0) continue;
    switch (i % 6) {
      case 0:
        s->DriverDefineVertex(vertices[i], name, VD_VTINT, s->DriverAddInt(i));
        break;
      case 1:
        s->DriverDefineVertex(vertices[i], name, VD_VTDOUBLE, s->DriverAddDouble(i / 4.0));
        break;
      case 2:
        s->DriverDefineVertex(vertices[i], name, VD_VTSTRING, s->DriverAddString(t.small.c_str()));
        break;
      case 3:
        s->DriverDefineVertex(vertices[i], name, VD_VTSTRING, s->DriverAddString(t.large.c_str()));
        break;
      case 4:
        s->DriverDefineVertex(vertices[i], name, VD_VTBINARY,
                              s->DriverAddBinary(t.bytes.data(), int(t.bytes.size())));
        break;
      default:
        s->DriverDefineVertex(vertices[i], name, VD_VTNODE, s->DriverNewNode());
    }
  }
  if (vertices[2] >= 0) s->DriverSetVertex(vertices[2], t.large.c_str());
  if (vertices[3] >= 0) s->DriverSetVertex(vertices[3], 7);
  if (vertices[5] >= 0) s->DriverDetachVertex(vertices[5]);
  s->DriverDoGC(VD_GCREXPLICIT);
  return s->DriverCommit();
}

class MetakitOutOfMemory : public vd_mktest::TempDirTest {};

TEST_F(MetakitOutOfMemory, EveryFailingAllocationFailsTheStorageAndKeepsAState) {
  const Texts texts;
  const int state = VD_DEFAULTSTATE & ~VD_COMMITATCLOSE;
  vd_mktest::MakeStorageFile("base.db");
  const std::string base = vd_mktest::ReadBytes("base.db");
  const std::string before = DumpFile("base.db");
  std::string after;
  {
    OpenedStorage s = Open("base.db", VD_PERMALL, state);
    ASSERT_TRUE(s.handle.IsValid());
    s.impl->MarkUnstable();
    ASSERT_TRUE(Workload(s.impl, texts));
    after = DumpFile("base.db");
  }
  ASSERT_TRUE(before != after);

  bool failed = true;
  int tried = 0;
  for (long n = 0; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n + 1) + " fails");
    vd_mktest::WriteBytes("run.db", base);
    bool committed = false;
    {
      OpenedStorage s = Open("run.db", VD_PERMALL, state);
      ASSERT_TRUE(s.handle.IsValid());
      s.impl->MarkUnstable();
      allocationsFailed = 0;
      allocationsLeft = n;
      try {
        committed = Workload(s.impl, texts);
      } catch (...) {
        allocationsLeft = -1;
        ADD_FAILURE() << "an exception left a driver operation";
      }
      allocationsLeft = -1;
      failed = allocationsFailed > 0;
      EXPECT_TRUE(!failed || !s.handle.IsValid()) << "out of memory, the storage is invalid";
    }
    const std::string found = DumpFile("run.db");
    EXPECT_TRUE(found == before || found == after) << "the file holds neither state";
    if (committed) {
      EXPECT_TRUE(found == after) << "a commit that reported success";
    }
    ++tried;
    if (HasFailure()) break;
  }
  EXPECT_GT(tried, 10);
}

// Opening too: the driver's constructor, the Metakit layer's open and the
// open's own commit of the library stamp, with the n-th allocation failing.
// The stamp is already current, so every open leaves the rows as they were.
TEST_F(MetakitOutOfMemory, EveryFailingAllocationOfAnOpenGivesAnInvalidStorageOrASoundOne) {
  const int state = VD_DEFAULTSTATE & ~VD_COMMITATCLOSE;
  vd_mktest::MakeStorageFile("base.db");
  const std::string base = vd_mktest::ReadBytes("base.db");
  const std::string before = DumpFile("base.db");
  bool failed = true;
  int tried = 0;
  for (long n = 0; failed; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n + 1) + " fails");
    vd_mktest::WriteBytes("run.db", base);
    vd_StorageImpl* storage = nullptr;
    allocationsFailed = 0;
    allocationsLeft = n;
    try {
      storage = vd_MetakitStorageConstructor("run.db", state, VD_PERMALL);
    } catch (...) {
      allocationsLeft = -1;
      ADD_FAILURE() << "an exception left the driver's constructor";
    }
    allocationsLeft = -1;
    failed = allocationsFailed > 0;
    if (!failed) {
      ASSERT_NE(storage, nullptr);
      EXPECT_TRUE(storage->DriverIsValid());
    }
    delete storage;
    EXPECT_TRUE(before == DumpFile("run.db"));
    ++tried;
    if (HasFailure()) break;
  }
  EXPECT_GT(tried, 10);
}

}  // namespace
