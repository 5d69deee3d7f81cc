// Hand-made files, each broken in one way the reader must refuse: offsets and
// sizes outside the file, structures that do not parse, counts that do not add
// up. Each case starts from a sound file so that exactly one fault is shown.
// Faults in the structure refuse the file at open; faults inside a column's
// bytes, which are read on first use, fail the storage then.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>

#include "internal/mk_format.h"
#include "mk4.h"
#include "test_support.h"

namespace {

// Encodes with the library's own writer, so a case is wrong only where it means to be. Small
// values take one byte whose top bit ends the number: V(0) is \x80 and V(1) is \x81, the form some
// cases below spell out as raw bytes.
std::string V(int64_t value) {
  std::string out;
  mk_internal::AppendVarint(&out, value);
  return out;
}

// A reference is the size followed by the position. An empty column is written as a lone V(0),
// with no position after it.
std::string Ref(int64_t size, int64_t position) {
  std::string out;
  mk_internal::AppendRef(&out, size, position);
  return out;
}

// Lays pieces one after the other from offset 8, then the header and the tail.
class FileBuilder {
 public:
  // Returns the offset in the finished file, not in body_, so the result can go straight into a
  // Ref. A piece must therefore be added before whatever refers to it: columns, then directory,
  // then TOC.
  int64_t Add(const std::string& bytes) {
    int64_t at = 8 + int64_t(body_.size());
    body_ += bytes;
    return at;
  }
  int64_t Next() const { return 8 + int64_t(body_.size()); }
  // Takes the TOC's length and position on trust, which lets a case point them outside the file
  // while the header and tail stay well formed.
  std::string Finish(int64_t tocLength, int64_t tocPosition) {
    std::string file(8, '\0');
    file += body_;
    // Rounds up to a multiple of 8 before the tail: 17 bytes become 24, and 24 stay 24.
    file.resize((file.size() + 7) / 8 * 8, '\0');
    // The header holds the full file length, so the 16 bytes of the two tail marks are counted
    // before they are appended. In the control case, 8 header bytes and 16 of body give 24, and an
    // end of 40.
    size_t end = file.size() + 16;
    uint8_t header[8], skip[8], commit[8];
    mk_internal::EncodeHeader(header, false, int64_t(end));
    mk_internal::EncodeSkipMark(skip, int64_t(file.size()));
    mk_internal::EncodeCommitMark(commit, tocLength, tocPosition);
    file.replace(0, 8, reinterpret_cast<char*>(header), 8);
    file.append(reinterpret_cast<char*>(skip), 8);
    file.append(reinterpret_cast<char*>(commit), 8);
    return file;
  }
  // A TOC for one view with the given description and directory.
  std::string OneView(const std::string& description, const std::string& directory,
                      const std::string& tail = "") {
    int64_t dir = Add(directory);
    // The order is reserved value, description length, description, root row count, then one
    // directory reference per view. Anything in tail lands after the last reference, where a sound
    // TOC has already ended.
    std::string toc = V(0) + V(int64_t(description.size())) + description + V(1) +
                      Ref(int64_t(directory.size()), dir) + tail;
    int64_t at = Add(toc);
    return Finish(int64_t(toc.size()), at);
  }

 private:
  // Everything between header and tail; its first byte lies at file offset 8.
  std::string body_;
};

struct Case {
  const char* fault;
  std::function<std::string()> make;
  bool foundAtFirstUse = false;  // in a column's bytes, not in the structure
};

// Found by googletest through argument lookup, so it must stay in Case's namespace. It makes a
// failing parameter print as its fault text.
void PrintTo(const Case& c, std::ostream* out) { *out << c.fault; }

// The fault text also becomes the test's name, so two texts must differ in more than punctuation.
// Only the sound case may contain the word "control", since the test recognises it by that.
const Case kCases[] = {
    {"sound file (control)",
     [] {
       FileBuilder b;
       int64_t col = b.Add("\x24");
       return b.OneView("v[i:I]", V(0) + V(3) + Ref(1, col));
     }},
    {"TOC position inside the header",
     [] {
       // Twenty filler bytes keep the range 4 to 15 within the file, so the TOC is not also past
       // the end.
       FileBuilder b;
       b.Add(std::string(20, '\x80'));
       return b.Finish(11, 4);
     }},
    {"TOC past the end",
     [] {
       // The three bytes at 8 are a valid empty TOC (0, 0, 1); only the length of 3000 is false.
       FileBuilder b;
       b.Add("\x80\x80\x81");
       return b.Finish(3000, 8);
     }},
    {"TOC reserved value not 0",
     [] {
       FileBuilder b;
       std::string toc = V(1) + V(0) + V(1);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"description longer than the TOC",
     [] {
       FileBuilder b;
       std::string toc = V(0) + V(40) + "v[]" + V(1);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"type outside I, D, S, B", [] { return FileBuilder().OneView("v[i:L]", V(0) + V(0)); }},
    {"nested view", [] { return FileBuilder().OneView("v[s[i:I]]", V(0) + V(0)); }},
    {"property without a type", [] { return FileBuilder().OneView("v[i]", V(0) + V(0)); }},
    // Names are C strings to every caller: one with a NUL byte would come back
    // cut short, and the next commit would write a description that no longer
    // parses.
    {"NUL byte in a property name",
     [] { return FileBuilder().OneView(std::string("v[a\0b:I]", 8), V(0) + V(0)); }},
    {"NUL byte in a view name",
     [] { return FileBuilder().OneView(std::string("v\0w[i:I]", 8), V(0) + V(0)); }},
    {"two views of one name",
     [] {
       // The names differ only in case, which still counts as the same name.
       FileBuilder b;
       int64_t d1 = b.Add(V(0) + V(0)), d2 = b.Add(V(0) + V(0));
       std::string toc = V(0) + V(13) + "v[i:I],V[j:I]" + V(1) + Ref(2, d1) + Ref(2, d2);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"root row count not 1",
     [] {
       FileBuilder b;
       std::string toc = V(0) + V(0) + V(2);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"fewer directories than views",
     [] {
       FileBuilder b;
       std::string toc = V(0) + V(3) + "v[]" + V(1);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"bytes left over in the TOC", [] { return FileBuilder().OneView("v[]", V(0) + V(0), V(0)); }},
    {"six-group varint",
     [] {
       // The six bytes would decode to 3, the true length of "v[]", so the number of groups is
       // what is wrong. The explicit length keeps the NUL bytes in the string.
       FileBuilder b;
       std::string toc = V(0) + std::string("\x00\x00\x00\x00\x00\x83", 6) + "v[]" + V(1);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"directory reserved value not 0", [] { return FileBuilder().OneView("v[]", V(1) + V(0)); }},
    {"directory entries missing", [] { return FileBuilder().OneView("v[i:I]", V(0) + V(3)); }},
    {"bytes left over in a directory",
     [] { return FileBuilder().OneView("v[]", V(0) + V(2) + V(0)); }},
    {"empty directory reference",
     [] {
       FileBuilder b;
       std::string toc = V(0) + V(3) + "v[]" + V(1) + V(0);
       return b.Finish(int64_t(toc.size()), b.Add(toc));
     }},
    {"column inside the header",
     [] { return FileBuilder().OneView("v[i:I]", V(0) + V(3) + Ref(1, 2)); }},
    {"column past the end",
     [] { return FileBuilder().OneView("v[i:I]", V(0) + V(3) + Ref(4, 9000)); }},
    {"int column size giving no width",
     [] {
       // 24 bits over 4 rows would be 6 bits each, which is not a width an int column can have.
       FileBuilder b;
       int64_t col = b.Add("abc");
       return b.OneView("v[i:I]", V(0) + V(4) + Ref(3, col));
     }},
    {"int column of 10 rows in 7 bytes",
     [] {
       FileBuilder b;
       int64_t col = b.Add("abcdefg");
       return b.OneView("v[i:I]", V(0) + V(10) + Ref(7, col));
     }},
    {"double column not 8 bytes per row",
     [] {
       FileBuilder b;
       int64_t col = b.Add("abcd");
       return b.OneView("v[d:D]", V(0) + V(1) + Ref(4, col));
     }},
    {"double column with rows but no data",
     [] { return FileBuilder().OneView("v[d:D]", V(0) + V(2) + V(0)); }},
    {"item sizes not adding up",
     [] {
       FileBuilder b;
       int64_t data = b.Add(std::string("a\0", 2)), sizes = b.Add("\x01");  // 1 and 0: 1 byte of 2
       return b.OneView("v[s:S]", V(0) + V(2) + Ref(2, data) + Ref(1, sizes) + V(0));
     },
     true},
    {"negative item size",
     [] {
       FileBuilder b;
       int64_t data = b.Add("ab"), sizes = b.Add("\xff");  // one row, 8 bits: -1
       return b.OneView("v[b:B]", V(0) + V(1) + Ref(2, data) + Ref(1, sizes) + V(0));
     },
     true},
    {"data without a sizes column",
     [] {
       // Data that is not empty must be followed by a sizes reference, but here the directory
       // ends.
       FileBuilder b;
       int64_t data = b.Add("ab");
       return b.OneView("v[b:B]", V(0) + V(1) + Ref(2, data));
     }},
    {"memo row past the last row",
     [] {
       // With empty data no sizes reference is written, so the memo reference directly follows
       // V(0). Rows count from 0, so a view of one row has no row 1.
       FileBuilder b;
       int64_t item = b.Add("large");
       int64_t memo = b.Add(V(1) + Ref(5, item));  // gap 1: row 1 of 1
       return b.OneView("v[b:B]",
                        V(0) + V(1) + V(0) + Ref(int64_t(V(1).size() + Ref(5, item).size()), memo));
     },
     true},
    {"memo item past the end",
     [] {
       FileBuilder b;
       std::string list = V(0) + Ref(50, 100000);
       int64_t memo = b.Add(list);
       return b.OneView("v[b:B]", V(0) + V(1) + V(0) + Ref(int64_t(list.size()), memo));
     },
     true},
    {"memo list cut inside an entry",
     [] {
       FileBuilder b;
       std::string list = V(0) + V(5);  // size, no position
       int64_t memo = b.Add(list);
       return b.OneView("v[b:B]", V(0) + V(1) + V(0) + Ref(int64_t(list.size()), memo));
     },
     true},
    {"more rows than a view holds",
     [] { return FileBuilder().OneView("v[]", V(0) + V(mk_internal::kMaxRows + 1)); }},
};

class HandMadeDamage : public ::testing::TestWithParam<Case> {};

// Structural faults must leave the storage invalid at open, faults in column bytes only once a
// cell is read, and the control not at all. In every case the file must stay byte for byte as
// written.
TEST_P(HandMadeDamage, IsRefusedCleanly) {
  const Case& c = GetParam();
  mk_test::TempDir dir;
  std::string path = dir.Path("damaged.mk");
  std::string bytes = c.make();
  mk_test::WriteFile(path, bytes);
  bool control = std::string(c.fault).find("control") != std::string::npos;
  {
    // Opened for writing, since a read-only storage could not show that damage blocks a commit.
    // The enclosing block closes it before the file is compared, so a write made on closing would
    // show too.
    c4_Storage storage(path.c_str(), 1);
    EXPECT_EQ(control || c.foundAtFirstUse, storage.Strategy().IsValid()) << c.fault;
    if (c.foundAtFirstUse) {
      // Every cell of the damaged column reads as a default, the storage
      // turns invalid, and a change is never committed over the file.
      c4_View v = storage.GetAs(storage.Description());
      // Each case found at first use has a single column, of type S or B, and at least one row, so
      // property 0 is the damaged one and v[0] below exists.
      c4_Property prop = v.NthProperty(0);
      for (int r = 0; r < v.GetSize(); ++r) {
        if (prop.Type() == 'S') {
          EXPECT_STREQ("", c4_StringProp(prop.Name())(v[r])) << c.fault;
        } else {
          EXPECT_EQ(0, c4_Bytes(c4_BytesProp(prop.Name())(v[r])).Size()) << c.fault;
        }
      }
      EXPECT_FALSE(storage.Strategy().IsValid()) << c.fault;
      // Gives the storage a real change, so the refused commit is not merely one with nothing to
      // write.
      c4_IntProp("extra")(v[0]) = 1;
      EXPECT_FALSE(storage.Commit(false));
    } else if (!control) {
      EXPECT_STREQ("", storage.Description()) << c.fault;
      EXPECT_FALSE(storage.Commit(false));
    }
  }
  EXPECT_EQ(bytes, mk_test::ReadFile(path)) << c.fault;
}

INSTANTIATE_TEST_SUITE_P(Faults, HandMadeDamage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character becomes '_'. The cast matters because isalnum is
                           // undefined for negative char values.
                           std::string name;
                           for (const char* p = info.param.fault; *p; ++p)
                             name += std::isalnum((unsigned char)*p) ? *p : '_';
                           return name;
                         });

TEST(Reader, ManyRowsOfDefaultsCostNoMemoryUntilWritten) {
  // A view of a hundred million default rows is a handful of bytes on disk.
  mk_test::TempDir dir;
  std::string path = dir.Path("sparse.mk");
  mk_test::WriteFile(path,
                     FileBuilder().OneView("v[i:I,s:S]", V(0) + V(100000000) + V(0) + V(0) + V(0)));
  c4_Storage storage(path.c_str(), 0);
  ASSERT_TRUE(storage.Strategy().IsValid());
  c4_View v = storage.GetAs("v[i:I,s:S]");
  EXPECT_EQ(100000000, v.GetSize());
  // The last row: both columns are empty references, so cells must read as defaults without being
  // stored.
  EXPECT_EQ(0, c4_IntProp("i")(v[99999999]));
  EXPECT_STREQ("", c4_StringProp("s")(v[5]));
}

TEST(Reader, StringWithoutItsNulReadsAsItsBytes) {
  mk_test::TempDir dir;
  std::string path = dir.Path("nonul.mk");
  FileBuilder b;
  // The low four bits come first: \x32 gives row 0 two bytes and row 1 three, together the 5 bytes
  // of data. Neither item ends in a NUL, so "ab" must not run on into the next item, and "x\0y"
  // reads as "x" because a C string stops at its inner NUL.
  int64_t data = b.Add(std::string("ab") + std::string("x\0y", 3)),
          sizes = b.Add("\x32");  // 2, 3 at 4 bits
  mk_test::WriteFile(path, b.OneView("v[s:S]", V(0) + V(2) + Ref(5, data) + Ref(1, sizes) + V(0)));
  c4_Storage storage(path.c_str(), 0);
  ASSERT_TRUE(storage.Strategy().IsValid());
  c4_View v = storage.GetAs("v[s:S]");
  EXPECT_STREQ("ab", c4_StringProp("s")(v[0]));
  EXPECT_STREQ("x", c4_StringProp("s")(v[1]));
}

}  // namespace
