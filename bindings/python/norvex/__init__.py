"""ctypes binding of the norvex library: one method per export with the header's parameter
names, texts as str, the header's constants as enums.

    import norvex
    with norvex.Driver(device="/dev/ttyUSB0") as kkm:
        kkm.StartReceipt(receiptType=norvex.ReceiptType.SALE)
        kkm.ItemReceipt(name="Хлеб", unused2=0, unused3=0, unused4=0, price=4550, quantity=1000)
        kkm.CloseReceipt()

Arguments are checked before anything reaches the library: an integer parameter takes an int
(not a float, not a bool) within its C type's range, else TypeError or OverflowError; a text
takes a str (or None, which the library reads as "") that the code page can hold, else
TypeError or UnicodeEncodeError naming the parameter. A non-zero result code is raised as
norvex.Error (.code, .text from the result table, .device_text from the register or driver),
except for the exports in DATA_RESULTS, whose result is their value.
"""
import ctypes
import operator
import os
import struct
import sys

from . import _exports
from ._exports import DATA_RESULTS, EXPORTS, VERSION, Exports, PaymentType, ReceiptType, Result

# The header's other constants (LAST_ERROR, ...), whatever it defines.
globals().update({_name: getattr(_exports, _name) for _name in _exports.CONSTANTS})

__all__ = ["Driver", "Error", "EXPORTS", "DATA_RESULTS", "Result", "ReceiptType", "PaymentType", "VERSION",
           "library_name", *_exports.CONSTANTS]
__version__ = VERSION

CP1251 = "cp1251"
# OpenDLL's oemFlag: the OEM code page, the system's own on Windows and 866 elsewhere.
OEM = "oem" if sys.platform == "win32" else "cp866"
# These read their text as code page 1251 whatever OpenDLL chose.
_ALWAYS_CP1251 = frozenset({"PrintOEMDoc", "PrintOEMCRLFDoc"})
# The buffer an export fills: the longest text and its zero byte, as the header gives it.
_BUFFER_SIZE = _exports.BUFFER_SIZE
_CTYPES = {"int32_t": ctypes.c_int32, "int8_t": ctypes.c_int8, "uint8_t": ctypes.c_uint8,
           "uint16_t": ctypes.c_uint16, "double": ctypes.c_double, "const char*": ctypes.c_char_p,
           "char*": ctypes.c_char_p}
_RANGES = {"int32_t": (-2 ** 31, 2 ** 31 - 1), "int8_t": (-2 ** 7, 2 ** 7 - 1), "uint8_t": (0, 2 ** 8 - 1),
           "uint16_t": (0, 2 ** 16 - 1)}


class Error(Exception):
    """A non-zero result code of an export."""

    def __init__(self, export, code, text, device_text):
        super().__init__("%s: %d %s (%s)" % (export, code, text, device_text))
        self.export = export
        self.code = code
        self.text = text
        self.device_text = device_text


# The library's file name, which the system loader looks up when no path is given.
_LIBRARY = "Norvex.dll" if sys.platform == "win32" else "libnorvex.so.1"
# The Windows zip's folders by the size of a pointer: a 64-bit process cannot load a 32-bit
# DLL, nor the other way round.
_BUNDLE_FOLDERS = {4: "x86", 8: "x64"}


def _pointer_size():
    return struct.calcsize("P")


def library_name(library=None):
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


def _load(path):
    # 32-bit Windows exports use stdcall; elsewhere the C convention (64-bit Windows has one).
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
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


def _integer(export, param, ctype, value):
    # bool is an int to Python but never a number the caller meant; floats would be cut.
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError("%s() argument %r must be int, not %s" % (export, param, type(value).__name__))
    value = operator.index(value)
    low, high = _RANGES[ctype]
    if not low <= value <= high:
        raise OverflowError("%s() argument %r is %d, outside %s (%d to %d)" % (export, param, value, ctype, low, high))
    return value


def _text(export, param, value, encoding):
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


class Driver(Exports):
    """The library bound to one register: OpenDLL on enter, CloseDLL on exit.

    library: the library's path or folder (else $NORVEX_LIBRARY, else the installed
    libnorvex.so.1 or Norvex.dll; see library_name); device: the serial device to use instead of COM<port> (NORVEX_TTY);
    data_dir: the folder of the journal and the log (NORVEX_DATA_DIR), set before the library
    is loaded; port, password, admin: OpenDLL's arguments on enter.
    """

    def __init__(self, library=None, device=None, port=1, password="0", admin="Admin", data_dir=None):
        if device:
            os.environ["NORVEX_TTY"] = os.fspath(device)
        if data_dir is not None:
            os.environ["NORVEX_DATA_DIR"] = os.fspath(data_dir)
        self._lib = _load(library_name(library))
        self._port, self._password, self._admin = port, password, admin
        # The library starts with code page 1251; OpenDLL's oemFlag changes it.
        self.encoding = CP1251

    def __enter__(self):
        self.OpenDLL(self._admin, self._password, "COM%d" % self._port, 0)
        return self

    def __exit__(self, *exc):
        self._lib.CloseDLL()
        return False

    def error_texts(self, code):
        """The result table's text of code and the last error's own text."""
        buf = ctypes.create_string_buffer(_BUFFER_SIZE)
        text = self._lib.GetErrorMessageNo(buf, code & 0xFFFF).decode(self.encoding)
        device = self._lib.GetErrorMessage(buf).decode(self.encoding)
        return text, device

    def _call(self, name, args):
        result, params = EXPORTS[name]
        given = [(p, t) for p, t in params if t != "char*"]
        if len(args) != len(given):
            raise TypeError("%s() takes %d arguments, %d given" % (name, len(given), len(args)))
        values = dict(zip((p for p, _t in given), args))
        # The code page the library reads this call's texts in: an oemFlag chooses it from
        # this call on (unless the library is already opened, when the call changes nothing).
        encoding = CP1251 if name in _ALWAYS_CP1251 else self.encoding
        if "oemFlag" in values:
            encoding = OEM if _integer(name, "oemFlag", "int32_t", values["oemFlag"]) else CP1251
        native = []
        for param, ctype in params:
            if ctype == "char*":
                native.append(ctypes.create_string_buffer(_BUFFER_SIZE))
            elif ctype == "const char*":
                native.append(_text(name, param, values[param], encoding))
            else:
                native.append(_integer(name, param, ctype, values[param]))
        r = getattr(self._lib, name)(*native)
        if "oemFlag" in values and r != Result.ALREADY_OPENED:
            self.encoding = encoding
        if result == "char*":
            return (r or b"").decode(self.encoding)
        if result == "int32_t" and name not in DATA_RESULTS and r != 0:
            raise Error(name, r, *self.error_texts(r))
        return r
