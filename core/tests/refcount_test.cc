// Tests of the handle base: exact reference counts through copies,
// assignments and releases, conversion between kinds, equality of valid and
// invalid handles, transient user data, and the four exported empty handles.
#include "vandrel.h"

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fake_refcounter.h"

namespace {

// Wraps an object in a handle of class Handle; the temporary base handle's
// reference is gone again when this returns.
template <class Handle>
Handle Wrap(vd_RefCounter& object) {
  // The temporary base handle counts one reference and Handle a second, so the object goes from 0
  // to 2 and settles at 1. When Handle is of another kind than the object it comes out empty, and
  // the count falls back to 0.
  return Handle(vd_RefCount(&object));
}

// The count is not clamped at zero: the decrements end at 1, 0 and -1, and the last two each call
// for a release.
TEST(RefCounterTest, ReleasesEachTimeTheCountFallsToZeroOrBelow) {
  FakeRefCounter object(VD_RKNODE);
  EXPECT_EQ(object.RefCount(), 0);
  object.IncrRefCount();
  object.IncrRefCount();
  object.DecrRefCount();
  EXPECT_EQ(object.releases, 0);
  object.DecrRefCount();
  EXPECT_EQ(object.releases, 1);
  object.DecrRefCount();
  EXPECT_EQ(object.RefCount(), -1);
  EXPECT_EQ(object.releases, 2);
}

// A count belongs to the handles that refer to one particular object, so neither copying nor
// assigning may carry it over; a copied count would include references that no handle ever gives
// back.
TEST(RefCounterTest, ACopyStartsUnreferencedAndSharesTheUserData) {
  int data = 0;
  FakeRefCounter original(VD_RKNODE);
  original.SetTransientUserData(&data);
  // Brings the original's count to 1, so that a count copied by mistake would show. Objects are
  // declared before their handles throughout, because locals are destroyed in reverse order and a
  // handle still touches its object when it goes.
  vd_RefCount handle(&original);

  FakeRefCounter copy(original);
  EXPECT_EQ(copy.RefCount(), 0);
  EXPECT_EQ(copy.GetTransientUserData(), &data);

  FakeRefCounter assigned(VD_RKNODE);
  vd_RefCount assignedHandle(&assigned);
  assigned = original;
  EXPECT_EQ(assigned.RefCount(), 1);  // still its own handle's count
  EXPECT_EQ(assigned.GetTransientUserData(), &data);
}

TEST(RefCountTest, EmptyHandlesAnswerTheirFixedResults) {
  const vd_RefCount base;
  const vd_Storage storage;
  const vd_Node node;
  const vd_Vertex vertex;
  // The cases hold references, not copies: copying a vd_Node into a vd_RefCount would turn its
  // kind into VD_RKINVALID.
  struct Case {
    std::string name;
    const vd_RefCount& handle;
    vd_RefKind kind;
  };
  const std::vector<Case> cases = {
      {"invalidRefCount", invalidRefCount, VD_RKINVALID},
      {"invalidStorage", invalidStorage, VD_RKSTORAGE},
      {"invalidNode", invalidNode, VD_RKNODE},
      {"invalidVertex", invalidVertex, VD_RKVERTEX},
      {"vd_RefCount()", base, VD_RKINVALID},
      {"vd_Storage()", storage, VD_RKSTORAGE},
      {"vd_Node()", node, VD_RKNODE},
      {"vd_Vertex()", vertex, VD_RKVERTEX},
  };
  int data = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.handle.Kind(), c.kind);
    EXPECT_EQ(c.handle.RefCount(), -1);
    EXPECT_FALSE(c.handle.IsValid());
    // An empty handle has no object to keep the pointer in, so the call is dropped and the next
    // line reads back null.
    c.handle.SetTransientUserData(&data);
    EXPECT_EQ(c.handle.GetTransientUserData(), nullptr);
    EXPECT_EQ(c.handle.GetTemporaryUID(), 0L);
    EXPECT_TRUE(c.handle == c.handle);
  }
}

TEST(RefCountTest, CopiesCountReferencesAndTheLastOneReleases) {
  FakeRefCounter object(VD_RKNODE);
  {
    vd_Node first = Wrap<vd_Node>(object);
    EXPECT_EQ(first.RefCount(), 1);
    {
      // The inner scope ends this handle first, so the count goes 1, 2, 1 without a release; only
      // the end of the outer scope takes it to 0.
      vd_Node second(first);
      EXPECT_EQ(first.RefCount(), 2);
      EXPECT_EQ(second.RefCount(), 2);
    }
    EXPECT_EQ(first.RefCount(), 1);
    EXPECT_EQ(object.releases, 0);
  }
  EXPECT_EQ(object.RefCount(), 0);
  EXPECT_EQ(object.releases, 1);
}

// The same walk as the self-check's third reference-count check: every
// assignment moves one reference, and empty handles stay at -1.
TEST(RefCountTest, AssignmentMovesOneReferenceAtATime) {
  FakeRefCounter object(VD_RKSTORAGE);
  vd_Storage a, b, c;
  a = b;
  EXPECT_EQ(a.RefCount(), -1);
  EXPECT_EQ(b.RefCount(), -1);

  vd_Storage d = Wrap<vd_Storage>(object);
  EXPECT_EQ(d.RefCount(), 1);
  a = d;
  EXPECT_EQ(d.RefCount(), 2);
  b = a;
  EXPECT_EQ(d.RefCount(), 3);
  c = b;
  EXPECT_EQ(d.RefCount(), 4);
  EXPECT_TRUE(d == a && d == b && d == c);

  // Assigning an empty handle gives a reference back, so the count steps down 4, 3, 2, 1, 0. Each
  // step reads it through a handle that still holds the object, because the emptied one answers
  // -1.
  d = invalidStorage;
  EXPECT_EQ(d.RefCount(), -1);
  EXPECT_EQ(a.RefCount(), 3);
  a = invalidStorage;
  EXPECT_EQ(b.RefCount(), 2);
  b = invalidStorage;
  EXPECT_EQ(c.RefCount(), 1);
  EXPECT_EQ(object.releases, 0);
  c = invalidStorage;
  EXPECT_EQ(c.RefCount(), -1);
  EXPECT_EQ(object.releases, 1);
}

TEST(RefCountTest, AssigningAnotherObjectReleasesTheFormerOne) {
  FakeRefCounter former(VD_RKVERTEX);
  FakeRefCounter latter(VD_RKVERTEX);
  vd_Vertex handle = Wrap<vd_Vertex>(former);
  vd_Vertex other = Wrap<vd_Vertex>(latter);
  // The former object loses its only reference, 1 to 0, and is released, while the latter goes
  // from 1 to 2 because other keeps its own.
  handle = other;
  EXPECT_EQ(former.releases, 1);
  EXPECT_EQ(former.RefCount(), 0);
  EXPECT_EQ(latter.RefCount(), 2);
  EXPECT_EQ(handle.GetTemporaryUID(), other.GetTemporaryUID());
}

TEST(RefCountTest, AssigningTheSameObjectKeepsTheCount) {
  FakeRefCounter object(VD_RKNODE);
  vd_Node first = Wrap<vd_Node>(object);
  vd_Node second(first);
  first = second;
  // The alias makes the next line a true self-assignment without spelling it first = first, which
  // some compilers warn about.
  vd_Node& alias = first;
  first = alias;
  EXPECT_EQ(object.RefCount(), 2);
  EXPECT_EQ(object.releases, 0);
}

// vd_Vertex assigns without asking the kinds: the counts must still move
// one reference at a time, through empty handles and onto the same object.
TEST(RefCountTest, VertexAssignmentMovesOneReferenceAtATime) {
  FakeRefCounter former(VD_RKVERTEX);
  FakeRefCounter latter(VD_RKVERTEX);
  vd_Vertex handle = Wrap<vd_Vertex>(former);
  vd_Vertex same(handle);
  handle = same;
  vd_Vertex& alias = handle;
  handle = alias;
  EXPECT_EQ(former.RefCount(), 2);
  vd_Vertex other = Wrap<vd_Vertex>(latter);
  handle = other;
  EXPECT_EQ(former.RefCount(), 1);
  EXPECT_EQ(latter.RefCount(), 2);
  // This was the last reference to the former object, since handle has already moved on to the
  // latter one.
  same = invalidVertex;
  EXPECT_EQ(former.releases, 1);
  EXPECT_EQ(same.RefCount(), -1);
  handle = invalidVertex;
  EXPECT_EQ(latter.RefCount(), 1);
  // The emptied handle has nothing to give back, so only the latter object's count moves, from 1
  // to 2.
  handle = other;
  EXPECT_EQ(latter.RefCount(), 2);
  EXPECT_EQ(latter.releases, 0);
}

// Assignment goes by the kinds of the two handles, which come from their classes. When they
// differ, the target keeps what it held and no count moves.
TEST(RefCountTest, AssignmentBetweenKindsIsIgnored) {
  FakeRefCounter nodeObject(VD_RKNODE);
  FakeRefCounter otherNodeObject(VD_RKNODE);
  FakeRefCounter storageObject(VD_RKSTORAGE);
  vd_Node node = Wrap<vd_Node>(nodeObject);

  vd_RefCount base;
  base = node;  // kinds -1 and 2
  EXPECT_EQ(base.RefCount(), -1);
  EXPECT_EQ(node.RefCount(), 1);

  vd_Node target = Wrap<vd_Node>(otherNodeObject);
  // The temporary holds the only reference to the storage object, so its count is back at 0 after
  // this statement; had the target accepted it, the count would be 1.
  target = Wrap<vd_Storage>(storageObject);
  EXPECT_EQ(otherNodeObject.RefCount(), 1);
  EXPECT_EQ(storageObject.RefCount(), 0);

  // A base handle that refers to a node is still of kind -1 for assignment.
  vd_RefCount copied(node);
  // The node object is already held by node and copied. Accepting this assignment would raise its
  // count to 3 and drop the other node object to 0.
  target = copied;
  EXPECT_EQ(otherNodeObject.RefCount(), 1);
  EXPECT_EQ(nodeObject.RefCount(), 2);
}

// Unlike assignment, copy construction into the base does not compare kinds: it takes a reference,
// 1 to 2, while the new handle keeps the base's own kind. The two are still equal because they
// share one object.
TEST(RefCountTest, CopyConstructingTheBaseFromAHandleRefersToItsObject) {
  FakeRefCounter object(VD_RKNODE);
  vd_Node node = Wrap<vd_Node>(object);
  vd_RefCount base(node);
  EXPECT_EQ(base.RefCount(), 2);
  EXPECT_EQ(base.Kind(), VD_RKINVALID);
  EXPECT_TRUE(base == node);
}

// The typed constructors go by the kind of the object, since the source is a base handle whose own
// kind is VD_RKINVALID each time. For a VD_RKNODE object the node takes the second reference, and
// the storage and vertex stay empty at -1.
TEST(RefCountTest, BuildingFromAHandleOfAnotherKindGivesAnEmptyHandle) {
  const vd_RefKind kinds[] = {VD_RKSTORAGE, VD_RKNODE, VD_RKVERTEX};
  for (vd_RefKind objectKind : kinds) {
    FakeRefCounter object(objectKind);
    vd_RefCount source(&object);
    SCOPED_TRACE(objectKind);

    vd_Storage storage(source);
    vd_Node node(source);
    vd_Vertex vertex(source);
    EXPECT_EQ(storage.RefCount(), objectKind == VD_RKSTORAGE ? 2 : -1);
    EXPECT_EQ(node.RefCount(), objectKind == VD_RKNODE ? 2 : -1);
    EXPECT_EQ(vertex.RefCount(), objectKind == VD_RKVERTEX ? 2 : -1);
    // Exactly one of the three took a reference.
    EXPECT_EQ(object.RefCount(), 2);
    EXPECT_EQ(object.releases, 0);
  }

  // With parentheses instead of braces this line would declare a function rather than build a
  // handle.
  vd_Node fromEmpty{vd_RefCount()};
  EXPECT_EQ(fromEmpty.RefCount(), -1);
}

// Handles to the same object are equal. Otherwise one valid side is enough to make them unequal,
// and two invalid sides are equal when their handle kinds match, whether a side is empty or holds
// an invalid object.
TEST(RefCountTest, EqualityIsIdentityThenValidityThenKind) {
  FakeRefCounter validNode(VD_RKNODE);
  FakeRefCounter otherValidNode(VD_RKNODE);
  FakeRefCounter goneNode(VD_RKNODE, false);
  FakeRefCounter otherGoneNode(VD_RKNODE, false);
  FakeRefCounter goneVertex(VD_RKVERTEX, false);
  FakeRefCounter goneStorage(VD_RKSTORAGE, false);

  const vd_Node valid = Wrap<vd_Node>(validNode);
  const vd_Node validCopy(valid);
  const vd_Node otherValid = Wrap<vd_Node>(otherValidNode);
  const vd_Node gone = Wrap<vd_Node>(goneNode);
  const vd_Node goneCopy(gone);
  const vd_Node otherGone = Wrap<vd_Node>(otherGoneNode);
  const vd_Vertex goneV = Wrap<vd_Vertex>(goneVertex);
  const vd_Storage goneS = Wrap<vd_Storage>(goneStorage);
  // The copy has no object and the base's kind, so it differs from invalidNode, whose kind is
  // VD_RKNODE. The copy of the valid node below also changes kind but still equals its source,
  // because identity is asked first.
  const vd_RefCount baseOfInvalidNode(invalidNode);
  const vd_RefCount baseOfValid(valid);

  struct Case {
    std::string name;
    const vd_RefCount& left;
    const vd_RefCount& right;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"one valid object", valid, validCopy, true},
      {"one invalid object", gone, goneCopy, true},
      {"two valid objects", valid, otherValid, false},
      {"valid and empty", valid, invalidNode, false},
      {"valid and invalid", valid, gone, false},
      {"two invalid objects of one kind", gone, otherGone, true},
      {"invalid object and empty handle", gone, invalidNode, true},
      {"deleted storage and empty storage", goneS, invalidStorage, true},
      {"invalid node and invalid vertex", gone, goneV, false},
      {"empty node and empty vertex", invalidNode, invalidVertex, false},
      {"empty node with itself", invalidNode, invalidNode, true},
      {"base copy of an empty node", baseOfInvalidNode, invalidNode, false},
      {"base copy of a valid node", baseOfValid, valid, true},
  };
  // Both orders are compared because the two sides often differ in class or validity, and the
  // answer must not depend on which one is asked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left == c.right, c.equal);
    EXPECT_EQ(c.right == c.left, c.equal);
    EXPECT_EQ(c.left != c.right, !c.equal);
  }
}

TEST(RefCountTest, IsValidAsksTheObject) {
  FakeRefCounter object(VD_RKVERTEX);
  vd_Vertex vertex = Wrap<vd_Vertex>(object);
  EXPECT_TRUE(vertex.IsValid());
  // Validity is not stored in the handle: a change in the object shows at once through a handle
  // made earlier, and the reference stays counted.
  object.valid = false;
  EXPECT_FALSE(vertex.IsValid());
  EXPECT_EQ(vertex.RefCount(), 1);  // still held, only invalid
}

// The pointer is kept in the object, so handles made before it was set see it too, the base handle
// included. A second object shows that it is not shared any wider.
TEST(RefCountTest, TransientUserDataIsSharedByEveryHandleOfAnObject) {
  FakeRefCounter object(VD_RKNODE);
  FakeRefCounter fresh(VD_RKNODE);
  int data = 0;
  vd_Node first = Wrap<vd_Node>(object);
  vd_Node second(first);
  vd_RefCount base(first);
  EXPECT_EQ(second.GetTransientUserData(), nullptr);
  first.SetTransientUserData(&data);
  EXPECT_EQ(second.GetTransientUserData(), &data);
  EXPECT_EQ(base.GetTransientUserData(), &data);
  EXPECT_EQ(Wrap<vd_Node>(fresh).GetTransientUserData(), nullptr);
}

// The number tells apart only objects alive at the same time, as an address can be used again once
// its object is gone.
TEST(RefCountTest, TemporaryUIDIsTheObjectsAddress) {
  FakeRefCounter object(VD_RKNODE);
  FakeRefCounter other(VD_RKNODE);
  vd_Node first = Wrap<vd_Node>(object);
  vd_Node second(first);
  EXPECT_EQ(first.GetTemporaryUID(),
            static_cast<long>(reinterpret_cast<intptr_t>(static_cast<vd_RefCounter*>(&object))));
  EXPECT_EQ(first.GetTemporaryUID(), second.GetTemporaryUID());
  EXPECT_NE(first.GetTemporaryUID(), Wrap<vd_Node>(other).GetTemporaryUID());
}

// An object whose release destroys a handle that lives elsewhere, as when an
// object's last reference goes and it frees what it owned.
class OwningRefCounter : public FakeRefCounter {
 public:
  OwningRefCounter() : FakeRefCounter(VD_RKNODE) {}
  // Deleting the owned handle gives back its reference in the middle of the owner's own release.
  // The pointer is cleared because a count that falls below zero calls this again, and deleting
  // null does nothing.
  void NotReferenced() override {
    FakeRefCounter::NotReferenced();
    delete owned;
    owned = nullptr;
  }
  // Owned through a raw pointer and freed only in NotReferenced, so an owner must be referenced
  // and released at least once.
  vd_Node* owned = nullptr;
};

TEST(RefCountTest, AssignmentSurvivesTheReleaseOfTheSourcesOwner) {
  OwningRefCounter owner;
  FakeRefCounter target(VD_RKNODE);
  owner.owned = new vd_Node(Wrap<vd_Node>(target));
  vd_Node handle = Wrap<vd_Node>(owner);
  // The target goes from 1 to 2 when handle takes it, then back to 1 when the owner's release
  // deletes the source. Giving up the old reference first would release the target and leave the
  // assignment reading a deleted handle.
  handle = *owner.owned;  // dropping owner deletes the source handle
  EXPECT_EQ(owner.releases, 1);
  EXPECT_EQ(owner.owned, nullptr);
  EXPECT_EQ(target.RefCount(), 1);
  EXPECT_EQ(handle.RefCount(), 1);
}

}  // namespace
