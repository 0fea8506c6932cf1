import pytest

import norvex


def test_sale(emulator, library):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        kkm.StartReceipt(0, 0, 0, 0, 0)
        kkm.ItemReceipt("Молоко", 0, 0, 0, 8990, 2000, 0)
        assert (kkm.GetFldStr(5), kkm.GetFldStr(6)) == ("89.900000", "179.800000")   # price, receipt total
        kkm.TenderReceipt(0, 20000, 0)
        kkm.CloseReceipt()
    assert "Молоко" in emulator.stop()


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
    assert (e.value.code, e.value.text) == (177, "DLL не подключена")


def test_reports_and_data_results(emulator, library):
    with norvex.Driver(library=library, device=emulator.device) as kkm:
        assert kkm.XReport() == 0
        assert kkm.GetFldsCount() == 5
        assert kkm.GetDllVer() == "1.1.6.204"
        kkm.ShiftClose()
    assert "ОТЧЕТ" in emulator.stop().upper()


def test_one_method_per_export_with_its_arguments():
    assert len(norvex.EXPORTS) == 242
    for name, (_result, params) in norvex.EXPORTS.items():
        method = getattr(norvex.Driver, name)
        given = [p for p in params if p != "char*"]
        assert method.__code__.co_argcount == 1 + len(given), name

