# test_values.py: how Python objects become vertex values and come back: the
# four plain kinds, nodes, marshal data for every other object, the base types
# of subclasses, texts that are not valid UTF-8, and objects that have no
# vertex form at all.
import marshal

import pytest

import vdpy

from conftest import open_storage


class MyInt(int):
    pass


class MyFloat(float):
    pass


class MyStr(str):
    pass


# (stored object, vertex type, object read back)
ROUND_TRIPS = [
    (0, vdpy.VD_VTINT, 0),
    (-2 ** 31, vdpy.VD_VTINT, -2 ** 31),
    (2 ** 31 - 1, vdpy.VD_VTINT, 2 ** 31 - 1),
    (2 ** 31, vdpy.VD_VTBINARY, 2 ** 31),          # too large for a C int
    (-2 ** 31 - 1, vdpy.VD_VTBINARY, -2 ** 31 - 1),
    (10 ** 30, vdpy.VD_VTBINARY, 10 ** 30),
    (2.5, vdpy.VD_VTDOUBLE, 2.5),
    (float("inf"), vdpy.VD_VTDOUBLE, float("inf")),
    ("", vdpy.VD_VTSTRING, ""),
    ("h\u00e9llo \u2603", vdpy.VD_VTSTRING, "h\u00e9llo \u2603"),
    ("ab\x00cd", vdpy.VD_VTSTRING, "ab"),          # a C text ends at NUL
    (b"raw\x00bytes", vdpy.VD_VTBINARY, b"raw\x00bytes"),
    ((1, "two", 3.0), vdpy.VD_VTBINARY, (1, "two", 3.0)),
    ([1, [2, [3]]], vdpy.VD_VTBINARY, [1, [2, [3]]]),
    ({"k": [1, 2]}, vdpy.VD_VTBINARY, {"k": [1, 2]}),
    (None, vdpy.VD_VTBINARY, None),
    (True, vdpy.VD_VTBINARY, 1),
    (frozenset({1, 2}), vdpy.VD_VTBINARY, frozenset({1, 2})),
    (1 + 2j, vdpy.VD_VTBINARY, 1 + 2j),
    (MyInt(5), vdpy.VD_VTBINARY, 5),
    (MyFloat(1.5), vdpy.VD_VTBINARY, 1.5),
    (MyStr("sub"), vdpy.VD_VTBINARY, "sub"),
]


@pytest.mark.parametrize("stored,vertex_type,expected", ROUND_TRIPS)
def test_values_round_trip_through_every_path(storage, stored, vertex_type, expected):
    root = storage.root
    root["m"] = stored
    assert root.VertexType("m") == vertex_type
    got = root["m"]
    assert got == expected and type(got) is type(expected)
    # The other writers give the same.
    rank = root.AddVertex("a", vdpy.VD_IOLAST, 0, stored)
    assert root.GetVertex(rank) == expected
    vertex, _ = root.AddVertexRef("b", vdpy.VD_IOLAST, 0, stored)
    assert vertex.type == vertex_type and vertex.value == expected
    vertex.value = stored
    assert vertex.value == expected
    detached = storage.CreateDetachedVertex("c", stored)
    assert detached.type == vertex_type and detached.value == expected
    root.SetVertex("a", stored)
    assert root.GetVertex("a") == expected


def test_values_survive_commit_and_reopen():
    storage = open_storage("keep.db")
    root = storage.root
    for i, (stored, _, _) in enumerate(ROUND_TRIPS):
        root["v%d" % i] = stored
    storage.Commit()
    del root, storage
    storage = open_storage("keep.db")
    root = storage.root
    for i, (_, vertex_type, expected) in enumerate(ROUND_TRIPS):
        assert root.VertexType("v%d" % i) == vertex_type
        assert root["v%d" % i] == expected


def test_text_that_is_not_utf8_survives_both_ways(root):
    odd = "caf\udce9"  # what decoding b"caf\xe9" with surrogateescape gives
    root["t"] = odd
    assert root["t"] == odd
    root.AddVertex(odd, vdpy.VD_IOLAST, 0, 1)  # as a name too
    assert root.VertexName(2) == odd
    assert root.GetVertexRef(odd).name == odd


def test_node_values_are_new_wrappers_of_the_same_node(storage):
    root = storage.root
    child, _ = root.AddNode("child")
    root["ref"] = child
    assert root.VertexType("ref") == vdpy.VD_VTNODE
    first, second = root["ref"], root["ref"]
    assert first is not second and first == second == child


def test_subclass_of_node_is_not_a_node(storage):
    # There is no way to make a Node subclass instance: the type refuses.
    class SubNode(vdpy.NodeType):
        pass
    with pytest.raises(TypeError):
        SubNode()


@pytest.mark.parametrize("unstorable", [
    lambda: 0, object(), vdpy.Storage(), [1, object()], MyInt,
])
def test_objects_without_marshal_form_are_refused_with_each_callers_error(
        storage, unstorable):
    root = storage.root
    root["x"] = 1
    vertex = root.GetVertexRef("x")
    cases = [
        (lambda: root.__setitem__("x", unstorable), vdpy.error, "setitem: unknown value"),
        (lambda: root.SetVertex("x", unstorable), TypeError, "SetVertex: Unknown value type."),
        (lambda: root.AddVertex("y", 3, 0, unstorable), vdpy.error, "AddVertex: unknown value"),
        (lambda: root.AddVertexRef("y", 3, 0, unstorable), vdpy.error,
         "AddVertexRef: Unknown value type"),
        (lambda: root.VertexCountWithValue(unstorable), vdpy.error,
         "VertexCountWithValue: unknown value"),
        (lambda: setattr(vertex, "value", unstorable), TypeError, "Invalid arguments."),
    ]
    for call, error, text in cases:
        with pytest.raises(error) as caught:
            call()
        assert str(caught.value) == text
    assert root["x"] == 1 and len(root) == 1
    with pytest.raises(ValueError):  # the interpreter's marshalling error
        storage.CreateDetachedVertex("d", unstorable)


def test_vertex_of_a_storage_is_refused(storage):
    root = storage.root
    root["x"] = 1
    vertex = root.GetVertexRef("x")
    other = root.GetVertexRef("x")
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        vertex.value = other
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        del vertex.value
    assert vertex.value == 1


def test_bytes_that_are_not_marshal_data_raise_and_do_not_crash(crosscheck):
    # Bytes from other writers: every prefix of real marshal data and some
    # noise, written as plain byte values from C++.
    good = marshal.dumps([1, "two", (3.0, None)])
    samples = [good[:n] for n in range(len(good))] + [
        b"\xff" * 9, b"\x00", b"\xe9\x07\x00\x00\x00"]
    crosscheck("bytes", "raw.db", *(sample.hex() for sample in samples))
    storage = open_storage("raw.db")
    root = storage.root
    assert len(root) == len(samples)
    for rank in range(1, len(samples)):
        assert root.VertexType(rank) == vdpy.VD_VTBINARY
        with pytest.raises((ValueError, EOFError, TypeError)):
            root[rank]
        with pytest.raises((ValueError, EOFError, TypeError)):
            root.GetVertexRef(rank).value
    assert root[len(samples)] == 7  # the last sample is real marshal data
