"""The Till against norvex-emu: a day at the till with Decimal money, what is refused before
anything is sent, refusals by kind, and what is annulled."""
from datetime import datetime
from decimal import Decimal

import pytest

import norvex


def till(emulator, library):
    return norvex.Till(device=emulator.device, library=library)


def test_a_day_at_the_till(emulator, library):
    with till(emulator, library) as t:
        opened = t.status()
        sale = t.sale([norvex.Item("Хлеб", Decimal("45.50"), "1.5"), norvex.Item("Молоко", 89, 2)],
                      [norvex.Payment("card", "100.00"), norvex.Payment("cash", 200)])
        refund = t.ring("return", [norvex.Item("Молоко", "89.90")], [norvex.Payment("cash", "89.90")])
        cash_in = t.cash_in(Decimal("1000"))
        cash_out = t.cash_out("250.25")
        x = t.x_report()
        status = t.status()
        z = t.z_report()
        closed = t.status()
    # 45.50 x 1.5 = 68.25 and 2 x 89 = 178: 246.25, 100 by card, 146.25 due in cash of 200.
    assert (sale.total, sale.change) == (Decimal("246.25"), Decimal("53.75"))
    assert isinstance(sale.printed_at, datetime) and sale.printed_at.tzinfo is not None
    assert (refund.total, refund.change) == (Decimal("89.90"), Decimal("0.00"))
    assert refund.receipt_number == sale.receipt_number + 1 and refund.document == sale.document + 1
    assert (cash_in.amount, cash_out.amount) == (Decimal("1000"), Decimal("250.25"))
    assert cash_out.drawer == cash_in.drawer - Decimal("250.25")
    assert [cash_in.document, cash_out.document, x.document, z.document] == [
        sale.document + n for n in (2, 3, 4, 5)]
    assert (status.receipt, status.document) == (refund.receipt_number, x.document)
    assert status.cash == cash_out.drawer
    assert opened.shift_open is False and status.shift_open is True and closed.shift_open is False
    # As the tape and the HTTP service give it: neither padded to 11 digits nor stripped of its zeros.
    assert status.serial_number == "00012345" and isinstance(status.clock, datetime)
    tape = emulator.stop()
    assert "Хлеб" in tape and "ПЛАТ. КАРТОЙ" in tape


# Refused when made, before any register is involved: (what, make, error, words of the message).
MADE = [
    ("float price", lambda: norvex.Item("Хлеб", 45.5), TypeError, "Decimal, an int or a decimal str"),
    ("bool quantity", lambda: norvex.Item("Хлеб", 45, True), TypeError, "not bool"),
    ("exponent", lambda: norvex.Item("Хлеб", "1e2"), ValueError, "not a decimal number"),
    ("comma", lambda: norvex.Item("Хлеб", "45,50"), ValueError, "not a decimal number"),
    ("third decimal of money", lambda: norvex.Item("Хлеб", "45.505"), ValueError, "more than 2 decimals"),
    ("fourth decimal of a quantity", lambda: norvex.Item("Хлеб", 1, Decimal("0.0005")), ValueError,
     "more than 3 decimals"),
    ("negative price", lambda: norvex.Item("Хлеб", -1), ValueError, "negative"),
    ("negative text", lambda: norvex.Item("Хлеб", "-1.00"), ValueError, "negative"),
    ("not a number", lambda: norvex.Item("Хлеб", Decimal("NaN")), ValueError, "not a number"),
    ("above ten digits", lambda: norvex.Item("Хлеб", "100000000.00"), ValueError, "above the register's"),
    ("zero quantity", lambda: norvex.Item("Хлеб", 1, 0), ValueError, "quantity of 'Хлеб' is 0"),
    ("less than a kopeck", lambda: norvex.Item("Спичка", "0.01", "0.5"), ValueError, "less than a kopeck"),
    ("free", lambda: norvex.Item("Пакет", 0), ValueError, "less than a kopeck"),
    ("department", lambda: norvex.Item("Хлеб", 1, department=3), ValueError, "department 0"),
    ("name out of code page 1251", lambda: norvex.Item("麵包", 1), UnicodeEncodeError, "not in code page 1251"),
    ("payment kind", lambda: norvex.Payment("cheque", 1), ValueError, "none of cash, credit, card"),
    ("float payment", lambda: norvex.Payment("cash", 0.5), TypeError, "not float"),
    ("zero payment", lambda: norvex.Payment("cash", "0.00"), ValueError, "is 0"),
]


@pytest.mark.parametrize("what, make, error, words", MADE, ids=[m[0] for m in MADE])
def test_refused_when_made(what, make, error, words):
    with pytest.raises(error) as e:
        make()
    assert words in str(e.value)


# The payment kinds by name and by the API's number, as the HTTP service takes them: (given, kind,
# the API's payment type sent).
PAYMENT_KINDS = [
    ("cash", "cash", 0), ("credit", "credit", 1), ("card", "card", 3),
    (0, "cash", 0), (1, "credit", 1), (2, "card", 3), (3, "card", 3),
    (norvex.PaymentType.CARD, "card", 3), (norvex.PaymentType.TAKEN_AS_CARD, "card", 3),
]


@pytest.mark.parametrize("given, kind, sent", PAYMENT_KINDS, ids=[repr(c[0]) for c in PAYMENT_KINDS])
def test_payment_kinds_by_name_and_number(given, kind, sent):
    p = norvex.Payment(given, 5)
    assert (p.kind, int(p.payment_type)) == (kind, sent)


@pytest.mark.parametrize("given", [4, -1, True, "Card", "cheque", 3.0])
def test_payment_kinds_refused(given):
    with pytest.raises(ValueError, match="none of"):
        norvex.Payment(given, 5)


# The receipt kinds by name, as the HTTP service takes a receipt's type, and by the API's type:
# (given, the title the register prints).
RECEIPT_KINDS = [
    ("sale", "ЧЕК ПРОДАЖИ"), ("return", "ЧЕК ВОЗВРАТА ПРОДАЖИ"), ("purchase", "ЧЕК ПОКУПКИ"),
    ("purchase-return", "ЧЕК ВОЗВРАТА ПОКУПКИ"), (norvex.ReceiptType.SALE_RETURN, "ЧЕК ВОЗВРАТА ПРОДАЖИ"),
]


def test_receipt_kinds_by_name_and_type(start_emulator, library):
    emu = start_emulator()
    printed = []
    with norvex.Till(device=emu.device, library=library) as t:
        t.cash_in(1000)
        for given, _ in RECEIPT_KINDS:
            printed.append(t.ring(given, [norvex.Item("Хлеб", "45.50")], [norvex.Payment("cash", "45.50")]))
        with pytest.warns(DeprecationWarning, match='ring\\("return"'):
            printed.append(t.refund([norvex.Item("Хлеб", "45.50")]))
        with pytest.raises(ValueError, match="none of"):
            t.ring("refund", [norvex.Item("Хлеб", "45.50")])
        last = t.status().receipt
    assert [r.receipt_number for r in printed] == list(range(last - len(printed) + 1, last + 1))
    tape = emu.stop()
    titles = [line.strip() for line in tape.splitlines() if line.strip().startswith("ЧЕК ")]
    assert titles == [title for _, title in RECEIPT_KINDS] + ["ЧЕК ВОЗВРАТА ПРОДАЖИ"]


def test_receipt_number_keeps_its_earlier_name():
    r = norvex.Receipt(7, 9, Decimal("1.00"), Decimal("0.00"), datetime.now())
    with pytest.warns(DeprecationWarning, match="receipt_number"):
        assert r.number == r.receipt_number == 7


def test_exact_money_is_kept():
    item = norvex.Item("Хлеб", "45.50", "1.500")
    assert (item.price, item.quantity, item.value) == (Decimal("45.50"), Decimal("1.500"), Decimal("68.25"))
    assert norvex.Payment("card", 7).amount == Decimal(7)


BREAD = norvex.Item("Хлеб", "45.50")
# Refused by the Till before anything is sent: (what, call, error, words).
SENT_NOTHING = [
    ("no items", lambda t: t.sale([], [norvex.Payment("cash", 1)]), ValueError, "at least one item"),
    ("payments short of the lines", lambda t: t.sale([BREAD], [norvex.Payment("cash", "45.49")]), ValueError,
     "less than the total 45.50"),
    ("a float for an item", lambda t: t.sale([45.5]), TypeError, "norvex.Item expected"),
    ("a tuple for a payment", lambda t: t.sale([BREAD], [("cash", 50)]), TypeError, "norvex.Payment expected"),
    ("a float cash move", lambda t: t.cash_in(10.0), TypeError, "not float"),
    ("a cash move of 0", lambda t: t.cash_out(0), ValueError, "is 0"),
    ("a cash move with a third decimal", lambda t: t.cash_in("0.001"), ValueError, "more than 2 decimals"),
]


@pytest.mark.parametrize("what, call, error, words", SENT_NOTHING, ids=[s[0] for s in SENT_NOTHING])
def test_refused_before_anything_is_sent(emulator, library, what, call, error, words):
    with till(emulator, library) as t:
        before = t.status()
        with pytest.raises(error) as e:
            call(t)
        assert words in str(e.value)
        after = t.status()
    assert (after.receipt, after.document, after.cash) == (before.receipt, before.document, before.cash)
    assert "Хлеб" not in emulator.stop()


def test_paper_out_then_in(start_emulator, library):
    emu = start_emulator("paper out")
    with norvex.Till(device=emu.device, library=library) as t:
        with pytest.raises(norvex.PaperOut) as e:
            t.sale([BREAD], [norvex.Payment("cash", 50)])
        emu.run("paper in")
        receipt = t.sale([BREAD], [norvex.Payment("cash", 50)])
        assert t.status().receipt == receipt.receipt_number
    paper_out = e.value
    assert isinstance(paper_out, norvex.RegisterRefused) and isinstance(paper_out, norvex.Error)
    assert (paper_out.kind, paper_out.retryable) == ("paper_out", True)
    assert (paper_out.code, paper_out.device_text) == (norvex.Result.OTHER, "Нет бумаги")
    assert receipt.change == Decimal("4.50")
    assert emu.stop().count("Хлеб") == 1


# Refusals by kind, from what the register says: (emulator script, what the till does, class).
KINDS = [
    (["sale 1.00", "shift-age 25"], lambda t: t.sale([BREAD]), norvex.ShiftExpired),
    ([], lambda t: t.cash_out(1000), norvex.NotEnoughCash),
    (["sale 1.00"], lambda t: t.sale([BREAD], [norvex.Payment("card", 100)]), norvex.RegisterRefused),
]


@pytest.mark.parametrize("script, call, cls", KINDS, ids=[k[2].__name__ for k in KINDS])
def test_refusals_by_kind(start_emulator, library, script, call, cls):
    emu = start_emulator(*script)
    with norvex.Till(device=emu.device, library=library) as t:
        with pytest.raises(norvex.Error) as e:
            call(t)
        # A receipt refused before its close was annulled: the next one opens.
        if cls is not norvex.ShiftExpired:
            t.sale([norvex.Item("Вода", 30)])
    assert type(e.value) is cls and e.value.kind


def test_a_line_lost_before_the_close_is_annulled(emulator, library):
    with till(emulator, library) as t:
        real = t.driver.ItemReceiptExx

        def lost(**line):
            real(**line)
            raise norvex.OutcomeUnknown("ItemReceiptExx", norvex.Result.NO_ANSWER, "", "")

        t.driver.ItemReceiptExx = lost
        with pytest.raises(norvex.RegisterUnreachable) as e:
            t.sale([BREAD])
        del t.driver.ItemReceiptExx
        assert t.status().receipt != e.value.receipt_number   # not printed
        # Annulled, not left open: the next receipt opens and is printed.
        receipt = t.sale([BREAD])
        assert t.status().receipt == receipt.receipt_number
    assert "ЧЕК АННУЛИРОВАН" in emulator.stop()


def test_a_lost_close_is_outcome_unknown_and_not_annulled(emulator, library):
    with till(emulator, library) as t:
        real = t.driver.CloseReceipt

        def lost():
            real()
            raise norvex.OutcomeUnknown("CloseReceipt", norvex.Result.NO_ANSWER, "", "")

        t.driver.CloseReceipt = lost
        with pytest.raises(norvex.OutcomeUnknown) as e:
            t.sale([BREAD])
        # The README's way to learn the outcome: the receipt's number is the last one, so it
        # was printed.
        assert t.status().receipt == e.value.receipt_number
    assert "ЧЕК АННУЛИРОВАН" not in emulator.stop()


def test_a_lost_close_that_did_not_print_is_annulled_before_the_next_sale(emulator, library):
    with till(emulator, library) as t:
        real = t.driver.CloseReceipt

        def jiggled() -> None:
            # The paper runs out and the cable is jiggled as the close goes out: the register
            # refuses the close, and nothing of its answer comes back for a few seconds.
            emulator.run("paper out")
            emulator.run("line-dead 1 5")
            real()

        t.driver.CloseReceipt = jiggled
        with pytest.raises(norvex.OutcomeUnknown) as e:
            t.sale([BREAD])
        del t.driver.CloseReceipt
        emulator.run("paper in")
        assert t.status().receipt != e.value.receipt_number   # not printed
        # The receipt may still be open: the next sale annuls it first, then is printed.
        receipt = t.sale([BREAD])
        assert t.status().receipt == receipt.receipt_number == e.value.receipt_number
    assert "ЧЕК АННУЛИРОВАН" in emulator.stop()
