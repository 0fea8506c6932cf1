"""Where the journal and the log go when a script gives no data folder (the user's data folder,
never the interpreter's), and the folders refused before the library is loaded."""
import os
import pwd
import subprocess
import sys
import tempfile

import pytest

import norvex


def _stamp(path):
    return os.stat(path).st_mtime_ns if os.path.exists(path) else None


def test_the_users_data_folder_when_none_is_given(emulator, library, data_home, monkeypatch):
    monkeypatch.delenv("NORVEX_DATA_DIR")
    beside = os.path.join(os.path.dirname(sys.executable), "norvex_tavro.db")
    before = _stamp(beside)
    with norvex.Till(device=emulator.device, library=library) as till:
        till.x_report()
    assert (data_home / "norvex" / "norvex_tavro.db").is_file()
    assert _stamp(beside) == before, "nothing written beside the interpreter"


# (XDG_DATA_HOME, HOME, the folder): a relative XDG_DATA_HOME is ignored, as the XDG rules say.
USER_FOLDERS = [
    ("/x/data", "/home/u", "/x/data/norvex"),
    (None, "/home/u", "/home/u/.local/share/norvex"),
    ("", "/home/u", "/home/u/.local/share/norvex"),
    ("relative/data", "/home/u", "/home/u/.local/share/norvex"),
]


@pytest.mark.skipif(sys.platform == "win32", reason="the XDG folders")
@pytest.mark.parametrize("xdg, home, folder", USER_FOLDERS)
def test_user_data_dir(monkeypatch, xdg, home, folder):
    monkeypatch.setenv("HOME", home)
    if xdg is None:
        monkeypatch.delenv("XDG_DATA_HOME")
    else:
        monkeypatch.setenv("XDG_DATA_HOME", xdg)
    assert norvex.user_data_dir() == folder


def test_the_given_folder_and_the_setting_are_taken_as_they_are(tmp_path, monkeypatch, library):
    monkeypatch.setenv("NORVEX_DATA_DIR", str(tmp_path))
    norvex.Driver(library=library)
    monkeypatch.delenv("NORVEX_DATA_DIR")
    norvex.Driver(library=library, data_dir=tmp_path)
    assert not os.path.exists(norvex.user_data_dir()), "the user's folder made only when it is used"


# (what, the folder as given, how: "argument" or "setting", reason)
REFUSED = [
    ("a folder that does not exist", "missing", "argument", "missing"),
    ("the setting naming one that does not exist", "missing", "setting", "missing"),
    ("a file", "file", "argument", "not-a-folder"),
    ("the setting naming a file", "file", "setting", "not-a-folder"),
]


@pytest.mark.parametrize("what, name, how, reason", REFUSED, ids=[c[0] for c in REFUSED])
def test_refused_folders(tmp_path, monkeypatch, what, name, how, reason):
    (tmp_path / "file").write_text("")
    path = str(tmp_path / name)
    if how == "setting":
        monkeypatch.setenv("NORVEX_DATA_DIR", path)
    with pytest.raises(norvex.DataFolderError) as e:
        # No library is needed: the folder is refused before it is loaded.
        norvex.Driver(library="/nonexistent/libnorvex.so", data_dir=path if how == "argument" else None)
    assert isinstance(e.value, ValueError) and (e.value.path, e.value.reason) == (path, reason)
    assert path in str(e.value)


# A folder root may write and the user may not, as a user who is not root meets it: the child
# drops root (to nobody) when the tests run as root.
UNWRITABLE = """
import sys, norvex
try:
    norvex.Driver(library="/nonexistent/libnorvex.so", data_dir=sys.argv[1] or None)
except norvex.DataFolderError as e:
    print(e.reason, e.path)
"""


def _as_user(folder, env):
    drop = None
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")

        def drop():
            os.setgroups([])
            os.setgid(nobody.pw_gid)
            os.setuid(nobody.pw_uid)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    env = dict(os.environ, PYTHONPATH=source, **env)
    env.pop("NORVEX_DATA_DIR", None)
    return subprocess.run([sys.executable, "-c", UNWRITABLE, folder], env=env, preexec_fn=drop,
                          capture_output=True, text=True, timeout=60)


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX permissions")
def test_a_folder_the_user_cannot_write_is_refused():
    base = tempfile.mkdtemp()
    try:
        os.chmod(base, 0o755)
        locked = os.path.join(base, "locked")
        os.mkdir(locked, 0o555 if os.geteuid() else 0o755)   # root's own: the user may not write
        run = _as_user(locked, {})
        assert run.stdout.strip() == "not-writable " + locked, run.stderr
        # No folder given, and the user's data folder cannot be made under a home not theirs.
        run = _as_user("", {"XDG_DATA_HOME": locked})
        assert run.stdout.strip() == "not-created " + os.path.join(locked, "norvex"), run.stderr
    finally:
        os.chmod(base, 0o755)
        subprocess.run(["rm", "-rf", base], check=True)
