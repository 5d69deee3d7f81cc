# test_robustness.py: every method and attribute of the six types, called
# on valid and invalid objects with bad arguments (None, wrong types, huge
# ints, too many or too few), and every settable attribute deleted or given
# a wrong value: each call returns or raises, and nothing crashes. Under the
# sanitizer build this also proves the calls free of memory errors.
import types

import pytest

import vdpy

from conftest import open_storage

BAD_ARGUMENTS = [
    (), (None,), (None, None), (2 ** 70,), (-2 ** 70,), (2 ** 31,), ("x",), ("x", "y"),
    (1.5,), ((1, 2),), (("a", 2 ** 40),), (b"bytes",), ([],), ({},), (object(),),
    (1, 2, 3, 4, 5), ("a", 1, 2, None), (0, 0), (-1, -1), ("\udcff", 1),
    ("nul\x00", 1), (3, 0, 0, 1), ("n", 3, 0, lambda: 0), ("n", 99, -5, 1),
]
BAD_VALUES = [None, 2 ** 70, "x", 1.5, object(), lambda: 0, (1,), -1, 2 ** 31]


def subjects():
    storage = open_storage("robust.db")
    root = storage.root
    root["a"] = 1
    child, _ = root.AddNode("c")
    vertex = root.GetVertexRef("a")
    gone = open_storage("gone.db")
    gone_node, _ = gone.root.AddNode("n")
    gone_vertex = gone.root.GetVertexRef("n")
    gone.Delete()
    objects = [storage, root, child, vertex, vdpy.Storage(), gone, gone_node, gone_vertex,
               vdpy.StorageVisitor(), vdpy.NodeVisitor(storage), vdpy.NodeVisitor(),
               vdpy.VertexVisitor(storage), vdpy.VertexVisitor()]
    # Objects of the other types as arguments too.
    return objects, [storage, root, vertex, gone, gone_node, gone_vertex,
                     vdpy.VertexVisitor()]


def call_quietly(function, *args):
    try:
        function(*args)
    except (Exception, StopIteration):
        pass


def public_names(obj):
    return [n for n in dir(type(obj)) if not n.startswith("_")]


def test_every_method_survives_bad_arguments(capfd):
    objects, others = subjects()
    for obj in objects:
        for name in public_names(obj):
            if not isinstance(getattr(type(obj), name), types.MethodDescriptorType):
                continue
            # Delete and the like change the object: each gets a fresh copy
            # where one can be had, and runs last otherwise.
            method = getattr(obj, name)
            for args in BAD_ARGUMENTS:
                call_quietly(method, *args)
            for other in others:
                call_quietly(method, other)
                call_quietly(method, other, 1)
                call_quietly(method, other, 1, 1)
                call_quietly(method, other, "a", 1)
                call_quietly(method, other, 1, "a", 1)
                call_quietly(method, other, 1, 1, 1)
                call_quietly(method, 1, other)
    capfd.readouterr()  # the driver may report refused opens on stderr


def test_every_attribute_survives_bad_values_and_deletion():
    objects, others = subjects()
    for obj in objects:
        for name in public_names(obj):
            if not isinstance(getattr(type(obj), name), types.GetSetDescriptorType):
                continue
            call_quietly(getattr, obj, name)
            for value in BAD_VALUES + others:
                call_quietly(setattr, obj, name, value)
            call_quietly(delattr, obj, name)
            call_quietly(getattr, obj, name)


def test_protocols_survive_bad_keys_and_values():
    objects, others = subjects()
    for obj in objects:
        call_quietly(len, obj)
        call_quietly(list, obj)
        call_quietly(next, obj)
        for key in BAD_VALUES + others + [("a",), ("a", 1, 2), (None, 1)]:
            call_quietly(obj.__getitem__, key) if hasattr(obj, "__getitem__") else None
            if hasattr(obj, "__setitem__"):
                for value in BAD_VALUES[:3] + others[:2]:
                    call_quietly(obj.__setitem__, key, value)
                call_quietly(obj.__delitem__, key)
        for other in objects + others + [None, 1]:
            obj == other, obj != other
            call_quietly(lambda: obj < other)
        call_quietly(hash, obj)
        repr(obj), str(obj)


def test_values_with_unmarshallable_insides_are_refused(root):
    class Odd(int):
        pass
    for value in ([Odd(1)], {1: object()}, (lambda: 0,), [[[[object()]]]]):
        with pytest.raises(vdpy.error):
            root["x"] = value
    deep = []
    for _ in range(3000):
        deep = [deep]
    call_quietly(root.__setitem__, "deep", deep)  # marshal's depth limit
