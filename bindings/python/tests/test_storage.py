# test_storage.py: vdpy.Storage's forms and the Storage type's methods and
# attributes on real files, with every failure text as the module gives it.
import os

import pytest

import vdpy

from conftest import open_storage


def raises_api(text):
    return pytest.raises(vdpy.error, match="^%s$" % text.replace("(", r"\(").replace(")", r"\)"))


def test_open_forms_and_one_storage_per_name():
    first = open_storage("a.db")
    name = os.path.abspath("a.db")
    assert (first.name, first.driver, first.state, first.kind) == (
        name, vdpy.VD_METAKIT, vdpy.VD_DEFAULTSTATE, vdpy.VD_RKSTORAGE)
    again = vdpy.Storage(name, vdpy.VD_METAKIT, 0)
    copy = vdpy.Storage(first)
    assert again == first and copy == first
    assert again.tempUID == first.tempUID
    assert again.state == vdpy.VD_DEFAULTSTATE  # the open name keeps its state
    third = vdpy.Storage(os.path.abspath("b.db"), vdpy.VD_METAKIT, vdpy.VD_COMMITATCLOSE)
    assert third.valid and third.state == vdpy.VD_COMMITATCLOSE
    assert third != first

    class Name(str):
        pass
    assert vdpy.Storage(Name(name)) == first


@pytest.mark.parametrize("args", [
    (1,), ("a", "b", "c"), ("a", 1), ("a", "b", 1, 2), (None,), ("a", "b", 1.0),
])
def test_open_with_other_arguments_is_refused(args):
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        vdpy.Storage(*args)


def test_unknown_driver_gives_an_invalid_storage():
    storage = vdpy.Storage("x.db", "no such driver")
    assert storage.valid == 0
    with pytest.raises(TypeError, match="^Invalid storage.$"):
        storage.name
    with pytest.raises(TypeError, match="^Invalid storage.$"):
        storage.driver


def test_empty_storage_refuses_everything():
    empty = vdpy.Storage()
    assert (empty.valid, empty.kind, empty.stable, empty.NeedsGC()) == (0, 0, 0, 0)
    assert empty == vdpy.Storage()
    cases = [
        (empty.Commit, "Commit: Operation failed"),
        (empty.CreateDetachedNode, "CreateDetachedNode: Creation failed"),
        (lambda: empty.CreateDetachedVertex("n", 1), "CreateDetachedVertex: Creation failed"),
        (lambda: empty.GetNodeFromID((0, 0)), "NodeFromId: Unknown id"),
        (lambda: empty.GetVertexFromID((0, 0)), "VertexFromId: Unknown id"),
        (lambda: empty.GetStatistic(0, 0), "GetStatistic: Operation failed"),
        (lambda: empty.DeclareCallback(1, print), "DeclareCallback: Operation failed"),
        (lambda: empty.DeleteCallback(1, print), "DeclareCallback: Operation failed"),
        (lambda: empty.root, "Root: Root node not set"),
        (lambda: setattr(empty, "state", 0), "state: Setting state failed"),
        (lambda: empty.transientUserData, "transientUserData: Canot set value"),
    ]
    for call, text in cases:
        with raises_api(text):
            call()
    empty.MarkUnstable()
    empty.DoGC()
    assert empty.Delete() is None


def test_commit_delete_and_what_delete_leaves(storage):
    root = storage.root
    root["x"] = 1
    assert storage.stable == 0
    assert storage.Commit() is None and storage.stable == 1
    storage.MarkUnstable()
    assert storage.stable == 0
    other = vdpy.Storage(storage)
    assert storage.Delete() is None
    assert storage.valid == 0 and other.valid == 0 and root.valid == 0
    with raises_api("Commit: Operation failed"):
        storage.Commit()
    with raises_api("Commit: Operation failed"):
        other.Commit()
    assert other == vdpy.Storage()
    # The name is free again while other still holds the deleted storage.
    again = vdpy.Storage(other.name)
    assert again.valid == 1 and other.valid == 0
    again.root["y"] = 2
    again.Commit()


def test_detached_creation_ids_and_statistics(storage):
    node = storage.CreateDetachedNode()
    assert node.isDetached == 1 and node.valid == 1
    vertex = storage.CreateDetachedVertex("v", node)
    assert vertex.isDetached == 1 and vertex.value == node and vertex.name == "v"
    root = storage.root
    assert storage.GetNodeFromID(root.uid) == root
    child, _ = root.AddNode("c")
    ref = root.GetVertexRef("c")
    assert storage.GetVertexFromID(ref.uid) == ref
    with pytest.raises(TypeError):
        storage.GetNodeFromID(*root.uid)  # two ints, not one tuple
    with raises_api("NodeFromId: Unknown id"):
        storage.GetNodeFromID((999999, 0))
    with raises_api("VertexFromId: Unknown id"):
        storage.GetVertexFromID((999999, 0))
    assert storage.GetStatistic(vdpy.VD_SPNODE, vdpy.VD_SSUSED) >= 3
    assert storage.GetStatistic(vdpy.VD_SPINT, vdpy.VD_SSUSED) == 0
    for space, stat in [(-1, 0), (7, 0), (0, 5), (0, -1), (2 ** 20, 0)]:
        with raises_api("GetStatistic: Operation failed"):
            storage.GetStatistic(space, stat)
    with pytest.raises(OverflowError):
        storage.GetStatistic(2 ** 40, 0)


def test_collection_reclaims_what_nothing_holds(storage):
    root = storage.root
    for i in range(5):
        root.AddNode("n%d" % i)
    before = storage.GetStatistic(vdpy.VD_SPNODE, vdpy.VD_SSUSED)
    while len(root):
        del root[1]
    storage.DoGC()
    assert storage.GetStatistic(vdpy.VD_SPNODE, vdpy.VD_SSUSED) == before - 5
    assert storage.NeedsGC() in (0, 1)


def test_state_attribute(storage):
    assert storage.state == 21
    storage.state = 0
    assert storage.state == 0
    storage.state = 21
    assert storage.state == 21

    class Flags(int):
        pass
    storage.state = Flags(5)
    assert storage.state == 5
    for bad in ("21", 2.0, None):
        with pytest.raises(TypeError, match="^Invalid arguments.$"):
            storage.state = bad
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        del storage.state
    with pytest.raises(OverflowError):
        storage.state = 2 ** 40
    assert storage.state == 5


def test_root_attribute(storage):
    root = storage.root
    assert root.isRoot == 1
    child, _ = root.AddNode("c")
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        storage.root = 5
    with pytest.raises(TypeError, match="^Invalid arguments.$"):
        del storage.root
    assert storage.root == root
    storage.root = child
    assert storage.root == child and child.isRoot == 1
    other = open_storage("other.db")
    with raises_api("Root: Setting node failed"):
        storage.root = other.root
    for read_only in ("name", "driver", "stable", "kind", "valid", "tempUID"):
        with pytest.raises(AttributeError):
            setattr(storage, read_only, 1)


def test_copy_to(storage):
    storage.root["x"] = 42
    target = open_storage("target.db")
    storage.CopyTo(target)
    assert target.root["x"] == 42
    storage.CopyTo(target, 1)
    with pytest.raises(TypeError):
        storage.CopyTo("target.db")
    with raises_api("CopyTo: Operation failed"):
        storage.CopyTo(vdpy.Storage())


def test_iterating_a_storage_gives_its_attached_vertices(storage):
    root = storage.root
    root["a"] = 1
    child, _ = root.AddNode("b")
    child["c"] = 2
    storage.CreateDetachedVertex("loose", 1)
    visitor = iter(storage)
    assert type(visitor) is vdpy.VertexVisitorType
    assert sorted(v.name for v in storage) == ["a", "b", "c"]


def test_transient_user_data_is_shared_and_released(storage):
    import sys
    payload = object()
    base = sys.getrefcount(payload)
    storage.transientUserData = payload
    assert vdpy.Storage(storage).transientUserData is payload
    assert sys.getrefcount(payload) == base + 1
    storage.transientUserData = payload  # replacing drops the earlier hold
    assert sys.getrefcount(payload) == base + 1
    del storage.transientUserData
    assert sys.getrefcount(payload) == base
    with raises_api("transientUserData: Canot set value"):
        storage.transientUserData


def test_wrappers_are_not_hashable_and_compare_only_with_their_type(storage):
    root = storage.root
    with pytest.raises(TypeError):
        hash(storage)
    with pytest.raises(TypeError):
        {root: 1}
    assert (root == storage) is False and (root != storage) is True
    with pytest.raises(TypeError):
        root < root
    assert vdpy.NodeVisitor(storage) != root


def test_a_program_that_exits_holding_a_storage_commits_it_at_close():
    # Its callback's globals hold the storage: the module must still let the
    # storage close at exit, and the close must call no freed callable.
    import subprocess
    import sys
    name = os.path.abspath("at_exit.db")
    program = ("import vdpy\n"
               "s = vdpy.Storage(%r)\n"
               "s.DeclareCallback(vdpy.VD_ECCHANGESTG, lambda subject: print(s.valid))\n"
               "s.root['x'] = [1, 'kept']\n"
               % name)
    done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["1"]  # the change, while the program ran
    storage = open_storage(name)
    assert storage.root["x"] == [1, "kept"]


def test_a_forked_child_that_lets_a_storage_go_commits_nothing_of_its_parent():
    name = os.path.abspath("forked.db")
    storage = open_storage(name)
    storage.root["x"] = 1
    storage.Commit()
    storage.root["pending"] = 2
    with open(name, "rb") as f:
        before = f.read()
    pid = os.fork()
    if pid == 0:
        # What the child's shutdown does: the storage closes, committing at
        # close as its state asks.
        status = 0
        try:
            storage = None
            import gc
            gc.collect()
        except BaseException:
            status = 2
        os._exit(status)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    with open(name, "rb") as f:
        assert f.read() == before
    assert storage.Commit() is None
    storage = None
    storage = open_storage(name)
    assert storage.root["pending"] == 2
