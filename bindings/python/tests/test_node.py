# test_node.py: the Node type on real files: the selector rule (rank, name,
# (name, nth)), each method's core form and failure text, the attributes,
# the mapping protocol and iteration.
import os

import pytest

import vdpy


def raises_api(text):
    return pytest.raises(vdpy.error, match="^%s$" % text.replace("(", r"\(").replace(")", r"\)"))


@pytest.fixture
def abc(root):
    """Root holding a=1, b=2.5, a="second a"."""
    root.AddVertex("a", vdpy.VD_IOLAST, 0, 1)
    root.AddVertex("b", vdpy.VD_IOLAST, 0, 2.5)
    root.AddVertex("a", vdpy.VD_IOLAST, 0, "second a")
    return root


@pytest.mark.parametrize("selector,expected", [
    (1, 1), (2, 2.5), (3, "second a"), ("a", 1), ("b", 2.5), (("a", 2), "second a"),
    (("a", 1), 1),
])
def test_selectors_reach_the_right_vertex(abc, selector, expected):
    assert abc.GetVertex(selector) == expected
    assert abc[selector] == expected
    assert abc.GetVertexRef(selector).value == expected


@pytest.mark.parametrize("selector", [0, 4, -1, "zz", ("a", 3), ("a", 0)])
def test_missing_vertices(abc, selector):
    with raises_api("GetVertex: Vertex not found"):
        abc.GetVertex(selector)
    with raises_api("getitem: vertex not found"):
        abc[selector]
    with raises_api("GetVertexRef: vertex not found"):
        abc.GetVertexRef(selector)
    assert abc.VertexType(selector) == vdpy.VD_VTUNKNOWN


def test_tuple_selectors_that_do_not_parse(abc):
    with pytest.raises(TypeError):
        abc.GetVertex(("a",))  # "si" wants two items
    assert abc[("a",)] == 1  # the mapping's "s|i" does not
    for bad in [(1, 2), ("a", "b"), (), ("a", 1, 2)]:
        with pytest.raises(TypeError):
            abc.GetVertex(bad)
        with raises_api("getitem: vertex not found"):
            abc[bad]
    for bad in [None, 1.5, object()]:
        with pytest.raises(TypeError):
            abc.GetVertex(bad)
        with raises_api("getitem: vertex not found"):
            abc[bad]
    with pytest.raises(OverflowError):
        abc.GetVertex(2 ** 40)
    with pytest.raises(OverflowError):
        abc[2 ** 40]


def test_counts(abc):
    assert abc.VertexCount() == 3 == len(abc)
    assert abc.VertexCount("a") == 2
    assert abc.VertexCount(vdpy.VD_VTINT) == 1
    assert abc.VertexCount(vdpy.VD_VTBINARY) == 0
    assert abc.VertexCount(99) == 0
    for bad in (None, 1.0, ("a",)):
        with pytest.raises(TypeError, match="^VertexCount: Unknown count criteria.$"):
            abc.VertexCount(bad)
    assert abc.VertexCountWithValue(1) == 1
    assert abc.VertexCountWithValue("second a") == 1
    assert abc.VertexCountWithValue(7) == 0


def test_set_vertex_and_set_node(abc):
    abc.SetVertex(1, 10)
    abc.SetVertex(("a", 2), [1, 2])
    abc.SetVertex("b", "text")
    assert [abc[1], abc[2], abc[3]] == [10, "text", [1, 2]]
    with raises_api("Vertex not found"):
        abc.SetVertex(9, 1)
    with raises_api("Vertex not found"):
        abc.SetVertex("nope", 1)
    node = abc.SetNode("b")
    assert abc.VertexType("b") == vdpy.VD_VTNODE and abc["b"] == node
    assert abc.SetNode(("a", 2)) == abc[3]
    with raises_api("SetNode: vertex not found"):
        abc.SetNode(17)


def test_adding(root):
    assert root.AddVertex("x", vdpy.VD_IOLAST, 0, 1) == 1
    assert root.AddVertex("y", vdpy.VD_IOFIRST, 0, 2) == 1
    assert root.AddVertex("z", vdpy.VD_IOAFTER, 1, 3) == 2
    assert [v.name for v in root] == ["y", "z", "x"]
    vertex, rank = root.AddVertexRef("w", vdpy.VD_IOAT, 2, 4.0)
    assert rank == 2 and vertex.rank == 2 and vertex.value == 4.0
    node, rank = root.AddNode("n")
    assert rank == len(root) == 5 and root["n"] == node
    node, rank = root.AddNode("m", vdpy.VD_IOFIRST)
    assert rank == 1
    node, rank = root.AddNode("k", vdpy.VD_IOBEFORE, 2)
    assert rank == 2
    for io in (vdpy.VD_IONONE, 99, -5):
        with raises_api("AddVertex: Operation failed"):
            root.AddVertex("q", io, 0, 1)
        with raises_api("AddVertexRef: Operation failed"):
            root.AddVertexRef("q", io, 0, 1)
        with raises_api("AddNode: Operation failed"):
            root.AddNode("q", io, 0)
    with raises_api("AddVertex: Operation failed"):
        root.AddVertex("q", vdpy.VD_IOAT, 99, 1)
    with pytest.raises(TypeError):
        root.AddVertex(1, 3, 0, 1)
    with pytest.raises(ValueError):
        root.AddVertex("nul\x00name", 3, 0, 1)


def test_add_vertex_ref_tuple_holds_the_only_reference(root):
    import sys
    plain = (object(), 1)
    result = root.AddVertexRef("x", vdpy.VD_IOLAST, 0, 1)
    assert sys.getrefcount(result[0]) == sys.getrefcount(plain[0])
    result = root.AddNode("n")
    assert sys.getrefcount(result[0]) == sys.getrefcount(plain[0])


def test_moving_detaching_and_names(abc):
    b = abc.GetVertexRef("b")
    abc.MoveVertex(b, vdpy.VD_IOFIRST, 0)
    assert abc.VertexName(1) == "b" and b.rank == 1
    with pytest.raises(TypeError):
        abc.MoveVertex(abc, vdpy.VD_IOFIRST, 0)
    with raises_api("MoveVertex: Operation failed"):
        abc.MoveVertex(b, vdpy.VD_IONONE, 0)
    abc.RenameVertex(1, "bee")
    assert abc.VertexName(1) == "bee" and b.name == "bee"
    with raises_api("RenameVertex: Operation failed"):
        abc.RenameVertex(9, "x")
    with raises_api("VertexName: vertex not found"):
        abc.VertexName(9)
    assert abc.VertexRank("a") == 2 and abc.VertexRank("a", 2) == 3
    assert abc.VertexRank("zz") == vdpy.VD_VERTEXNOTFOUND
    assert abc.Exists("a", 2) == 1 and abc.Exists("a", 3) == 0 and abc.Exists("bee") == 1
    abc.DetachVertex(("a", 2))
    abc.DetachVertex("a")
    abc.DetachVertex(1)
    assert len(abc) == 0
    for selector in (1, "a", ("a", 1)):
        with raises_api("DetachVertex: vertex not found"):
            abc.DetachVertex(selector)


def test_detach_vertex_by_node_and_parents(storage):
    root = storage.root
    child, _ = root.AddNode("c1")
    root.AddVertex("c2", vdpy.VD_IOLAST, 0, child)
    other, _ = root.AddNode("o")
    other.AddVertex("back", vdpy.VD_IOLAST, 0, child)
    assert child.ParentCount() == 2
    assert child.GetParent() == root and child.GetParent(2) == other
    with raises_api("GetParent: Operation failed"):
        child.GetParent(3)
    assert child.ParentRank(other) == 2 and child.ParentRank(child) == -2
    with pytest.raises(TypeError):
        child.ParentRank(1)
    assert child.OccurrenceCount() == 3
    assert child.OccurrenceCount(root) == 2 and child.OccurrenceCount(other) == 1
    assert child.OccurrenceCount(child) == 0
    assert child.GetRankInParent() == 1
    assert child.GetRankInParent(1, 2) == 2
    assert child.GetRankInParent(1, -1) == child.GetRankInParent(1, 1)
    assert child.GetRankInParent(other, 1) == 1
    assert child.GetNameInParent() == "c1" and child.GetNameInParent(1, 2) == "c2"
    assert child.GetNameInParent(other, -1) == "back"
    with raises_api("GetNameInParent: no such parent or vertex"):
        child.GetNameInParent(5)
    for call in (child.GetRankInParent, child.GetNameInParent):
        with pytest.raises(TypeError, match="^First argument must be an integer or a node.$"):
            call("root")
    ref = child.GetVertexRefFromParent(other, 1)
    assert ref.name == "back"
    assert child.GetVertexRefFromParent(1, 2).name == "c2"
    with raises_api("GetVertexRefFromParent: Operation failed"):
        child.GetVertexRefFromParent(1, 3)
    with pytest.raises(TypeError, match="^First argument must be an integer or a node.$"):
        child.GetVertexRefFromParent(None, 1)
    root.DetachVertex(child)  # the first vertex holding child
    assert child.OccurrenceCount(root) == 1 and root.VertexName(1) == "c2"
    child.Detach()
    assert child.isDetached == 1 and child.ParentCount() == 0


def test_user_data(abc):
    abc.SetVertexUserData(1, 11)
    abc.SetVertexUserData("b", 22)
    abc.SetVertexUserData(("a", 2), 33)
    assert [abc.GetVertexUserData(s) for s in (("a", 1), 2, 3)] == [11, 22, 33]
    with raises_api("GetVertexUserData: setting vertex user-data"):
        abc.SetVertexUserData("zz", 1)
    with raises_api("GetVertexUserData: getting vertex user-data"):
        abc.GetVertexUserData(9)
    abc.userData = -5
    assert abc.userData == -5
    for bad in (None, "1", 1.0):
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            abc.userData = bad
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        del abc.userData
    with pytest.raises(OverflowError):
        abc.userData = 2 ** 31


def test_attributes(storage):
    root = storage.root
    child, _ = root.AddNode("c")
    assert (root.isRoot, child.isRoot, child.isDetached, root.isDetached) == (1, 0, 0, 1)
    assert child.storage == storage and child.root == root
    assert type(child.uid) is tuple and len(child.uid) == 2
    assert child.kind == vdpy.VD_RKNODE and child.valid == 1 and child.tempUID != 0
    assert child.tempUID == root["c"].tempUID
    with pytest.raises(AttributeError):
        child.uid = (1, 2)


def test_invalid_node_answers_without_crashing():
    storage = vdpy.Storage()
    with pytest.raises(vdpy.error):
        storage.root
    # A node of a deleted storage is an invalid node.
    s = vdpy.Storage(os.path.abspath("gone.db"))
    if not s.valid:
        pytest.skip("the library could not open a storage file")
    node, _ = s.root.AddNode("n")
    s.Delete()
    assert node.valid == 0 and node.kind == vdpy.VD_RKNODE
    with pytest.raises(TypeError, match="^storage: Cannot get storage$"):
        node.storage
    with pytest.raises(ValueError, match="^root: Root node not set.$"):
        node.root
    with raises_api("uid: Failed getting unique-id for node"):
        node.uid
    with raises_api("userData: Failed getting node user-data"):
        node.userData
    with raises_api("userData: Failed setting node user-data"):
        node.userData = 1
    with raises_api("Detach: Operation failed"):
        node.Detach()
    assert len(node) == 0 and list(node) == []
    assert node.VertexType(1) == vdpy.VD_VTUNKNOWN
    with raises_api("VertexName: vertex not found"):
        node.VertexName(1)
    with raises_api("GetNameInParent: no such parent or vertex"):
        node.GetNameInParent()


def test_mapping_protocol(root):
    root["x"] = 1          # a name the node lacks appends
    root["x"] = 2          # then it is set
    root.AddVertex("x", vdpy.VD_IOLAST, 0, 3)
    root[("x", 2)] = 30
    root[1] = 20
    assert [v.value for v in root] == [20, 30]
    with raises_api("setitem: Set vertex failed"):
        root[("x", 3)] = 1
    with raises_api("setitem: Set vertex failed"):
        root[5] = 1
    with raises_api("setitem: Set vertex failed"):
        root[None] = 1
    with raises_api("setitem: unknown value"):
        root["x"] = lambda: 0
    del root[("x", 2)]
    del root["x"]
    with raises_api("setitem: Detach vertex failed"):
        del root["x"]
    root["a"] = 1
    root["b"] = 2
    root["c"] = 3
    with raises_api("setitem: Detach vertex failed"):
        del root[5]
    with raises_api("setitem: Detach vertex failed"):
        del root[1.5]
    del root[2]
    assert [v.name for v in root] == ["a", "c"]


def test_iteration(root):
    assert list(root) == []
    for name in "abc":
        root[name] = name
    visitor = iter(root)
    assert type(visitor) is vdpy.VertexVisitorType
    assert [v.value for v in visitor] == ["a", "b", "c"]
    assert list(visitor) == []
    assert visitor.done == 1
