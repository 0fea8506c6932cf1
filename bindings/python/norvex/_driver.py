"""The low-level Driver: the library loaded with ctypes, one method per export."""
import contextlib
import ctypes
import operator
import os
import struct
import sys
import tempfile
import weakref
from types import TracebackType
from typing import Any, Callable, Dict, Iterator, List, Optional, Tuple, Type, TypeVar, Union

from . import _errors
from ._error import Error
from ._exports import BUFFER_SIZE, DATA_RESULTS, EXPORTS, REQUIRED, Exports, Result

PathArg = Union[str, "os.PathLike[str]"]

CP1251 = "cp1251"
# OpenDLL's oemFlag: the OEM code page, the system's own on Windows and 866 elsewhere.
OEM = "oem" if sys.platform == "win32" else "cp866"
# These read their text as code page 1251 whatever OpenDLL chose.
_ALWAYS_CP1251 = frozenset({"PrintOEMDoc", "PrintOEMCRLFDoc"})
_OPENS = frozenset({"OpenDLL", "OpenDLLPlus"})
_CTYPES: Dict[str, Any] = {"int32_t": ctypes.c_int32, "int8_t": ctypes.c_int8, "uint8_t": ctypes.c_uint8,
                           "uint16_t": ctypes.c_uint16, "double": ctypes.c_double, "const char*": ctypes.c_char_p,
                           "char*": ctypes.c_char_p}
_RANGES = {"int32_t": (-2 ** 31, 2 ** 31 - 1), "int8_t": (-2 ** 7, 2 ** 7 - 1), "uint8_t": (0, 2 ** 8 - 1),
           "uint16_t": (0, 2 ** 16 - 1)}

# The library's file name, which the system loader looks up when no path is given.
_LIBRARY = "Norvex.dll" if sys.platform == "win32" else "libnorvex.so.1"
# The Windows zip's folders by the size of a pointer: a 64-bit process cannot load a 32-bit
# DLL, nor the other way round.
_BUNDLE_FOLDERS = {4: "x86", 8: "x64"}


class DataFolderError(ValueError):
    """A data folder the journal and the log cannot go in, refused before the library is
    loaded: path, the folder; reason, why ("missing", "not-a-folder", "not-writable", or
    "not-created" for the user's data folder that could not be made); detail, the system's
    words."""

    REASONS = ("missing", "not-a-folder", "not-writable", "not-created")

    def __init__(self, path: str, reason: str, detail: str) -> None:
        super().__init__("the data folder %s: %s: %s" % (path, reason, detail))
        self.path = path
        self.reason = reason
        self.detail = detail


def user_data_dir() -> str:
    """The folder the journal and the log go in when no data folder is given:
    %LOCALAPPDATA%\\norvex on Windows, else $XDG_DATA_HOME/norvex, else ~/.local/share/norvex."""
    if sys.platform == "win32":
        base = os.environ.get("LOCALAPPDATA") or os.path.join(os.path.expanduser("~"), "AppData", "Local")
    else:
        base = os.environ.get("XDG_DATA_HOME") or ""
        if not os.path.isabs(base):   # a relative one is to be ignored, as for every XDG folder
            base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "norvex")


def _writable_folder(path: str) -> str:
    """path, or DataFolderError when it is no folder this process can write a file in."""
    if not os.path.lexists(path):
        raise DataFolderError(path, "missing", "no such folder")
    if not os.path.isdir(path):
        raise DataFolderError(path, "not-a-folder", "not a folder")
    try:
        with tempfile.TemporaryFile(dir=path):
            pass
    except OSError as e:
        raise DataFolderError(path, "not-writable", e.strerror or str(e)) from None
    return path


def data_folder(data_dir: Optional[PathArg]) -> Optional[str]:
    """The data folder a Driver sets for the library: data_dir when given; None when
    NORVEX_DATA_DIR names one (the library reads it itself); else the user's data folder, made
    when missing (never the interpreter's folder, beside which the library would write). Each
    checked: DataFolderError when it is missing or cannot be written."""
    if data_dir is not None:
        return _writable_folder(os.fspath(data_dir))
    setting = os.environ.get("NORVEX_DATA_DIR")
    if setting:
        _writable_folder(setting)
        return None
    folder = user_data_dir()
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise DataFolderError(folder, "not-created", e.strerror or str(e)) from None
    return _writable_folder(folder)


def _pointer_size() -> int:
    return struct.calcsize("P")


def library_name(library: Optional[PathArg] = None) -> str:
    """The library to load: library, else $NORVEX_LIBRARY, else the installed one by its
    name, which the system loader looks up. A folder given either way is where the library
    is: from the Windows zip's folder the x64 or x86 subfolder's Norvex.dll, whichever
    matches this Python's bitness; from any other folder the library file in it."""
    path = os.fspath(library) if library else os.environ.get("NORVEX_LIBRARY")
    if not path:
        return _LIBRARY
    if os.path.isdir(path):
        folder = os.path.join(path, _BUNDLE_FOLDERS.get(_pointer_size(), ""))
        if os.path.isfile(os.path.join(folder, "Norvex.dll")):
            return os.path.join(folder, "Norvex.dll")
        return os.path.join(path, _LIBRARY)
    return path


def _load(path: str) -> Any:
    # 32-bit Windows exports use stdcall; elsewhere the C convention (64-bit Windows has one).
    loader: Callable[[str], Any] = getattr(ctypes, "WinDLL") if sys.platform == "win32" else ctypes.CDLL
    try:
        lib = loader(path)
    except OSError as e:
        raise OSError("norvex: cannot load %s (%s); install the library, or give its path or the Windows "
                      "zip's folder as library= or in NORVEX_LIBRARY; this Python is %d-bit and needs the "
                      "library of that bitness (%s)" % (path, e, 8 * _pointer_size(),
                                                        _BUNDLE_FOLDERS.get(_pointer_size(), "?"))) from e
    for name, (result, params) in EXPORTS.items():
        fn = getattr(lib, name)
        fn.restype = _CTYPES[result]
        fn.argtypes = [_CTYPES[t] for _name, t in params]
    return lib


def _integer(export: str, param: str, ctype: str, value: object) -> int:
    # bool is an int to Python but never a number the caller meant; floats would be cut.
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError("%s() argument %r must be int, not %s" % (export, param, type(value).__name__))
    number = operator.index(value)  # type: ignore[arg-type]
    low, high = _RANGES[ctype]
    if not low <= number <= high:
        raise OverflowError("%s() argument %r is %d, outside %s (%d to %d)" % (export, param, number, ctype, low,
                                                                              high))
    return number


def _text(export: str, param: str, value: object, encoding: str) -> Optional[bytes]:
    if value is None:
        return None
    if not isinstance(value, str):
        raise TypeError("%s() argument %r must be str or None, not %s" % (export, param, type(value).__name__))
    if "\0" in value:
        raise ValueError("%s() argument %r holds a zero character, which would end the text" % (export, param))
    try:
        return value.encode(encoding)
    except UnicodeEncodeError as e:
        raise UnicodeEncodeError(e.encoding, e.object, e.start, e.end,
                                 "%s() argument %r: %s" % (export, param, e.reason)) from None


def error_class(code: int, device_text: str) -> Type[Error]:
    """The class of a refusal: by the result code, then, for a result 65535, by the register's
    or the driver's text; what no row names is RegisterRefused."""
    cls = _errors.BY_RESULT.get(code)
    if cls is None and code == Result.OTHER:
        cls = _errors.BY_TEXT.get(device_text)
    return cls or _errors.FALLBACK


class _Connection:
    """The library keeps one connection a process: the Driver that opened it, and what closes
    it should that Driver be dropped unclosed (or the interpreter end)."""

    owner: Optional["weakref.ReferenceType[Driver]"] = None
    closer: Optional[weakref.finalize] = None

    @classmethod
    def holder(cls) -> Optional["Driver"]:
        return cls.owner() if cls.owner else None

    @classmethod
    def take(cls, driver: "Driver") -> None:
        cls.owner = weakref.ref(driver)
        cls.closer = weakref.finalize(driver, cls.abandoned, driver._lib)

    @classmethod
    def release(cls) -> None:
        if cls.closer:
            cls.closer.detach()
        cls.owner, cls.closer = None, None

    @classmethod
    def abandoned(cls, lib: Any) -> None:
        lib.CloseDLL()
        cls.owner, cls.closer = None, None


S = TypeVar("S", bound="WithBlock")


class WithBlock:
    """open() on entering a with block, close() on leaving it."""

    def open(self) -> None:
        raise NotImplementedError

    def close(self) -> None:
        raise NotImplementedError

    def __enter__(self: S) -> S:
        self.open()
        return self

    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 tb: Optional[TracebackType]) -> None:
        self.close()


class Driver(Exports, WithBlock):
    """The library bound to one register: every export as a method, OpenDLL on open() or on
    entering a with block, CloseDLL on close() or on leaving it.

    library: the library's path or folder (else $NORVEX_LIBRARY, else the installed
    libnorvex.so.1 or Norvex.dll; see library_name); device: the serial device to use instead
    of COM<port>; data_dir: the folder of the journal and the log (else $NORVEX_DATA_DIR, else
    the user's data folder, user_data_dir(), made when missing; a folder that does not exist or
    cannot be written raises DataFolderError, a ValueError); port, password, admin: OpenDLL's
    arguments on open().

    The library takes the device and the data folder from the environment variables
    NORVEX_TTY and NORVEX_DATA_DIR: the Driver sets them only while its own calls run (the
    device while OpenDLL runs, the folder while any call runs, the journal being opened by
    several) and puts back what was there. The log's folder is fixed when the library is
    first loaded into the process, by the first Driver's data_dir.

    One connection a process: the library keeps one. While one Driver is opened, opening
    another raises AlreadyOpened before the library is asked; close the first one. Any other
    call of a Driver that is not the opened one raises NotOpened: it never reaches the other's
    connection.
    """

    _lib: Any   # the ctypes library

    def __init__(self, library: Optional[PathArg] = None, device: Optional[PathArg] = None, port: int = 1,
                 password: str = "0", admin: str = "Admin", data_dir: Optional[PathArg] = None) -> None:
        self._tty = os.fspath(device) if device else None
        self._data_dir = data_folder(data_dir)
        with self._environment(""):   # the data folder, which the library's log takes when it loads
            self._lib = _load(library_name(library))
        self._port, self._password, self._admin = port, password, admin
        # The library starts with code page 1251; OpenDLL's oemFlag changes it.
        self.encoding: str = CP1251

    @property
    def opened(self) -> bool:
        """Whether this Driver holds the process's connection."""
        return _Connection.holder() is self

    def open(self) -> None:
        """OpenDLL with the constructor's port, password and admin."""
        self.OpenDLL(self._admin, self._password, "COM%d" % self._port, 0)

    def close(self) -> None:
        """CloseDLL when this Driver is opened; nothing otherwise."""
        if self.opened:
            self.CloseDLL()

    def error_texts(self, code: int) -> Tuple[str, str]:
        """The result table's text of code and the last error's own text."""
        buf = ctypes.create_string_buffer(BUFFER_SIZE)
        text: bytes = self._lib.GetErrorMessageNo(buf, code & 0xFFFF)
        device: bytes = self._lib.GetErrorMessage(buf)
        return text.decode(self.encoding), device.decode(self.encoding)

    def refusal(self, export: str, code: int) -> Error:
        """The exception of the kind of a result code, with both texts."""
        text, device_text = self.error_texts(code)
        return error_class(code, device_text)(export, code, text, device_text)

    @contextlib.contextmanager
    def _environment(self, export: str) -> Iterator[None]:
        """NORVEX_TTY and NORVEX_DATA_DIR as this Driver wants them for one call, then as they were."""
        wanted = {"NORVEX_DATA_DIR": self._data_dir, "NORVEX_TTY": self._tty if export in _OPENS else None}
        saved = {name: os.environ.get(name) for name, value in wanted.items() if value is not None}
        for name in saved:
            os.environ[name] = str(wanted[name])
        try:
            yield
        finally:
            for name, value in saved.items():
                if value is None:
                    del os.environ[name]
                else:
                    os.environ[name] = value

    def _guard(self, name: str) -> None:
        holder = _Connection.holder()
        if holder is None or holder is self:
            return
        if name in _OPENS:
            raise _errors.AlreadyOpened(name, Result.ALREADY_OPENED, self.error_texts(Result.ALREADY_OPENED)[0],
                                        "another norvex.Driver of this process is opened: close it first")
        # Any other export would reach the other Driver's connection (or read its last error).
        raise _errors.NotOpened(name, Result.NOT_OPENED, self.error_texts(Result.NOT_OPENED)[0],
                                "this Driver is not the one opened: another norvex.Driver of this process is")

    def _native(self, name: str, args: Tuple[Any, ...]) -> Tuple[List[Any], str]:
        """The call's arguments as ctypes takes them, checked, and the code page of its texts."""
        params = EXPORTS[name][1]
        given = [(p, t) for p, t in params if t != "char*"]
        if len(args) != len(given):
            raise TypeError("%s() takes %d arguments, %d given" % (name, len(given), len(args)))
        values = dict(zip((p for p, _t in given), args))
        missing = [p for p, v in values.items() if v is REQUIRED]
        if missing:
            raise TypeError("%s() missing required argument %r" % (name, missing[0]))
        # The code page the library reads this call's texts in: an oemFlag chooses it from
        # this call on (unless the library is already opened, when the call changes nothing).
        encoding = CP1251 if name in _ALWAYS_CP1251 else self.encoding
        if "oemFlag" in values:
            encoding = OEM if _integer(name, "oemFlag", "int32_t", values["oemFlag"]) else CP1251
        native: List[Any] = []
        for param, ctype in params:
            if ctype == "char*":
                native.append(ctypes.create_string_buffer(BUFFER_SIZE))
            elif ctype == "const char*":
                native.append(_text(name, param, values[param], encoding))
            else:
                native.append(_integer(name, param, ctype, values[param]))
        return native, encoding

    def _call(self, name: str, args: Tuple[Any, ...]) -> Any:
        result = EXPORTS[name][0]
        native, encoding = self._native(name, args)
        self._guard(name)
        with self._environment(name):
            r = getattr(self._lib, name)(*native)
        if name in _OPENS and r != Result.ALREADY_OPENED:
            self.encoding = encoding
        if name in _OPENS and r == 0:
            _Connection.take(self)
        elif name == "CloseDLL":
            _Connection.release()
        if result == "char*":
            return (r or b"").decode(self.encoding)
        if result == "int32_t" and name not in DATA_RESULTS:
            if r != 0:
                raise self.refusal(name, r)
            return None
        return r
