# test_callbacks.py: event callbacks from Python: declared, fired with the
# right subject, deleted; the module's hold on each callable, kept while its
# storage is open, also where a deleted storage hides it from the walk over
# open storages; callbacks that raise, keep or drop their subject, delete
# themselves or close the storage; user events; and the storage-changed
# event fired while a storage closes.
import gc
import sys

import pytest

import vdpy

from conftest import open_storage


def raises_api(text):
    return pytest.raises(vdpy.error, match="^%s$" % text)


class Recorder:
    def __init__(self):
        self.subjects = []

    def __call__(self, subject):
        self.subjects.append(subject)


@pytest.fixture
def user_code():
    code = vdpy.DefineEventCode(0)
    yield code
    vdpy.UndefineEventCode(code)


def test_add_vertex_events_carry_the_new_vertex(storage):
    seen = Recorder()
    storage.DeclareCallback(vdpy.VD_ECADDVERTEX, seen)
    root = storage.root
    vertex, _ = root.AddVertexRef("x", vdpy.VD_IOLAST, 0, 1)
    root.AddVertexRef("y", vdpy.VD_IOLAST, 0, 2)
    assert [type(s) for s in seen.subjects] == [vdpy.VertexType] * 2
    assert seen.subjects[0] == vertex and seen.subjects[1].name == "y"
    storage.DeleteCallback(vdpy.VD_ECADDVERTEX, seen)
    root.AddVertexRef("z", vdpy.VD_IOLAST, 0, 3)
    assert len(seen.subjects) == 2


def test_node_and_storage_events(storage):
    added, changed = Recorder(), Recorder()
    storage.DeclareCallback(vdpy.VD_ECADDNODE, added)
    storage.DeclareCallback(vdpy.VD_ECCHANGESTG, changed)
    node, _ = storage.root.AddNode("n")
    assert added.subjects == [node] and type(added.subjects[0]) is vdpy.NodeType
    storage.Commit()
    assert changed.subjects and all(s == storage for s in changed.subjects)
    assert type(changed.subjects[0]) is vdpy.StorageType


def test_one_callable_for_two_codes_deleted_for_one(storage):
    seen = Recorder()
    storage.DeclareCallback(vdpy.VD_ECADDVERTEX, seen)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, seen)
    storage.DeleteCallback(vdpy.VD_ECADDVERTEX, seen)
    storage.root.AddNode("n")
    assert [type(s) for s in seen.subjects] == [vdpy.NodeType]


def test_the_module_holds_one_reference_per_registration(storage):
    def callback(subject):
        pass
    base = sys.getrefcount(callback)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, callback)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, callback)  # the core collapses it
    assert sys.getrefcount(callback) == base + 1
    storage.DeclareCallback(vdpy.VD_ECMODNODE, callback)
    assert sys.getrefcount(callback) == base + 2
    storage.DeleteCallback(vdpy.VD_ECADDNODE, callback)
    storage.DeleteCallback(vdpy.VD_ECADDNODE, callback)  # no longer there
    assert sys.getrefcount(callback) == base + 1
    never = lambda subject: None
    never_base = sys.getrefcount(never)
    storage.DeleteCallback(vdpy.VD_ECADDNODE, never)
    assert sys.getrefcount(never) == never_base


def test_closing_a_storage_drops_the_holds_of_its_registrations():
    storage = open_storage("closing.db")

    def callback(subject):
        pass
    base = sys.getrefcount(callback)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, callback)
    del storage
    gc.collect()
    vdpy.StorageVisitor()  # anything: the holds go when the storage closed
    assert sys.getrefcount(callback) == base


def test_declare_and_delete_refusals(storage):
    for method in (storage.DeclareCallback, storage.DeleteCallback):
        with pytest.raises(TypeError, match="^Second argument must be a callable$"):
            method(vdpy.VD_ECADDNODE, 5)
        with pytest.raises(TypeError):
            method("x", print)
    empty = vdpy.Storage()
    with raises_api("DeclareCallback: Operation failed"):
        empty.DeclareCallback(vdpy.VD_ECADDNODE, print)
    with raises_api("DeclareCallback: Operation failed"):
        empty.DeleteCallback(vdpy.VD_ECADDNODE, print)


def test_user_events(storage, user_code):
    seen = Recorder()
    storage.CauseEvent(user_code, storage)  # nobody listens: fine
    storage.DeclareCallback(user_code, seen)
    node = storage.root
    vertex, _ = node.AddVertexRef("v", vdpy.VD_IOLAST, 0, 1)
    for subject in (storage, node, vertex):
        storage.CauseEvent(user_code, subject)
    assert seen.subjects == [storage, node, vertex]
    assert [type(s) for s in seen.subjects] == [
        vdpy.StorageType, vdpy.NodeType, vdpy.VertexType]
    with pytest.raises(TypeError, match="^Second argument must be one of storage/vertex/node$"):
        storage.CauseEvent(user_code, 1)
    with raises_api("Failed: CauseEvent"):
        storage.CauseEvent(vdpy.VD_ECADDNODE, node)
    with raises_api("Failed: CauseEvent"):
        storage.CauseEvent(user_code, vdpy.Storage())


def test_a_raising_callback_does_not_break_the_call(storage):
    reports = []
    previous = sys.unraisablehook
    sys.unraisablehook = reports.append

    def bad(subject):
        raise KeyError("from the callback")
    try:
        storage.DeclareCallback(vdpy.VD_ECADDNODE, bad)
        node, rank = storage.root.AddNode("n")
        assert rank == 1 and node.valid
    finally:
        sys.unraisablehook = previous
    assert len(reports) == 1 and isinstance(reports[0].exc_value, KeyError)


def test_callbacks_that_keep_drop_or_delete_themselves(storage):
    kept = []
    storage.DeclareCallback(vdpy.VD_ECADDNODE, kept.append)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, lambda subject: None)

    def once(subject):
        storage.DeleteCallback(vdpy.VD_ECADDNODE, once)
        subject.AddVertex("marked", vdpy.VD_IOLAST, 0, 1)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, once)
    first, _ = storage.root.AddNode("a")
    second, _ = storage.root.AddNode("b")
    assert kept == [first, second]
    assert first.Exists("marked") == 1 and second.Exists("marked") == 0
    del first, second
    assert all(n.valid for n in kept)


def test_a_callback_that_closes_the_storage_does_no_harm():
    holder = {"storage": open_storage("closer.db")}
    storage = holder["storage"]
    seen = []

    def close(subject):
        seen.append(subject.valid)
        holder.clear()  # drops a storage handle while the core calls us
    storage.DeclareCallback(vdpy.VD_ECADDNODE, close)
    del storage
    root = vdpy.Storage(holder["storage"]).root
    root.AddNode("n")
    assert seen == [1]
    # The storage closed once the firing let go of it: its nodes are invalid.
    assert root.valid == 0
    with raises_api("AddNode: Operation failed"):
        root.AddNode("m")


def test_storage_changed_while_closing_hands_out_no_live_storage():
    storage = open_storage("commit_at_close.db")
    name = storage.name
    seen = []
    storage.DeclareCallback(vdpy.VD_ECCHANGESTG, seen.append)
    storage.root["x"] = 1  # modified: fires once with the storage itself
    assert seen and seen[0] == storage
    del seen[:]
    del storage  # commit at close fires the event again
    gc.collect()
    assert seen, "the commit at close reported no change"
    assert all(s.valid == 0 and type(s) is vdpy.StorageType for s in seen)
    assert not any(s.name == name for s in vdpy.StorageVisitor())
    reopened = open_storage("commit_at_close.db")
    assert reopened.root["x"] == 1


def test_detach_and_modify_events_reach_held_vertices(storage):
    detached, modified = Recorder(), Recorder()
    storage.DeclareCallback(vdpy.VD_ECDETVERTEX, detached)
    storage.DeclareCallback(vdpy.VD_ECMODVERTEX, modified)
    vertex, _ = storage.root.AddVertexRef("v", vdpy.VD_IOLAST, 0, 1)
    vertex.value = 2
    vertex.Detach()
    assert vertex in modified.subjects and detached.subjects == [vertex]


def first_in_walk_and_the_rest(count=40):
    # Storages opened together, ordered as the walk over open storages meets
    # them (the table's order depends on the names): the first of them, and
    # those the walk meets after it.
    opened = [open_storage("walked%d.db" % i) for i in range(count + 1)]
    order = [s.name for s in vdpy.StorageVisitor()]
    opened.sort(key=lambda s: order.index(s.name))
    return opened[0], opened[1:]


@pytest.mark.parametrize("trigger", ["delete", "declare", "visitor"])
def test_a_deleted_storage_still_held_keeps_later_storages_callables(trigger):
    # The walk over open storages ends at the first invalid storage: the
    # storages after it must not look closed, or their callables would be
    # freed while the core still calls them.
    deleted, later = first_in_walk_and_the_rest()
    alias = deleted.root.storage  # keeps the deleted storage open, invalid
    seen = []

    def callback(subject):
        seen.append(subject.name)
    base = sys.getrefcount(callback)
    for storage in later:
        storage.DeclareCallback(vdpy.VD_ECADDVERTEX, callback)
    held = sys.getrefcount(callback)
    assert held == base + len(later)
    deleted.Delete()
    if trigger == "declare":
        later[0].DeclareCallback(vdpy.VD_ECMODNODE, print)
        later[0].DeleteCallback(vdpy.VD_ECMODNODE, print)
    elif trigger == "visitor":
        vdpy.StorageVisitor()  # made and gone at once
        vdpy.NodeVisitor(later[0])
    gc.collect()
    assert sys.getrefcount(callback) == held
    for storage in later:
        storage.root.AddVertexRef("v", vdpy.VD_IOLAST, 0, 1)
    assert seen == ["v"] * len(later)
    assert alias.valid == 0


def test_the_last_handle_going_by_a_visitor_drops_the_holds():
    storage = open_storage("visited.db")

    def callback(subject):
        pass
    base = sys.getrefcount(callback)
    storage.DeclareCallback(vdpy.VD_ECADDNODE, callback)
    visitor = vdpy.VertexVisitor(storage)
    del storage
    assert sys.getrefcount(callback) == base + 1  # the visitor keeps it open
    del visitor
    assert sys.getrefcount(callback) == base


def test_exit_with_a_deleted_storage_still_held_calls_no_freed_callable():
    # At exit the module ends the registrations it can reach; the storage
    # behind the deleted one closes (committing, firing its storage-changed
    # event) only afterwards, and must find no freed callable.
    import os
    import subprocess
    program = (
        "import os, vdpy\n"
        "opened = [vdpy.Storage(os.path.abspath('walked%d.db' % i)) for i in range(41)]\n"
        "order = [s.name for s in vdpy.StorageVisitor()]\n"
        "opened.sort(key=lambda s: order.index(s.name))\n"
        "deleted, later = opened[0], opened[1]\n"
        "alias = deleted.root.storage\n"
        "print(later.name)\n"
        "later.DeclareCallback(vdpy.VD_ECCHANGESTG, lambda subject: print('changed'))\n"
        "later.root['y'] = 1\n"
        "deleted.Delete()\n")
    environment = dict(os.environ, PYTHONMALLOC="malloc")
    done = subprocess.run([sys.executable, "-c", program], capture_output=True,
                          text=True, env=environment)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.split()
    assert lines[1:] == ["changed"]
    reopened = open_storage(lines[0])
    assert reopened.root["y"] == 1


def copy_onto(storage, _):
    source = open_storage("source.db")
    with pytest.raises(vdpy.error):
        source.CopyTo(storage)  # the target's clean-up commit deletes it


def modify(storage):
    storage.root["x"] = 1  # so that the operation's commit flips the flag


def committed_child(storage):
    child, _ = storage.root.AddNode("child")
    storage.Commit()  # stable: setting the root flips the flag
    return child


# (what is done before the callback is declared, the operation)
@pytest.mark.parametrize("prepare, operation", [
    (modify, lambda s, _: s.Commit()),
    (None, lambda s, _: s.CreateDetachedNode()),
    (None, lambda s, _: s.CreateDetachedVertex("w", 1)),
    (committed_child, lambda s, child: setattr(s, "root", child)),
    (modify, lambda s, _: s.Delete()),
    (modify, copy_onto),
], ids=["Commit", "CreateDetachedNode", "CreateDetachedVertex", "root", "Delete",
        "CopyTo"])
def test_a_storage_changed_callback_that_deletes_the_storage(prepare, operation):
    storage = open_storage("deleting.db")
    prepared = prepare(storage) if prepare else None
    storage.DeclareCallback(vdpy.VD_ECCHANGESTG, lambda subject: storage.Delete())
    try:
        operation(storage, prepared)
    except vdpy.error:
        pass  # refused once the storage is gone: fine, as long as nothing broke
    assert storage.valid == 0


def test_a_visitor_moved_off_the_storage_it_kept_open_drops_the_holds():
    # The visitor held the first storage's last handle; setting it to walk
    # another lets that storage close inside the call.
    first = open_storage("moved_off.db")
    second = open_storage("moved_to.db")

    def callback(subject):
        pass
    base = sys.getrefcount(callback)
    first.DeclareCallback(vdpy.VD_ECADDNODE, callback)
    visitor = vdpy.VertexVisitor(first)
    del first
    assert sys.getrefcount(callback) == base + 1  # the visitor keeps it open
    visitor.Set(second)
    assert sys.getrefcount(callback) == base
