# test_leaks.py: loops of ten thousand operations keep the interpreter's
# count of allocated blocks and the process's memory flat: wrappers, values,
# tuples, errors, callbacks and visitors give back all they take.
import gc
import os
import sys

import pytest

import vdpy

ROUNDS = 10000


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def churn(storage, root, callback, code):
    vertex, _ = root.AddVertexRef("v", vdpy.VD_IOLAST, 0, [1, "two"])
    vertex.value = "text"
    vertex.value = 2 ** 40
    vertex.transientUserData = [1]
    _ = vertex.value, vertex.name, vertex.uid, vertex.storage, root["v"], len(root)
    node, _ = root.AddNode("n")
    node.transientUserData = {"uid": node.uid}
    root["n"] = node
    _ = root["n"], node.uid, node.GetParent()
    for attempt in (lambda: root.GetVertex(999), lambda: root[("zz", 2)],
                    lambda: root.AddVertex("x", 0, 0, 1), lambda: vertex.Next(5),
                    lambda: root.SetVertex("x", lambda: 0)):
        try:
            attempt()
        except (vdpy.error, TypeError):
            pass
    storage.DeclareCallback(vdpy.VD_ECADDNODE, callback)
    storage.CauseEvent(code, vertex)
    storage.DeleteCallback(vdpy.VD_ECADDNODE, callback)
    _ = list(vdpy.VertexVisitor(node)), list(iter(root))[:1]
    vertex.Detach()
    del root[1]


def test_ten_thousand_operations_leak_nothing(storage):
    if os.environ.get("VDPY_SANITIZED"):
        pytest.skip("memory counts under the sanitizer runtime say nothing")
    root = storage.root
    code = vdpy.DefineEventCode(0)
    seen = []
    storage.DeclareCallback(code, lambda subject: seen.append(1))
    try:
        def callback(subject):
            pass
        for _ in range(200):  # warm caches, free lists and the storage
            churn(storage, root, callback, code)
        storage.DoGC()
        gc.collect()
        blocks, memory = sys.getallocatedblocks(), resident_kib()
        for _ in range(ROUNDS):
            churn(storage, root, callback, code)
        storage.DoGC()
        gc.collect()
        del seen[:]
        assert sys.getallocatedblocks() - blocks < 100
        assert resident_kib() - memory < 4096
        assert sys.getrefcount(callback) == 2
    finally:
        vdpy.UndefineEventCode(code)
