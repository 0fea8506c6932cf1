"""Which file library_name picks from a folder: from the Windows zip's folder the Norvex.dll of
this process's bitness (a 64-bit Python cannot load the 32-bit DLL), from another folder the
library file in it."""
import os
import struct

import pytest

import norvex


@pytest.fixture
def bundle(tmp_path):
    """The Windows zip's layout, unpacked: x86/ and x64/, each with its Norvex.dll."""
    for folder in ("x86", "x64"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "Norvex.dll").write_bytes(b"MZ")
    return tmp_path


@pytest.mark.parametrize("pointer, folder", [(4, "x86"), (8, "x64")])
def test_the_bundle_gives_the_dll_of_the_process_bitness(bundle, monkeypatch, pointer, folder):
    monkeypatch.setattr(norvex._driver, "_pointer_size", lambda: pointer)
    monkeypatch.delenv("NORVEX_LIBRARY", raising=False)
    assert norvex.library_name(bundle) == os.path.join(str(bundle), folder, "Norvex.dll")
    monkeypatch.setenv("NORVEX_LIBRARY", str(bundle))
    assert norvex.library_name() == os.path.join(str(bundle), folder, "Norvex.dll")


def test_this_process_takes_its_own_folder(bundle):
    folder = "x64" if struct.calcsize("P") == 8 else "x86"
    assert norvex.library_name(str(bundle)) == os.path.join(str(bundle), folder, "Norvex.dll")


def test_never_the_other_bitness(bundle, monkeypatch):
    # Only the 32-bit DLL unpacked: a 64-bit process gets no path into x86/.
    monkeypatch.setattr(norvex._driver, "_pointer_size", lambda: 8)
    (bundle / "x64" / "Norvex.dll").unlink()
    assert "x86" not in norvex.library_name(bundle)


def test_a_plain_folder_gives_the_library_in_it(tmp_path):
    assert norvex.library_name(tmp_path) == os.path.join(str(tmp_path), norvex._driver._LIBRARY)


def test_a_file_is_taken_as_given(tmp_path):
    path = tmp_path / "x64" / "Norvex.dll"
    assert norvex.library_name(str(path)) == str(path)


def test_the_built_librarys_folder_loads(library):
    with pytest.raises(norvex.Error) as refused:
        norvex.Driver(library=os.path.dirname(library)).XReport()
    assert refused.value.code == norvex.Result.NOT_OPENED
