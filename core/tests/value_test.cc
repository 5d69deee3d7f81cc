// Tests of the value records: the driver's record copied into a program's
// writes only the fields of its type, a node value becomes a counted handle,
// unknown types are refused, and a program's record is dispatched by type.
#include "vandrel_impl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_refcounter.h"

namespace {

TEST(ValueTest, ANewRecordHasNoTypeAndNoNode) {
  vd_Value value;
  EXPECT_EQ(value.vertexType, VD_VTUNKNOWN);
  // An empty handle answers -1, which tells it from an object that exists but has a count of 0.
  EXPECT_EQ(value.nodeValue.RefCount(), -1);
  EXPECT_EQ(value.bytesValue, nullptr);
  EXPECT_EQ(value.bytesLength, 0);
}

TEST(ValueTest, CopyingWritesOnlyTheFieldsOfTheRecordsType) {
  static const char kText[] = "text";
  static const unsigned char kBytes[] = {1, 2, 0, 3};
  // Each row fills one kind of record and then checks the field that belongs to it; the loop below
  // makes the checks that hold for each type.
  struct Case {
    std::string name;
    std::function<void(vd_ValueImpl&)> fill;
    std::function<void(const vd_Value&)> check;
  };
  const std::vector<Case> cases = {
      {"int",
       [](vd_ValueImpl& r) {
         r.vertexType = VD_VTINT;
         r.integerValue = -42;
       },
       [](const vd_Value& v) { EXPECT_EQ(v.integerValue, -42); }},
      {"double",
       [](vd_ValueImpl& r) {
         r.vertexType = VD_VTDOUBLE;
         r.doubleValue = 2.5;
       },
       [](const vd_Value& v) { EXPECT_EQ(v.doubleValue, 2.5); }},
      {"string",
       [](vd_ValueImpl& r) {
         r.vertexType = VD_VTSTRING;
         // The check compares pointers, not characters: the value must point at the record's own
         // text, so CopyTo makes no copy of it. The bytes row holds the same rule.
         r.stringValue = kText;
       },
       [](const vd_Value& v) { EXPECT_EQ(v.stringValue, kText); }},
      {"bytes",
       [](vd_ValueImpl& r) {
         r.vertexType = VD_VTBINARY;
         r.bytesValue = kBytes;
         // The length is 4 and includes the zero in the middle, so it cannot have been found by
         // looking for a NUL.
         r.bytesLength = sizeof kBytes;
       },
       [](const vd_Value& v) {
         EXPECT_EQ(v.bytesValue, kBytes);
         EXPECT_EQ(v.bytesLength, static_cast<int>(sizeof kBytes));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before value, so the counter outlives the handle that value keeps on it.
    FakeRefCounter earlierNode(VD_RKNODE);
    vd_Value value;
    value.nodeValue = vd_Node(vd_RefCount(&earlierNode));
    vd_ValueImpl record;
    c.fill(record);
    EXPECT_TRUE(record.CopyTo(value));
    EXPECT_EQ(value.vertexType, record.vertexType);
    c.check(value);
    // The node left from an earlier read stays, with its one reference.
    EXPECT_EQ(value.nodeValue.GetTemporaryUID(), vd_RefCount(&earlierNode).GetTemporaryUID());
    // The temporary handles used to fill and compare the node have let go again, which leaves the
    // one in value.
    EXPECT_EQ(earlierNode.RefCount(), 1);
  }
}

TEST(ValueTest, UnknownTypesAreRefusedAndLeaveTheValueAlone) {
  // None of these numbers is a type that CopyTo knows. The value already holds type int and 9, so
  // a copy that wrote the type or the 1 before checking would be noticed.
  for (int type : {-1, 5, 7}) {
    SCOPED_TRACE(type);
    vd_Value value;
    value.vertexType = VD_VTINT;
    value.integerValue = 9;
    vd_ValueImpl record;
    record.vertexType = static_cast<vd_VertexType>(type);
    record.integerValue = 1;
    EXPECT_FALSE(record.CopyTo(value));
    EXPECT_EQ(value.vertexType, VD_VTINT);
    EXPECT_EQ(value.integerValue, 9);
  }
}

TEST(ValueTest, CopyAndDeleteFreesTheRecordWhateverItHolds) {
  vd_Value value;
  // A null record is allowed and simply reports failure.
  EXPECT_FALSE(vd_ValueImpl::CopyAndDelete(nullptr, value));

  vd_ValueImpl* known = new vd_ValueImpl;
  known->vertexType = VD_VTDOUBLE;
  known->doubleValue = 0.25;
  EXPECT_TRUE(vd_ValueImpl::CopyAndDelete(known, value));
  EXPECT_EQ(value.doubleValue, 0.25);

  // The sanitizer build reports the record if a refused copy leaks it.
  vd_ValueImpl* unknown = new vd_ValueImpl;
  // A new record has no known type yet, so the copy is refused, but the record must be freed all
  // the same. The type left from the successful copy above shows that value was not touched.
  EXPECT_FALSE(vd_ValueImpl::CopyAndDelete(unknown, value));
  EXPECT_EQ(value.vertexType, VD_VTDOUBLE);
}

// A node object of no storage, as a storage's close leaves it behind.
class LooseNode : public vd_NodeImpl {
 public:
  // With a null storage the object can be built without opening a driver.
  LooseNode() : vd_NodeImpl(nullptr, 7) {}
};

TEST(ValueTest, ANodeValueBecomesACountedHandle) {
  // Nothing in the test deletes this object; it lives as long as the handle that CopyTo places in
  // value.
  LooseNode* node = new LooseNode;
  vd_Value value;
  // A number from an earlier read, which copying a node must leave alone.
  value.integerValue = 31;
  {
    vd_ValueImpl record;
    record.vertexType = VD_VTNODE;
    record.nodeValue = node;
    EXPECT_TRUE(record.CopyTo(value));
  }
  EXPECT_EQ(value.vertexType, VD_VTNODE);
  // The record is already gone and held only a plain pointer, so this one reference is the handle
  // in value.
  EXPECT_EQ(value.nodeValue.RefCount(), 1);
  EXPECT_EQ(value.nodeValue.GetTemporaryUID(), vd_RefCount(node).GetTemporaryUID());
  EXPECT_EQ(value.integerValue, 31);
  // The record goes with value; the sanitizer build reports a leak otherwise.
}

// Records which form of the value the dispatch handed over.
struct Recorder {
  // The argument types choose the overload, so each label tells which form was called. The bytes
  // form alone takes two arguments.
  bool operator()(const vd_Node&) { return Note("node"); }
  bool operator()(int x) { return Note("int " + std::to_string(x)); }
  // to_string prints six decimals, so 0.5 is recorded as "double 0.500000".
  bool operator()(double x) { return Note("double " + std::to_string(x)); }
  bool operator()(const char* x) { return Note(std::string("string ") + x); }
  bool operator()(const void* bytes, int length) {
    return Note("bytes " + std::to_string(length) + " " +
                std::string(static_cast<const char*>(bytes), length));
  }
  // Returns true so that a true result can come from the call, while a refused type has to give
  // false by itself.
  bool Note(const std::string& what) {
    calls.push_back(what);
    return true;
  }
  std::vector<std::string> calls;
};

TEST(ValueTest, AProgramsValueIsDispatchedByType) {
  struct Case {
    std::function<void(vd_Value&)> fill;
    std::string expected;
  };
  // The first row leaves the node handle empty: dispatch looks at the type only and still calls
  // the node form.
  const std::vector<Case> cases = {
      {[](vd_Value& v) { v.vertexType = VD_VTNODE; }, "node"},
      {[](vd_Value& v) {
         v.vertexType = VD_VTINT;
         v.integerValue = 4;
       },
       "int 4"},
      {[](vd_Value& v) {
         v.vertexType = VD_VTDOUBLE;
         v.doubleValue = 0.5;
       },
       "double 0.500000"},
      {[](vd_Value& v) {
         v.vertexType = VD_VTSTRING;
         v.stringValue = "s";
       },
       "string s"},
      {[](vd_Value& v) {
         v.vertexType = VD_VTBINARY;
         v.bytesValue = "abc";
         // The length is shorter than the text, so "ab" shows that the length decides and not the
         // terminating NUL.
         v.bytesLength = 2;
       },
       "bytes 2 ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    vd_Value value;
    c.fill(value);
    Recorder recorder;
    EXPECT_TRUE(vd_ApplyValue(value, recorder));
    // Comparing the whole list proves one call and no second one under another form.
    EXPECT_EQ(recorder.calls, std::vector<std::string>{c.expected});
  }
}

TEST(ValueTest, DispatchRefusesUnknownTypesWithoutCalling) {
  for (int type : {-1, 5, 7}) {
    vd_Value value;
    value.vertexType = static_cast<vd_VertexType>(type);
    Recorder recorder;
    EXPECT_FALSE(vd_ApplyValue(value, recorder));
    EXPECT_TRUE(recorder.calls.empty());
  }
}

}  // namespace
