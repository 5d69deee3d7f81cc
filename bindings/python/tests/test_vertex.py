# test_vertex.py: the Vertex type on real files: its methods and attributes
# and the failure text of each, for attached, detached and invalid vertices.
import os

import pytest

import vdpy

from conftest import open_storage


def raises_api(text):
    return pytest.raises(vdpy.error, match="^%s$" % text.replace("(", r"\(").replace(")", r"\)"))


@pytest.fixture
def row(root):
    """Root holding a=1, b=2, a=3; returns their Vertex objects."""
    return [root.AddVertexRef(name, vdpy.VD_IOLAST, 0, value)[0]
            for name, value in (("a", 1), ("b", 2), ("a", 3))]


def test_counts_ranks_and_neighbours(row):
    a1, b, a2 = row
    assert (a2.CountWithName(), a2.TotalCountWithName()) == (2, 2)
    assert (a1.CountWithName(), b.TotalCountWithName()) == (1, 1)
    assert (a2.CountWithType(), a2.TotalCountWithType()) == (3, 3)
    assert [v.rank for v in row] == [1, 2, 3]
    assert a1.Next(1) == b and a1.Next(2) == a2 and a2.Prev(2) == a1
    with raises_api("Next: No next vertex"):
        a2.Next(1)
    with raises_api("Prev: No previous vertex"):
        a1.Prev(1)
    assert a1.GetNode() == a1.storage.root


def test_move_relative_to_another_vertex(row):
    a1, b, a2 = row
    a1.MoveVertex(a2, vdpy.VD_IOBEFORE, 1)  # right before a1
    assert [v.value for v in a1.GetNode()] == [3, 1, 2]
    with pytest.raises(TypeError):
        a1.MoveVertex(a1.GetNode(), vdpy.VD_IOBEFORE, 0)
    with raises_api("MoveVertex: Cannot move vertex"):
        a1.MoveVertex(b, vdpy.VD_IONONE, 0)


def test_value_name_user_data_and_type(row):
    a1, b, _ = row
    b.value = [1, {"x": 2}]
    assert b.type == vdpy.VD_VTBINARY and b.value == [1, {"x": 2}]
    b.value = "text"
    assert b.type == vdpy.VD_VTSTRING
    for bad in (vdpy.Storage(), lambda: 1):
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            b.value = bad
    assert b.value == "text"
    b.name = "renamed"
    assert b.name == "renamed" and b.GetNode().VertexName(2) == "renamed"
    for bad in (1, None):
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            b.name = bad
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        del b.name
    b.userData = 7
    assert b.userData == 7 and b.GetNode().GetVertexUserData(2) == 7
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        b.userData = "7"
    for read_only in ("rank", "type", "isDetached", "uid", "storage", "root"):
        with pytest.raises(AttributeError):
            setattr(b, read_only, 1)


def test_node_values(row):
    a1 = row[0]
    node = a1.SetNode()
    assert a1.type == vdpy.VD_VTNODE and a1.value == node and a1.value == a1.value
    assert a1.value is not a1.value


def test_detach_and_ids(storage, row):
    a1, b, _ = row
    assert storage.GetVertexFromID(b.uid) == b
    b.Detach()
    assert b.isDetached == 1 and len(storage.root) == 2
    with raises_api("GetNode: failed"):
        b.GetNode()
    assert b.value == 2  # a detached vertex stays usable while held
    assert b.storage == storage and b.root == storage.root


def test_invalid_vertex():
    storage = open_storage("gone.db")
    vertex, _ = storage.root.AddVertexRef("v", vdpy.VD_IOLAST, 0, 1)
    storage.Delete()
    assert (vertex.valid, vertex.kind) == (0, vdpy.VD_RKVERTEX)
    assert (vertex.CountWithName(), vertex.TotalCountWithType()) == (
        vertex.CountWithName(), vertex.TotalCountWithType())  # no raise
    vertex.rank, vertex.type
    cases = [
        (vertex.Detach, "Detach: Cannot detach"),
        (vertex.SetNode, "SetNode: Invalid vertex"),
        (vertex.GetNode, "GetNode: failed"),
        (lambda: vertex.Next(1), "Next: No next vertex"),
        (lambda: vertex.Prev(1), "Prev: No previous vertex"),
        (lambda: vertex.value, "value: Failed getting vertex value"),
        (lambda: setattr(vertex, "value", 1), "value: Failed setting vertex value"),
        (lambda: vertex.name, "name: Invalid vertex"),
        (lambda: setattr(vertex, "name", "x"), "name: Failed renaming vertex"),
        (lambda: vertex.storage, "storage: Failed getting storage"),
        (lambda: vertex.uid, "uid: Failed getting unique-id for vertex"),
        (lambda: vertex.userData, "userData: Failed getting vertex user-data"),
        (lambda: setattr(vertex, "userData", 1), "userData: Failed setting vertex user-data"),
        (lambda: vertex.transientUserData, "transientUserData: data not set"),
    ]
    for call, text in cases:
        with raises_api(text):
            call()
    with pytest.raises(ValueError, match="^root: Root node not set.$"):
        vertex.root


def test_transient_user_data_is_shared_by_wrappers_and_dropped_with_the_last(root):
    import sys
    payload = object()
    base = sys.getrefcount(payload)
    vertex, _ = root.AddVertexRef("v", vdpy.VD_IOLAST, 0, 1)
    vertex.transientUserData = payload
    again = root.GetVertexRef("v")
    assert again.transientUserData is payload
    del vertex
    assert again.transientUserData is payload
    assert sys.getrefcount(payload) == base + 1
    del again  # the last wrapper of the vertex
    assert sys.getrefcount(payload) == base
    with raises_api("transientUserData: data not set"):
        root.GetVertexRef("v").transientUserData
    node, _ = root.AddNode("n")
    node.transientUserData = payload
    with raises_api("transientUserData: Failed getting transient data"):
        root.AddNode("m")[0].transientUserData
