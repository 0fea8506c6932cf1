"""The Till: receipts, cash moves and reports in a few calls, on the low-level Driver."""
import warnings
from datetime import datetime
from decimal import ROUND_DOWN, Decimal, InvalidOperation
from typing import Callable, Iterable, List, NoReturn, Optional, Sequence, Tuple, Union

from ._driver import Driver, PathArg, WithBlock
from ._error import Error
from ._errors import OutcomeUnknown, RegisterUnreachable
from ._exports import (FIELD_CLOCK_DATE, FIELD_CLOCK_TIME, FIELD_FROM_CASH_DRAWER_AFTER, FIELD_ITEM_RECEIPT_TOTAL,
                       FIELD_FISCAL_NUMS_SERIAL, FIELD_NUMBERS_DOCUMENT, FIELD_NUMBERS_RECEIPT,
                       FIELD_SHIFT_TOTALS_DRAWER, FIELD_START_RECEIPT_NUMBER, FIELD_STATUS_STATE,
                       FIELD_TENDER_RECEIPT_CHANGE, FIELD_TO_CASH_DRAWER_AFTER, STATE_SHIFT_OPEN, ReceiptType)
from ._kinds import RECEIPT_TYPES, ReceiptKind
from ._values import KOPECK, CashMove, Item, Money, Payment, Receipt, Report, Status, money

_NONE = 0xFFFF              # a number field the register did not fill
# A quantity goes to the register in thousandths.
_THOUSANDTHS = 1000


def _number(text: str) -> Optional[int]:
    """A 16-bit number as the answer fields write it: hexadecimal, low byte first."""
    try:
        value = int(text[:2], 16) | int(text[2:4], 16) << 8 if len(text) == 4 else _NONE
    except ValueError:
        value = _NONE
    return None if value == _NONE else value


def _amount(text: str, otherwise: Decimal) -> Decimal:
    """An amount field ("45.500000") in kopecks; otherwise when the field holds none."""
    try:
        return Decimal(text.strip()).quantize(KOPECK)
    except InvalidOperation:
        return otherwise


def _clock(date: str, time: str) -> Optional[datetime]:
    """The register's DDMMYY and HHMM; years 90 to 99 are the 1990s."""
    try:
        year = int(date[4:6])
        return datetime(year + (1900 if year >= 90 else 2000), int(date[2:4]), int(date[0:2]),
                        int(time[0:2]), int(time[2:4]))
    except ValueError:
        return None


class Till(WithBlock):
    """A point of sale's view of the register: receipts (ring, sale), cash in and out, X and Z
    reports, status. Money and quantities are Decimal, int or decimal str in full units, checked before
    anything is sent; the answers are frozen dataclasses.

    device, library, data_dir, port, password, admin: as for Driver, which the Till opens on
    open() or on entering a with block (driver: the Driver, for every other export).

    A refusal raises the norvex.Error of its kind. A receipt refused before its close is
    annulled, so nothing fiscal is left of it and the same sale may be rung again; a lost
    answer there raises RegisterUnreachable. OutcomeUnknown comes only from a receipt's close, a
    cash move or a report whose answer was lost and which the library could not settle: see
    "Lost answers" in docs/python.md before ringing it again.
    """

    def __init__(self, device: Optional[PathArg] = None, library: Optional[PathArg] = None,
                 data_dir: Optional[PathArg] = None, *, port: int = 1, password: str = "0",
                 admin: str = "Admin") -> None:
        self.driver: Driver = Driver(library=library, device=device, port=port, password=password,
                                     admin=admin, data_dir=data_dir)
        # A receipt whose annulment went unanswered may still be open in the register.
        self._receipt_may_be_open = False

    def open(self) -> None:
        """Opens the register: the Driver's OpenDLL."""
        self.driver.open()

    def close(self) -> None:
        """Closes the register when this Till opened it."""
        self.driver.close()

    def sale(self, items: Iterable[Item], payments: Iterable[Payment] = ()) -> Receipt:
        """Rings a sale receipt: the items, then the payments (non-cash first, then cash; a cash
        payment above what is due gives change), then the close. No payments: the close takes
        the total in cash. Payments short of the total raise ValueError: before anything is
        sent when the lines already show it, else once the register has summed the lines (the
        receipt is then annulled)."""
        return self._receipt(ReceiptType.SALE, items, payments)

    def ring(self, kind: Union[ReceiptKind, ReceiptType], items: Iterable[Item],
             payments: Iterable[Payment] = ()) -> Receipt:
        """Rings a receipt of a kind, as sale: "sale", "return" (a sale return: the payments are
        what is paid back), "purchase" or "purchase-return", the receipt types the HTTP service
        takes, or the API's ReceiptType. Another kind raises ValueError before anything is sent."""
        if isinstance(kind, ReceiptType):
            return self._receipt(kind, items, payments)
        if not isinstance(kind, str) or kind not in RECEIPT_TYPES:
            raise ValueError("the receipt kind %r is none of %s" % (kind, ", ".join(RECEIPT_TYPES)))
        return self._receipt(RECEIPT_TYPES[kind], items, payments)

    def refund(self, items: Iterable[Item], payments: Iterable[Payment] = ()) -> Receipt:
        """Deprecated: ring("return", items, payments), the name every face gives a sale return."""
        warnings.warn('Till.refund is deprecated: use Till.ring("return", ...)', DeprecationWarning, stacklevel=2)
        return self.ring("return", items, payments)

    def cash_in(self, amount: Money) -> CashMove:
        """Puts cash into the drawer (amount above 0)."""
        return self._cash(self.driver.ToCashEx, FIELD_TO_CASH_DRAWER_AFTER, amount, "cash in")

    def cash_out(self, amount: Money) -> CashMove:
        """Takes cash out of the drawer (amount above 0); NotEnoughCash when it holds less."""
        return self._cash(self.driver.FromCashEx, FIELD_FROM_CASH_DRAWER_AFTER, amount, "cash out")

    def x_report(self) -> Report:
        """Prints the X report."""
        self.driver.XReport()
        return Report(self._numbers()[1])

    def z_report(self) -> Report:
        """Prints the Z report, which closes the shift."""
        self.driver.ShiftClose()
        return Report(self._numbers()[1])

    def status(self) -> Status:
        """Asks the register for its state: the shift, the last numbers, the drawer, the
        clock and the factory number."""
        d = self.driver
        d.GetStatus()
        shift_open = bool(d.GetFldWord(field=FIELD_STATUS_STATE) & STATE_SHIFT_OPEN)
        receipt, document = self._numbers()
        d.GetMony()
        cash = _amount(d.GetFldStr(field=FIELD_SHIFT_TOTALS_DRAWER), Decimal("0.00"))
        d.GetDate()
        clock = _clock(d.GetFldStr(field=FIELD_CLOCK_DATE), d.GetFldStr(field=FIELD_CLOCK_TIME))
        # As the register keeps and prints it, blanks on the right trimmed (GetSerialNum pads it
        # to 11 digits with zeros, which no tape shows).
        d.GetFiscalNums()
        serial = d.GetFldStr(field=FIELD_FISCAL_NUMS_SERIAL).rstrip(" ")
        return Status(shift_open, receipt, document, cash, clock, serial)

    # ---- receipts ----

    def _receipt(self, kind: ReceiptType, items: Iterable[Item], payments: Iterable[Payment]) -> Receipt:
        lines, paying = _checked(items, payments)
        if self._receipt_may_be_open:
            self._annul()
            self._receipt_may_be_open = False   # still open, the receipt's start fails and annuls it
        number: Optional[int] = None
        try:
            self.driver.StartReceipt(receiptType=kind)
            number = _number(self.driver.GetFldStr(field=FIELD_START_RECEIPT_NUMBER))
            total = self._register(lines)
            change = self._pay(paying, total)
            self.driver.CloseReceipt()
        except OutcomeUnknown as e:
            if e.export != "CloseReceipt":
                self._annulled(e, number)
            # Printed or not, the close's outcome is the register's to tell; not printed, the
            # receipt is still open and the next one annuls it first.
            self._receipt_may_be_open = True
            e.receipt_number = number
            raise
        except Error as e:
            self._annulled(e, number)
        except Exception:
            self._annul()
            raise
        receipt, document = self._numbers()
        return Receipt(number if number is not None else receipt or 0, document, total, change,
                       datetime.now().astimezone())

    def _register(self, lines: Sequence[Item]) -> Decimal:
        total = Decimal("0.00")
        for item in lines:
            self.driver.ItemReceiptExx(name=item.name, remark="", price=_text(item.price),
                                       quantity=str(int(item.quantity * _THOUSANDTHS)))
            total = _amount(self.driver.GetFldStr(field=FIELD_ITEM_RECEIPT_TOTAL), total + item.value.quantize(KOPECK))
        return total

    def _pay(self, payments: Sequence[Payment], total: Decimal) -> Decimal:
        paid = sum((p.amount for p in payments), Decimal(0))
        if payments and paid < total:
            raise ValueError("the payments come to %s, less than the total %s: the receipt was annulled"
                             % (paid, total))
        change = Decimal("0.00")
        # Non-cash first: only cash may exceed what is due.
        for p in sorted(payments, key=lambda p: p.kind == "cash"):
            self.driver.TenderReceiptEx(paymentType=p.payment_type, amount=_text(p.amount), remark="")
            change = _amount(self.driver.GetFldStr(field=FIELD_TENDER_RECEIPT_CHANGE), change)
        return change

    def _annulled(self, refusal: Error, number: Optional[int]) -> NoReturn:
        """Annuls the receipt a refusal left open and raises the refusal. Before the close
        nothing is fiscal: a lost answer there is RegisterUnreachable, not OutcomeUnknown."""
        lost = isinstance(refusal, (OutcomeUnknown, RegisterUnreachable))
        if number is not None or lost:   # a receipt was opened, or may have been
            self._annul()
        if isinstance(refusal, OutcomeUnknown):
            raise RegisterUnreachable(refusal.export, refusal.code, refusal.text, refusal.device_text,
                                      number) from refusal
        refusal.receipt_number = number
        raise refusal

    def _annul(self) -> None:
        # Refused or unanswered, the annulment may have left the receipt open: the next
        # receipt tries again first.
        try:
            self.driver.CancelReceipt()
            self._receipt_may_be_open = False
        except Error:
            self._receipt_may_be_open = True

    # ---- cash, numbers ----

    def _cash(self, move: Callable[..., None], drawer_field: int, amount: Money, what: str) -> CashMove:
        value = money(amount, "the amount of the " + what)
        if value == 0:
            raise ValueError("the amount of the %s is 0" % what)
        move(amount=_text(value), text="")
        drawer = _amount(self.driver.GetFldStr(field=drawer_field), Decimal("0.00"))
        return CashMove(self._numbers()[1], value, drawer)

    def _numbers(self) -> Tuple[Optional[int], Optional[int]]:
        """The last receipt's and the last document's numbers, None when the register does not
        tell them (a receipt or report printed is printed all the same)."""
        try:
            self.driver.GetNumbers()
        except Error:
            return None, None
        return (_number(self.driver.GetFldStr(field=FIELD_NUMBERS_RECEIPT)),
                _number(self.driver.GetFldStr(field=FIELD_NUMBERS_DOCUMENT)))


def _text(value: Decimal) -> str:
    return format(value, "f")


def _checked(items: Iterable[Item], payments: Iterable[Payment]) -> Tuple[List[Item], List[Payment]]:
    """The items and payments, refused before anything is sent when they cannot make a receipt."""
    lines, paying = list(items), list(payments)
    for value, cls in [(i, Item) for i in lines] + [(p, Payment) for p in paying]:
        if not isinstance(value, cls):
            raise TypeError("norvex.%s expected, not %s" % (cls.__name__, type(value).__name__))
    if not lines:
        raise ValueError("a receipt needs at least one item")
    # The register rounds each line to kopecks; cut down, the lines' sum is the least it can make.
    least = sum((i.value.quantize(KOPECK, rounding=ROUND_DOWN) for i in lines), Decimal(0))
    paid = sum((p.amount for p in paying), Decimal(0))
    if paying and paid < least:
        raise ValueError("the payments come to %s, less than the total %s" % (paid, least))
    return lines, paying
