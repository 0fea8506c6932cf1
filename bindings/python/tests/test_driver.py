import gc
import inspect
import os
import subprocess
import sys

import pytest

import norvex

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", ".."))
sys.dont_write_bytecode = True
import exporttable  # noqa: E402  (the header as the generator reads it, to compare with)

ITEM = dict(name="Хлеб", unused2=0, unused3=0, unused4=0, price=4550, quantity=1000)


def test_sale_with_keyword_arguments(emulator, library):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        kkm.StartReceipt(receiptType=norvex.ReceiptType.SALE)
        kkm.ItemReceipt(name="Молоко", unused2=0, unused3=0, unused4=0, price=8990, quantity=2000)
        assert (kkm.GetFldStr(field=5), kkm.GetFldStr(field=6)) == ("89.900000", "179.800000")  # price, total
        kkm.TenderReceipt(paymentType=norvex.PaymentType.CASH, amount=20000)
        kkm.CloseReceipt()
    assert "Молоко" in emulator.stop()


# A refused argument raises before the library is called: the receipt's total then counts the
# one good item alone (45.50 cut to 45 kopecks, a wrapped 2**32 + 4550 or True as 1 kopeck
# would add to it), and the refused names never reach the paper.
REFUSED = [
    ("ItemReceipt", dict(ITEM, price=45.50), TypeError, "price"),
    ("ItemReceipt", dict(ITEM, price=2 ** 32 + 4550), OverflowError, "price"),
    ("ItemReceipt", dict(ITEM, price=True), TypeError, "price"),
    ("ItemReceipt", dict(ITEM, quantity="1000"), TypeError, "quantity"),
    ("ItemReceipt", dict(ITEM, quantity=-2 ** 31 - 1), OverflowError, "quantity"),
    ("ItemReceipt", dict(ITEM, name="Хлеб 麵包"), UnicodeEncodeError, "name"),
    ("ItemReceipt", dict(ITEM, name=b"Bread"), TypeError, "name"),
    ("ItemReceipt", dict(ITEM, name="Хлеб\0Масло"), ValueError, "name"),
    ("TenderReceipt", dict(paymentType=256, amount=100), OverflowError, "paymentType"),
    ("TenderReceipt", dict(paymentType=0, amount=1.0), TypeError, "amount"),
]


@pytest.mark.parametrize("export, kwargs, error, param", REFUSED,
                         ids=["%s-%s-%r" % (e, p, k[p]) for e, k, _x, p in REFUSED])
def test_refused_argument_sends_nothing(emulator, library, export, kwargs, error, param):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        kkm.StartReceipt(receiptType=norvex.ReceiptType.SALE)
        with pytest.raises(error) as e:
            getattr(kkm, export)(**kwargs)
        assert "%s() argument '%s'" % (export, param) in str(e.value)
        kkm.ItemReceipt(**dict(ITEM, name="Масло", price=1000))
        assert kkm.GetFldStr(field=6) == "10.000000"
        kkm.CloseReceipt()
    tape = emulator.stop()
    assert "Масло" in tape and "Хлеб" not in tape


# Each C type's bounds: inside, the call reaches the library (closed: result 177); outside,
# OverflowError before it. int8_t, uint8_t, uint16_t and int32_t through AddFreeField and
# TenderReceipt.
FIELD = dict(row=1, column=1, font=0, unused4=0, unused5=0, text="x")
BOUNDS = [
    ("AddFreeField", "font", -128, 127),           # int8_t
    ("AddFreeField", "row", 0, 65535),             # uint16_t
    ("TenderReceipt", "paymentType", 0, 255),      # uint8_t
    ("TenderReceipt", "amount", -2 ** 31, 2 ** 31 - 1),   # int32_t
]


@pytest.mark.parametrize("export, param, low, high", BOUNDS, ids=[b[1] for b in BOUNDS])
def test_integer_bounds_of_each_c_type(library, export, param, low, high):
    kkm = norvex.Driver(library=library)
    base = FIELD if export == "AddFreeField" else dict(paymentType=0, amount=0)
    for value in (low, high):
        with pytest.raises(norvex.Error) as e:
            getattr(kkm, export)(**dict(base, **{param: value}))
        assert e.value.code == norvex.Result.NOT_OPENED
    for value in (low - 1, high + 1):
        with pytest.raises(OverflowError):
            getattr(kkm, export)(**dict(base, **{param: value}))


def test_none_text_is_passed_as_null(library):
    kkm = norvex.Driver(library=library)
    with pytest.raises(norvex.Error) as e:
        kkm.ItemReceipt(**dict(ITEM, name=None))
    assert e.value.code == norvex.Result.NOT_OPENED


def test_oem_flag_switches_the_code_page(emulator, library):
    # "░" is in code page 866 only (the register's own page has no room for it: "?" on paper),
    # "€" in 1251 only; the Cyrillic letters reach the paper intact only when the binding and
    # the library agree on 866.
    kkm = norvex.Driver(library=library, device=emulator.device)
    kkm.OpenDLL(adminName="Admin", accessPassword="0", port="COM1", oemFlag=1)
    try:
        assert kkm.encoding == norvex.OEM
        kkm.StartReceipt(receiptType=norvex.ReceiptType.SALE)
        with pytest.raises(UnicodeEncodeError):
            kkm.ItemReceipt(**dict(ITEM, name="Хлеб €"))
        kkm.ItemReceipt(**dict(ITEM, name="Хлеб ░"))
        kkm.CloseReceipt()
        # A second OpenDLL while opened changes nothing, its code page neither.
        with pytest.raises(norvex.Error) as e:
            kkm.OpenDLL(adminName="Admin", accessPassword="0", port="COM1", oemFlag=0)
        assert e.value.code == norvex.Result.ALREADY_OPENED
        assert kkm.encoding == norvex.OEM
    finally:
        kkm.CloseDLL()
    assert "Хлеб" in emulator.stop()


def test_failing_call_raises_with_both_texts(emulator, library):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        with pytest.raises(norvex.Error) as e:
            kkm.CloseReceipt()
    assert e.value.code == 13
    assert e.value.text == "При данном состоянии документа эта команда не допустима"
    assert e.value.device_text == "Не поддерживается в данном режиме устройства"


def test_guard_before_opening(library):
    kkm = norvex.Driver(library=library)
    with pytest.raises(norvex.Error) as e:
        kkm.XReport()
    assert (e.value.code, e.value.text) == (norvex.Result.NOT_OPENED, "DLL не подключена")


def test_reports_and_data_results(emulator, library):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        assert kkm.XReport() is None   # only succeeds or raises
        assert kkm.GetFldsCount() == 5
        assert kkm.GetDllVer() == "1.1.6.204"   # the library's own, whatever the package's VERSION
        kkm.ShiftClose()
    assert "ОТЧЕТ" in emulator.stop().upper()


def test_data_dir_holds_the_journal(emulator, library, tmp_path, monkeypatch):
    data = tmp_path / "data"
    data.mkdir()
    monkeypatch.setenv("NORVEX_DATA_DIR", str(tmp_path / "elsewhere"))
    with norvex.Driver(library=library, device=emulator.device, data_dir=data):
        pass
    assert (data / "norvex_tavro.db").exists()
    assert not (tmp_path / "elsewhere").exists()


# Which library is loaded: library=, then NORVEX_LIBRARY, then libnorvex.so.1 through the
# system loader. Each case in its own interpreter, with the built library's folder as the
# loader's path.
LOOKUPS = [
    ("explicit beats the environment", "LIB", "/nowhere/libnorvex.so.1", 0),
    ("the environment", None, "LIB", 0),
    ("the installed name", None, None, 0),
    ("a wrong environment", None, "/nowhere/libnorvex.so.1", 1),
]


@pytest.mark.parametrize("what, explicit, env, status", LOOKUPS, ids=[c[0] for c in LOOKUPS])
def test_library_lookup(library, what, explicit, env, status):
    lib = lambda v: library if v == "LIB" else v  # noqa: E731
    environ = {k: v for k, v in os.environ.items() if k != "NORVEX_LIBRARY"}
    environ["LD_LIBRARY_PATH"] = os.path.dirname(library)
    if env:
        environ["NORVEX_LIBRARY"] = lib(env)
    code = ("import norvex\n"
            "try:\n    norvex.Driver(library=%r).XReport()\n"
            "except norvex.Error as e:\n    print(e.code)\n" % lib(explicit))
    run = subprocess.run([sys.executable, "-c", code], env=environ, capture_output=True, text=True,
                         cwd=os.path.join(HERE, "..") if not os.environ.get("NORVEX_TEST_INSTALLED") else "/")
    assert run.returncode == status, run.stderr
    if status == 0:
        assert run.stdout.strip() == "177"
    else:
        assert "/nowhere/libnorvex.so.1" in run.stderr


def test_methods_carry_the_headers_names_and_comments():
    table = exporttable.load()
    assert len(table.exports) == len(norvex.EXPORTS) == 242
    for e in table.exports:
        method = getattr(norvex.Driver, e.name)
        names = list(inspect.signature(method).parameters)[1:]
        assert names == [p.name for p in e.params if p.type != "char*"], e.name
        assert method.__doc__ and "C: " in method.__doc__, e.name
    assert list(inspect.signature(norvex.Driver.ItemReceipt).parameters)[1:] == [
        "name", "unused2", "unused3", "unused4", "price", "quantity", "unused7"]
    assert "price in minor units" in norvex.Driver.ItemReceipt.__doc__
    assert list(inspect.signature(norvex.Driver.ChangeService).parameters)[1:] == ["unused1", "unused2"]


def test_enums_hold_the_headers_constants():
    enums = {"NORVEX_ERR_": norvex.Result, "NORVEX_RECEIPT_": norvex.ReceiptType, "NORVEX_PAYMENT_": norvex.PaymentType}
    constants = exporttable.load().constants
    for c in constants:
        prefix = next((p for p in enums if c.name.startswith(p)), None)
        if prefix:
            member = enums[prefix][c.name[len(prefix):]]
        elif c.name == "NORVEX_OK":
            member = norvex.Result.OK
        else:
            member = getattr(norvex, c.name[len("NORVEX_"):])
        assert member == c.value, c.name
    assert (norvex.Result.NOT_OPENED, norvex.ReceiptType.SALE, norvex.PaymentType.CASH) == (177, 0, 0)
    assert len(constants) >= 19


def test_installed_package_is_the_one_tested():
    if os.environ.get("NORVEX_TEST_INSTALLED"):
        assert norvex.__file__.startswith(sys.prefix), norvex.__file__
    else:
        assert os.path.normpath(os.path.dirname(norvex.__file__)) == os.path.normpath(os.path.join(HERE, "..", "norvex"))


# Parameters the library ignores may be left out wherever they stand; the rest are required.
# (what, call, total of the receipt after it or the error and its words)
IGNORED = [
    ("by name", lambda k: k.ItemReceipt(name="Хлеб", price=4550, quantity=2000), "91.000000"),
    ("first positional", lambda k: k.ItemReceipt("Хлеб", price=4550, quantity=1000), "45.500000"),
    ("all positional, as in C", lambda k: k.ItemReceipt("Хлеб", 0, 0, 0, 4550, 1000), "45.500000"),
    ("a text export", lambda k: k.ItemReceiptExx(name="Хлеб", remark="", price="45.50", quantity="1000"),
     "45.500000"),
    ("required left out", lambda k: k.ItemReceipt(name="Хлеб", price=4550), (TypeError, "'quantity'")),
    ("required left out, text", lambda k: k.ItemReceiptEx(name="Хлеб", remark="", quantity=1000),
     (TypeError, "'price'")),
]


@pytest.mark.parametrize("what, call, expected", IGNORED, ids=[c[0] for c in IGNORED])
def test_ignored_parameters_may_be_left_out(emulator, library, what, call, expected):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        kkm.StartReceipt(receiptType=norvex.ReceiptType.SALE)
        if isinstance(expected, tuple):
            with pytest.raises(expected[0], match=expected[1]):
                call(kkm)
            assert kkm.GetFldsCount() == 6    # still the fields of StartReceipt: nothing was sent
        else:
            call(kkm)
            assert kkm.GetFldStr(field=6) == expected
        kkm.CancelReceipt()


def test_one_connection_a_process(emulator, library):
    first, second = (norvex.Driver(library=library, device=emulator.device) for _ in range(2))
    first.open()
    try:
        with pytest.raises(norvex.AlreadyOpened) as e:
            second.open()
        assert (e.value.code, second.opened, first.opened) == (norvex.Result.ALREADY_OPENED, False, True)
        with pytest.raises(norvex.NotOpened):
            second.CloseDLL()      # would close the first one's connection
        with pytest.raises(norvex.NotOpened):
            second.XReport()       # would print on the first one's connection
        with pytest.raises(norvex.NotOpened):
            second.GetErrorMessage()   # would read the first one's last error
        first.XReport()            # which still works
    finally:
        first.close()
    with second:
        assert second.opened
    # A Driver dropped unclosed gives the connection up when it is collected.
    third = norvex.Driver(library=library, device=emulator.device)
    third.open()
    del third
    gc.collect()
    with second:
        second.XReport()


def test_the_environment_is_left_as_it_was(emulator, library, tmp_path, monkeypatch):
    monkeypatch.delenv("NORVEX_TTY", raising=False)
    monkeypatch.setenv("NORVEX_DATA_DIR", str(tmp_path / "the process's own"))
    before = dict(os.environ)
    with norvex.Driver(library=library, device=emulator.device, data_dir=tmp_path) as kkm:
        assert dict(os.environ) == before
        kkm.XReport()
        assert dict(os.environ) == before
    assert dict(os.environ) == before


def test_a_device_that_does_not_open_says_which_and_why(library, tmp_path, monkeypatch):
    monkeypatch.setenv("NORVEX_DATA_DIR", str(tmp_path))
    missing = str(tmp_path / "ttyUSB9")
    with pytest.raises(norvex.DeviceUnavailable) as e:
        norvex.Driver(library=library, device=missing).open()
    assert (e.value.code, e.value.path, e.value.reason, e.value.detail) == (61442, missing, "missing", "no such device")
    assert e.value.device_text == "Порт не найден: %s: missing: no such device" % missing


# The library's text for a device that did not open, read into path, reason and detail.
DEVICE_TEXTS = [
    ("Порт занят: /dev/ttyUSB0: in-use: held by process 4242", ("/dev/ttyUSB0", "in-use", "held by process 4242")),
    ("Порт не найден: /dev/ttyUSB0: not-permitted: owner root, group dialout, mode 0660; join its group dialout "
     "(adduser pos dialout), then log in again",
     ("/dev/ttyUSB0", "not-permitted", "owner root, group dialout, mode 0660; join its group dialout (adduser pos "
      "dialout), then log in again")),
    ("Порт не найден: /dev/null: not-a-terminal: not a serial device", ("/dev/null", "not-a-terminal",
                                                                        "not a serial device")),
    ("Порт не найден: /tmp/a: b/tty: failed: Input/output error (5)", ("/tmp/a: b/tty", "failed",
                                                                         "Input/output error (5)")),
    ("Нет бумаги", (None, None, None)),
    ("Порт не найден", (None, None, None)),
]


@pytest.mark.parametrize("text, expected", DEVICE_TEXTS)
def test_device_fields_read_from_the_librarys_text(text, expected):
    e = norvex.error_class(61442, text)("OpenDLL", 61442, "Порт не найден", text)
    assert (e.path, e.reason, e.detail) == expected


def test_payment_types_by_meaning_and_their_earlier_names():
    P = norvex.PaymentType
    assert (P.CASH, P.CREDIT, P.TAKEN_AS_CARD, P.CARD) == (0, 1, 2, 3)
    assert (P.REGISTER_TYPE2, P.TAKEN_AS_TYPE4, P.REGISTER_TYPE4) == (P.CREDIT, P.TAKEN_AS_CARD, P.CARD)
    assert P(3) is P.CARD


# The class of a refusal: by the result code; for 65535 by the register's text; else RegisterRefused.
CLASSES = [
    (22, "", norvex.OutcomeUnknown),
    (177, "", norvex.NotOpened),
    (61445, "", norvex.DeviceUnavailable),
    (65535, "Нет бумаги", norvex.PaperOut),
    (65535, "Смена закрыта - операция невозможна", norvex.ShiftClosed),
    (13, "Нет бумаги", norvex.RegisterRefused),       # the text counts only with 65535
    (65535, "Чек закрыт - операция невозможна", norvex.RegisterRefused),
    (6, "", norvex.RegisterRefused),
]


@pytest.mark.parametrize("code, text, cls", CLASSES, ids=["%d-%s" % (c, k.__name__) for c, _t, k in CLASSES])
def test_error_class(code, text, cls):
    assert norvex.error_class(code, text) is cls


def test_the_package_exports_its_names():
    from norvex import _errors
    assert set(_errors.CLASSES) <= set(norvex.__all__)
    assert all(hasattr(norvex, name) for name in norvex.__all__)
    assert not {"os", "sys", "ctypes", "enum"} & set(dir(norvex)) - set(norvex.__all__) - {"_driver"}
    assert norvex.__version__ == norvex.VERSION


def test_docstrings_describe_the_methods_own_arguments():
    # ToCash takes no text: its documentation must not describe one.
    assert "text" not in norvex.Driver.ToCash.__doc__.split("C: ")[0]
    assert "text" in norvex.Driver.ToCashPlus.__doc__.split("C: ")[0]
