# test_visitors.py: the three visitor types: the forms of their module
# functions and Set methods, stepping, attributes, iteration with its
# StopIteration texts, copies and comparison.
import pytest

import vdpy

from conftest import open_storage


def raises_api(text):
    return pytest.raises(vdpy.error, match="^%s$" % text)


@pytest.fixture
def graph(storage):
    """root: a=1, kid(node: a=2, s="x"), b=3.0; one detached node."""
    root = storage.root
    root["a"] = 1
    kid, _ = root.AddNode("kid")
    kid["a"] = 2
    kid["s"] = "x"
    root["b"] = 3.0
    loose = storage.CreateDetachedNode()
    return storage, root, kid, loose


def test_storage_visitor_walks_the_open_storages(storage):
    other = open_storage("other.db")
    visited = list(vdpy.StorageVisitor())
    assert storage in visited and other in visited
    visitor = vdpy.StorageVisitor()
    assert visitor.valid == 1
    copy = vdpy.StorageVisitor(visitor)
    assert copy == visitor and type(copy) is vdpy.StorageVisitorType
    first = visitor.current
    assert visitor.CurrentAndAdvance() == first
    while not visitor.done:
        visitor.CurrentAndAdvance()
    with raises_api("Next: No more storages to visit"):
        visitor.Next()
    with raises_api("CurrentAndAdvance: No more storages to visit"):
        visitor.CurrentAndAdvance()
    with pytest.raises(StopIteration, match="^next: No more storages to visit$"):
        next(visitor)
    for bad in [(storage,), (1,), (visitor, visitor)]:
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            vdpy.StorageVisitor(*bad)
    assert not hasattr(visitor, "Set")


def test_node_visitor_forms(graph):
    storage, root, kid, loose = graph
    everything = list(vdpy.NodeVisitor(storage))
    assert root in everything and kid in everything and loose in everything
    attached = list(vdpy.NodeVisitor(storage, vdpy.VD_DCATTACHED))
    assert kid in attached and loose not in attached
    detached = list(vdpy.NodeVisitor(storage, vdpy.VD_DCDETACHED))
    assert loose in detached and kid not in detached
    # Set with a storage visits attached nodes only, unlike the constructor.
    visitor = vdpy.NodeVisitor()
    visitor.Set(storage)
    assert loose not in list(visitor) and visitor.done == 1
    visitor.Set(storage, vdpy.VD_DCBOTH)
    assert loose in list(visitor)
    visitor.Set(kid)  # the walk starts at the storage's first attached node
    assert kid in list(visitor)
    visitor.Set(root.GetVertexRef("kid"))
    assert kid in list(visitor)
    for bad in [(1,), ("x",), (None,)]:
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            vdpy.NodeVisitor(*bad)
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            visitor.Set(*bad)
    with pytest.raises(TypeError):
        vdpy.NodeVisitor(root, 1)  # "O!": a Storage object first
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        vdpy.NodeVisitor(storage, 1, 2)
    for count in (0, 3, 4):
        with raises_api("Set: Cannot set visitor"):
            visitor.Set(*([storage] * count))
    with raises_api("Set: Cannot set visitor"):
        visitor.Set(vdpy.Storage())
    copy = vdpy.NodeVisitor(vdpy.NodeVisitor(storage))
    assert copy == vdpy.NodeVisitor(storage)


def test_node_visitor_stepping_and_end(graph):
    storage = graph[0]
    visitor = vdpy.NodeVisitor(storage)
    assert iter(visitor) is visitor
    count = len(list(visitor))
    assert count >= 3
    assert visitor.done == 1
    with raises_api("Next: No more nodes to visit"):
        visitor.Next()
    with raises_api("CurrentAndAdvance: No more nodes"):
        visitor.CurrentAndAdvance()
    with pytest.raises(StopIteration, match="^next: No more nodes$"):
        next(visitor)
    assert list(visitor) == []
    empty = vdpy.NodeVisitor()
    assert list(empty) == []
    with raises_api("current: No current node"):
        empty.current


def test_vertex_visitor_forms(graph):
    storage, root, kid, loose = graph
    names = lambda visitor: sorted(v.name for v in visitor)
    assert names(vdpy.VertexVisitor(storage)) == ["a", "a", "b", "kid", "s"]
    assert [v.name for v in vdpy.VertexVisitor(kid)] == ["a", "s"]
    assert names(vdpy.VertexVisitor(storage, "a", vdpy.VD_VTINT)) == ["a", "a"]
    assert [v.value for v in vdpy.VertexVisitor(kid, "s", vdpy.VD_VTSTRING)] == ["x"]
    both = [v.value for v in vdpy.VertexVisitor(storage, vdpy.VD_DCBOTH, "a", vdpy.VD_VTINT)]
    visitor = vdpy.VertexVisitor()
    visitor.Set(storage, "a", vdpy.VD_VTINT, vdpy.VD_DCBOTH)  # choice last in Set
    assert sorted(v.value for v in visitor) == sorted(both) == [1, 2]
    start = kid.GetVertexRef("a")
    assert vdpy.VertexVisitor(start).current == start
    assert vdpy.VertexVisitor(start, 1, 0).current == start
    assert vdpy.VertexVisitor(start, 0, 0, vdpy.VD_VMNODE).current == start
    visitor.Set(start, 0, 0, vdpy.VD_VMNODE)
    assert [v.name for v in visitor] == ["a", "s"]
    visitor.Set(start, 0, 0)
    visitor.Set(start)
    visitor.Set(kid)
    assert [v.name for v in visitor] == ["a", "s"]
    visitor.Set(kid, "a", vdpy.VD_VTINT)
    visitor.Set(storage)
    visitor.Set(storage, vdpy.VD_DCBOTH)
    for bad in [(1,), (1, "a", 1), (None, 1, 2, 3)]:
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            vdpy.VertexVisitor(*bad)
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            visitor.Set(*bad)
    with pytest.raises(TypeError):
        vdpy.VertexVisitor(kid, 1)
    with pytest.raises(TypeError):
        visitor.Set(kid, 1)
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        vdpy.VertexVisitor(storage, 1, "a", 1, 5)
    for args in ([], [storage] * 5):
        with raises_api("Set: Cannot set visitor"):
            visitor.Set(*args)
    with raises_api("Set: Cannot set visitor"):
        visitor.Set(vdpy.Storage())


def test_vertex_visitor_stepping_and_end(graph):
    storage = graph[0]
    visitor = vdpy.VertexVisitor(storage)
    copy = vdpy.VertexVisitor(visitor)
    assert copy == visitor and copy is not visitor
    first = visitor.current
    assert visitor.Next() != first
    assert len(list(visitor)) == 4 and visitor.done == 1
    assert len(list(copy)) == 5  # copies walk on their own
    with raises_api("Next: No more vertices to visit"):
        visitor.Next()
    with raises_api("CurrentAndAdvance: No more vertices to visit"):
        visitor.CurrentAndAdvance()
    with pytest.raises(StopIteration, match="^next: No more vertices to visit$"):
        next(visitor)
    empty = vdpy.VertexVisitor()
    assert list(empty) == [] and empty.done == 1
    with raises_api("current: No current vertex"):
        empty.current
    for read_only in ("current", "done", "valid"):
        with pytest.raises(AttributeError):
            setattr(empty, read_only, 1)


def test_visitors_keep_their_storage_open():
    storage = open_storage("held.db")
    storage.root["x"] = 1
    visitor = vdpy.VertexVisitor(storage)
    name = storage.name
    del storage
    assert any(s.name == name for s in vdpy.StorageVisitor())
    assert visitor.current.value == 1
    del visitor
    assert not any(s.name == name for s in vdpy.StorageVisitor())
