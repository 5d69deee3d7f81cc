# test_crosslang.py: data written from Python read back by a C++ program of
# the library, and the reverse: the plain kinds cross as they are, Python's
# other objects as marshal bytes, nodes as nodes.
import marshal

import vdpy

from conftest import open_storage


def test_cpp_reads_what_python_wrote(crosscheck):
    storage = open_storage("py.db")
    root = storage.root
    root["int"] = -12
    root["double"] = 0.1
    root["text"] = "h\u00e9llo"
    root["list"] = [1, 2]
    child, _ = root.AddNode("child")
    child["leaf"] = 7
    storage.Commit()
    lines = crosscheck("dump", storage.name).splitlines()
    listed = lines.pop(3).split("\t")
    assert lines == [
        "int\t1\t-12",
        "double\t2\t0.10000000000000001",
        "text\t3\th\u00e9llo",
        "child\t0\t1",
        "  leaf\t1\t7",
    ]
    name, vertex_type, data = listed
    assert (name, vertex_type) == ("list", "4")
    assert marshal.loads(bytes.fromhex(data)) == [1, 2]


def test_python_reads_what_cpp_wrote(crosscheck):
    crosscheck("write", "cpp.db")
    storage = open_storage("cpp.db")
    root = storage.root
    assert [v.name for v in root] == ["int", "double", "string", "marshal", "raw", "child"]
    assert (root["int"], root["double"], root["string"], root["marshal"]) == (
        42, 2.5, "h\u00e9llo", 7)
    assert root.VertexType("raw") == vdpy.VD_VTBINARY
    child = root["child"]
    assert type(child) is vdpy.NodeType and child["leaf"] == -1
