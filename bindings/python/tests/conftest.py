# conftest.py: shared fixtures of the vdpy tests. Every test runs in a fresh
# temporary directory (storage names are relative), and tests that need a
# storage are skipped, with the reason, when the library cannot open one.
import gc
import os
import shutil
import tempfile

import pytest

import vdpy


@pytest.fixture(autouse=True)
def scratch_dir():
    previous = os.getcwd()
    path = tempfile.mkdtemp(prefix="vdpy-")
    os.chdir(path)
    try:
        yield path
    finally:
        gc.collect()  # wrappers in cycles would keep storages open
        os.chdir(previous)
        shutil.rmtree(path, ignore_errors=True)


def open_storage(name="test.db", *rest):
    # Absolute names: the table of open storages is keyed by name, and a
    # storage a failed test still holds must not be met again.
    name = os.path.abspath(name)
    storage = vdpy.Storage(name, *rest) if rest else vdpy.Storage(name)
    if not storage.valid:
        pytest.skip("the library could not open a storage file")
    return storage


@pytest.fixture
def storage():
    return open_storage()


@pytest.fixture
def root(storage):
    return storage.root


def names_and_values(node):
    return [(v.name, v.value) for v in node]


@pytest.fixture
def crosscheck():
    """Runs the C++ helper; skips when the build did not say where it is."""
    import subprocess
    helper = os.environ.get("VDPY_CROSSCHECK")
    if not helper:
        pytest.skip("VDPY_CROSSCHECK is not set (run the tests through CTest)")

    def run(*args):
        done = subprocess.run([helper, *args], capture_output=True, text=True,
                              errors="surrogateescape")
        assert done.returncode == 0, done.stderr
        return done.stdout
    return run
