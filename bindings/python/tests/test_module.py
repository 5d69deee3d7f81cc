# test_module.py: what the vdpy module publishes: versions, the exception
# class, the six types and the constants with their values, the types'
# refusal to be called, and the three process-wide event-code functions.
import pytest

import vdpy

CONSTANTS = {
    "VD_VERTEXNOTFOUND": -1, "VD_VERTEXNOTCREATED": -1, "VD_NODENOTFOUND": -2,
    "VD_RANKNOTUSED": -1, "VD_INVALIDUNIQUEID": -1,
    "VD_COMMITATCLOSE": 1, "VD_AUTOCOMMIT": 2, "VD_OPENGC": 4, "VD_GCBEFORECOMMIT": 8,
    "VD_AUTOGC": 16, "VD_BIGPREALLOC": 32, "VD_COMPACTATCLOSE": 64, "VD_DEFAULTSTATE": 21,
    "VD_RKINVALID": -1, "VD_RKSTORAGE": 0, "VD_RKNODE": 2, "VD_RKVERTEX": 3,
    "VD_VTUNKNOWN": -1, "VD_VTNODE": 0, "VD_VTINT": 1, "VD_VTDOUBLE": 2,
    "VD_VTSTRING": 3, "VD_VTBINARY": 4,
    "VD_IONONE": 0, "VD_IOAT": 1, "VD_IOFIRST": 2, "VD_IOLAST": 3, "VD_IOBEFORE": 4,
    "VD_IOAFTER": 5,
    "VD_VMUNKNOWN": 0, "VD_VMSTORAGE": 1, "VD_VMNODE": 2, "VD_VMNODERANDOM": 3,
    "VD_DCDETACHED": 0, "VD_DCATTACHED": 1, "VD_DCBOTH": 2,
    "VD_VFNONE": 0, "VD_VFNAME": 1, "VD_VFTYPE": 2,
    "VD_SPNODE": 0, "VD_SPVERTEX": 1, "VD_SPNAME": 2, "VD_SPSTRING": 3, "VD_SPINT": 4,
    "VD_SPDOUBLE": 5, "VD_SPBINARY": 6,
    "VD_SSUSED": 0, "VD_SSAVAIL": 1, "VD_SSFREED": 2, "VD_SSALLOC": 3, "VD_SSLAST": 4,
    "VD_ECADDNODE": 1, "VD_ECDETNODE": 2, "VD_ECATTNODE": 4, "VD_ECMODNODE": 8,
    "VD_ECADDVERTEX": 16, "VD_ECDETVERTEX": 32, "VD_ECATTVERTEX": 64,
    "VD_ECMODVERTEX": 128, "VD_ECCHANGESTG": 256,
    "VD_FIRSTUSERDEFINEDEVENTCODE": 14, "VD_LASTUSERDEFINEDEVENTCODE": 31,
    "VD_ERMNADDVERTEX": 0, "VD_ERMNDETVERTEX": 1, "VD_ERMNRENVERTEX": 2,
    "VD_ERMNMOVVERTEX": 3,
    "VD_ERMVMODVALUE": 0, "VD_ERMVRENAME": 1, "VD_ERMVREPARENT": 2, "VD_ERMVDETVERTEX": 3,
}

TYPES = [
    ("StorageType", "Storage",
     "Storage class provides persistent storage of nodes and vertices."),
    ("NodeType", "Node",
     "Node class provides the abstraction of a persistent node in a graph."),
    ("VertexType", "Vertex",
     "Vertex class provides the abstraction of a vertex originating from a node."),
    ("StorageVisitorType", "StorageVisitor",
     "The StorageVisitor class enables a program to iterate over all open storages."),
    ("NodeVisitorType", "NodeVisitor",
     "The NodeVisitor class enables a program to iterate over all nodes defined in a storage."),
    ("VertexVisitorType", "VertexVisitor",
     "The VertexVisitor class enables a program to iterate over a collection of "
     "vertices selected from a storage."),
]


def test_versions():
    assert vdpy.version == "1.0a11"
    assert (vdpy.major_version, vdpy.minor_version, vdpy.release_status,
            vdpy.release_iteration) == (1, 0, 0, 11)
    assert vdpy.VD_METAKIT == "Metakit 2.4"


def test_every_constant_has_its_value_and_no_more_are_published():
    published = {n: getattr(vdpy, n) for n in dir(vdpy) if n.startswith("VD_")}
    published.pop("VD_METAKIT")
    assert published == CONSTANTS
    assert len(CONSTANTS) == 70
    for absent in ("VD_PERMALL", "VD_PERMMODIFY", "VD_VMPARENTVERTEX"):
        assert not hasattr(vdpy, absent)


def test_error_class_is_apifailure_derived_from_runtimeerror():
    assert vdpy.error.__name__ == "APIFailure"
    assert vdpy.error.__module__ == "vdpy"
    assert issubclass(vdpy.error, RuntimeError)
    with pytest.raises(RuntimeError):
        vdpy.Storage().Commit()


def test_module_doc_shows_opening_a_storage():
    assert "import vdpy" in vdpy.__doc__ and "vdpy.Storage(" in vdpy.__doc__


@pytest.mark.parametrize("attribute,name,doc", TYPES)
def test_types_are_published_with_their_names_and_docs(attribute, name, doc):
    cls = getattr(vdpy, attribute)
    assert cls.__name__ == name
    assert cls.__doc__ == doc


@pytest.mark.parametrize("attribute", [t[0] for t in TYPES])
def test_types_cannot_be_called_or_subclass_instantiated(attribute):
    cls = getattr(vdpy, attribute)
    with pytest.raises(TypeError):
        cls()

    class Sub(cls):
        pass
    with pytest.raises(TypeError):
        Sub()
    with pytest.raises(TypeError):
        object.__new__(Sub)


def test_module_functions_take_no_keywords():
    with pytest.raises(TypeError):
        vdpy.IsEventCodeDefined(code=14)


@pytest.fixture
def no_user_codes():
    """Undefines whatever codes a test defined; the set is process-wide."""
    before = {c for c in range(14, 32) if vdpy.IsEventCodeDefined(c)}
    yield before
    for c in range(14, 32):
        if c not in before and vdpy.IsEventCodeDefined(c):
            vdpy.UndefineEventCode(c)


def test_event_codes_are_handed_out_lowest_first_until_none_is_left(no_user_codes):
    assert not no_user_codes, "another test left user codes defined"
    assert vdpy.DefineEventCode(0) == 14
    assert vdpy.DefineEventCode(12345) == 15  # the argument is not used
    assert vdpy.IsEventCodeDefined(14) == 1
    vdpy.UndefineEventCode(14)
    assert vdpy.IsEventCodeDefined(14) == 0
    assert vdpy.DefineEventCode(0) == 14
    # 16 is VD_ECADDVERTEX, which the library never hands out as a user code.
    got = [vdpy.DefineEventCode(0) for _ in range(17, 32)]
    assert got == list(range(17, 32))
    assert vdpy.IsEventCodeDefined(16) == 0
    with pytest.raises(vdpy.error, match="^DefineEventCode: Cannot define code$"):
        vdpy.DefineEventCode(0)


def test_event_code_refusals(no_user_codes):
    with pytest.raises(vdpy.error, match="^UndefineEventCode: Cannot undefine code$"):
        vdpy.UndefineEventCode(3)
    assert vdpy.IsEventCodeDefined(3) == 0
    assert vdpy.IsEventCodeDefined(-7) == 0
    with pytest.raises(TypeError):
        vdpy.DefineEventCode("x")
    with pytest.raises(TypeError):
        vdpy.DefineEventCode()
    with pytest.raises(OverflowError):
        vdpy.IsEventCodeDefined(2 ** 40)
