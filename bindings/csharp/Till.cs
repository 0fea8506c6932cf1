// Norvex.Till: what a point of sale does (receipts of each kind, cash in and out, X and Z
// reports, status) with decimal money and answers as objects, on Norvex.Driver (Norvex.cs).
//
//   using (var till = new Norvex.Till(port: 1))
//   {
//       var receipt = till.Sale(new[] { new Norvex.Item("Хлеб", 45.50m, 2) },
//                               new[] { new Norvex.Payment(Norvex.PaymentKind.Cash, 100m) });
//       Console.WriteLine(receipt.ReceiptNumber + " " + receipt.Total + " " + receipt.Change);
//   }
//
// Amounts are in full units with at most 2 decimals, quantities with at most 3; a negative one,
// a quantity of 0, a line worth less than a kopeck, an empty receipt or payments short of the
// lines throw ArgumentException before anything is sent. A receipt refused before its close is
// annulled; a refusal throws the NorvexException of its kind.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;

namespace Norvex
{
    internal static class Money
    {
        internal const int Decimals = 2;
        internal const int QuantityDecimals = 3;
        internal const decimal Max = 99999999.99m;
        internal const decimal QuantityMax = 9999999.999m;
        internal const decimal Kopeck = 0.01m;

        // value checked against what the register keeps: not negative, at most `decimals`
        // decimals and ten digits.
        internal static decimal Checked(decimal value, string what, string parameter, int decimals, decimal most)
        {
            if (value < 0)
                throw new ArgumentOutOfRangeException(parameter, value, what + " is negative");
            if (value > most)
                throw new ArgumentOutOfRangeException(parameter, value, what + " is above the register's " + most);
            if (decimal.Round(value, decimals) != value)
                throw new ArgumentException(what + " " + value + " has more than " + decimals +
                                            " decimals, which the register does not keep", parameter);
            return value;
        }

        internal static string Text(decimal value)
        {
            return value.ToString(CultureInfo.InvariantCulture);
        }
    }

    /// <summary>A line of a receipt: name, price and quantity in full units (45.50m, 1.5m),
    /// department 0 (the library registers every line there). Checked when made.</summary>
    public sealed class Item
    {
        public string Name { get; }
        public decimal Price { get; }
        public decimal Quantity { get; }
        public int Department { get; }

        public Item(string name, decimal price, decimal quantity = 1, int department = 0)
        {
            if (name == null) throw new ArgumentNullException(nameof(name));
            Driver.CheckText(name, "Item", nameof(name));
            Price = Money.Checked(price, "the price of " + name, nameof(price), Money.Decimals, Money.Max);
            Quantity = Money.Checked(quantity, "the quantity of " + name, nameof(quantity), Money.QuantityDecimals,
                                     Money.QuantityMax);
            if (quantity == 0)
                throw new ArgumentOutOfRangeException(nameof(quantity), quantity, "the quantity of " + name + " is 0");
            if (price * quantity < Money.Kopeck)
                throw new ArgumentException(name + " is worth " + price * quantity + ", less than a kopeck",
                                            nameof(price));
            if (department != 0)
                throw new ArgumentOutOfRangeException(nameof(department), department,
                                                      "the library registers every line in department 0");
            Name = name;
            Department = department;
        }

        /// <summary>Price times quantity, exact (the register rounds it to kopecks).</summary>
        public decimal Value { get { return Price * Quantity; } }
    }

    /// <summary>A payment of a receipt, above 0. Only cash may exceed what is due, and gives
    /// change.</summary>
    public sealed class Payment
    {
        public PaymentKind Kind { get; }
        public decimal Amount { get; }

        public Payment(PaymentKind kind, decimal amount)
        {
            PaymentKinds.TypeOf(kind);   // an undefined kind is refused here
            Amount = Money.Checked(amount, "the payment", nameof(amount), Money.Decimals, Money.Max);
            if (amount == 0) throw new ArgumentOutOfRangeException(nameof(amount), amount, "the payment is 0");
            Kind = kind;
        }

        /// <summary>A payment by the kind's name, "cash", "credit" or "card", as the HTTP service
        /// takes it.</summary>
        public Payment(string kind, decimal amount) : this(PaymentKinds.Parse(kind), amount)
        {
        }

        /// <summary>A payment by the API's payment type 0 to 3 (2 is taken as 3, the card).</summary>
        public Payment(PaymentType type, decimal amount) : this(PaymentKinds.Of(type), amount)
        {
        }

        internal PaymentType Type { get { return PaymentKinds.TypeOf(Kind); } }
    }

    /// <summary>A printed receipt: its number, the document number (null when the register did
    /// not tell it), the total and the change as the register computed them, and this
    /// computer's time when it was printed; the names are the HTTP service's answer's
    /// (receiptNumber, document, printedAt).</summary>
    public sealed class Receipt
    {
        public int ReceiptNumber { get; }

        /// <summary>The earlier name of ReceiptNumber.</summary>
        [Obsolete("Use ReceiptNumber.")]
        public int Number { get { return ReceiptNumber; } }

        public int? Document { get; }
        public decimal Total { get; }
        public decimal Change { get; }
        public DateTimeOffset PrintedAt { get; }

        public Receipt(int number, int? document, decimal total, decimal change, DateTimeOffset printedAt)
        {
            ReceiptNumber = number;
            Document = document;
            Total = total;
            Change = change;
            PrintedAt = printedAt;
        }
    }

    /// <summary>A printed X or Z report: its document number (null when the register did not
    /// tell it).</summary>
    public sealed class Report
    {
        public int? Document { get; }

        public Report(int? document)
        {
            Document = document;
        }
    }

    /// <summary>Cash put into or taken out of the drawer: the document number, the amount and the
    /// cash in the drawer after the move.</summary>
    public sealed class CashMove
    {
        public int? Document { get; }
        public decimal Amount { get; }
        public decimal Drawer { get; }

        public CashMove(int? document, decimal amount, decimal drawer)
        {
            Document = document;
            Amount = amount;
            Drawer = drawer;
        }
    }

    /// <summary>The register's state: the shift, the last receipt's and document's numbers (null
    /// when the register does not tell them), the cash in the drawer, its clock (its own local
    /// time) and its factory number.</summary>
    public sealed class Status
    {
        public bool ShiftOpen { get; }
        public int? Receipt { get; }
        public int? Document { get; }
        public decimal Cash { get; }
        public DateTime? Clock { get; }
        public string SerialNumber { get; }

        public Status(bool shiftOpen, int? receipt, int? document, decimal cash, DateTime? clock, string serialNumber)
        {
            ShiftOpen = shiftOpen;
            Receipt = receipt;
            Document = document;
            Cash = cash;
            Clock = clock;
            SerialNumber = serialNumber;
        }
    }

    /// <summary>The register as a point of sale uses it: opened on construction (a Driver, which
    /// Driver gives for every other export), closed on Dispose.</summary>
    public class Till : IDisposable
    {
        // Answer fields: where the operations leave what the Till reads, by norvex.h's names.
        static byte Field(int number) { return (byte)number; }
        const int None = 0xFFFF;

        bool receiptMayBeOpen;

        public Driver Driver { get; }

        public Till(int port = 1, string password = "0", string admin = "Admin", string device = null,
                    string dataDir = null)
        {
            Driver = new Driver(port, password, admin, device, dataDir);
        }

        public void Dispose()
        {
            Driver.Dispose();
        }

        /// <summary>Rings a sale receipt: the items, the payments (non-cash first; none: the close
        /// takes the total in cash), the close.</summary>
        public Receipt Sale(IEnumerable<Item> items, IEnumerable<Payment> payments = null)
        {
            return Ring(ReceiptType.Sale, items, payments);
        }

        /// <summary>Rings a receipt of a kind, as Sale: ReceiptKind.Return is a sale return, whose
        /// payments are what is paid back.</summary>
        public Receipt Ring(ReceiptKind kind, IEnumerable<Item> items, IEnumerable<Payment> payments = null)
        {
            return Ring(ReceiptKinds.TypeOf(kind), items, payments);
        }

        /// <summary>Rings a receipt of a kind by its name, as the HTTP service takes a receipt's type:
        /// "sale", "return", "purchase" or "purchase-return" (ArgumentException for another).</summary>
        public Receipt Ring(string kind, IEnumerable<Item> items, IEnumerable<Payment> payments = null)
        {
            return Ring(ReceiptKinds.Parse(kind), items, payments);
        }

        /// <summary>The earlier name of Ring(ReceiptKind.Return, ...): a sale return.</summary>
        [Obsolete("Use Ring(ReceiptKind.Return, ...), the name every face gives a sale return.")]
        public Receipt Refund(IEnumerable<Item> items, IEnumerable<Payment> payments = null)
        {
            return Ring(ReceiptKind.Return, items, payments);
        }

        public CashMove CashIn(decimal amount)
        {
            return Cash(amount, "cash in", text => Driver.ToCashEx(text, ""), Constants.FieldToCashDrawerAfter);
        }

        public CashMove CashOut(decimal amount)
        {
            return Cash(amount, "cash out", text => Driver.FromCashEx(text, ""), Constants.FieldFromCashDrawerAfter);
        }

        public Report XReport()
        {
            Driver.XReport();
            return new Report(Numbers().Item2);
        }

        /// <summary>The Z report, which closes the shift.</summary>
        public Report ZReport()
        {
            Driver.ShiftClose();
            return new Report(Numbers().Item2);
        }

        public Status GetStatus()
        {
            Driver.GetStatus();
            bool shiftOpen = (Driver.GetFldWord(Field(Constants.FieldStatusState)) & Constants.StateShiftOpen) != 0;
            var numbers = Numbers();
            Driver.GetMony();
            decimal cash = Amount(Driver.GetFldStr(Field(Constants.FieldShiftTotalsDrawer)), 0m);
            Driver.GetDate();
            DateTime? clock = Clock(Driver.GetFldStr(Field(Constants.FieldClockDate)), Driver.GetFldStr(Field(Constants.FieldClockTime)));
            // As the register keeps and prints it, blanks on the right trimmed (GetSerialNum pads it
            // to 11 digits with zeros, which no tape shows).
            Driver.GetFiscalNums();
            return new Status(shiftOpen, numbers.Item1, numbers.Item2, cash, clock,
                              Driver.GetFldStr(Field(Constants.FieldFiscalNumsSerial)).TrimEnd(' '));
        }

        /// <summary>Rings a receipt of the API's receipt type, as Sale.</summary>
        public Receipt Ring(ReceiptType type, IEnumerable<Item> items, IEnumerable<Payment> payments = null)
        {
            var lines = (items ?? throw new ArgumentNullException(nameof(items))).ToList();
            var paying = (payments ?? Enumerable.Empty<Payment>()).ToList();
            Checked(lines, paying);
            if (receiptMayBeOpen)
            {
                Annul();
                receiptMayBeOpen = false;   // still open, the receipt's start fails and annuls it
            }
            int? number = null;
            decimal total, change;
            try
            {
                Driver.StartReceipt(type);
                number = Number(Driver.GetFldStr(Field(Constants.FieldStartReceiptNumber)));
                total = Register(lines);
                change = Pay(paying, total);
                Driver.CloseReceipt();
            }
            catch (OutcomeUnknownException e) when (e.Export == "CloseReceipt")
            {
                // Printed or not, the register tells; not printed, the next receipt annuls it.
                receiptMayBeOpen = true;
                e.ReceiptNumber = number;
                throw;
            }
            catch (NorvexException e)
            {
                throw Annulled(e, number);
            }
            catch (ArgumentException)
            {
                Annul();
                throw;
            }
            var after = Numbers();
            return new Receipt(number ?? after.Item1 ?? 0, after.Item2, total, change, DateTimeOffset.Now);
        }

        decimal Register(List<Item> lines)
        {
            decimal total = 0m;
            foreach (var item in lines)
            {
                Driver.ItemReceiptExx(item.Name, "", Money.Text(item.Price),
                                      ((long)(item.Quantity * 1000)).ToString(CultureInfo.InvariantCulture));
                total = Amount(Driver.GetFldStr(Field(Constants.FieldItemReceiptTotal)), total + decimal.Round(item.Value, Money.Decimals));
            }
            return total;
        }

        decimal Pay(List<Payment> payments, decimal total)
        {
            decimal paid = payments.Sum(p => p.Amount), change = 0m;
            if (payments.Count > 0 && paid < total)
                throw new ArgumentException("the payments come to " + paid + ", less than the total " + total +
                                            ": the receipt was annulled", nameof(payments));
            // Non-cash first: only cash may exceed what is due.
            foreach (var p in payments.OrderBy(p => p.Kind == PaymentKind.Cash))
            {
                Driver.TenderReceiptEx(p.Type, Money.Text(p.Amount), "");
                change = Amount(Driver.GetFldStr(Field(Constants.FieldTenderReceiptChange)), change);
            }
            return change;
        }

        // Annuls the receipt a refusal left open. Before the close nothing is fiscal: a lost
        // answer there is RegisterUnreachableException, not OutcomeUnknownException.
        NorvexException Annulled(NorvexException refusal, int? number)
        {
            bool lost = refusal is OutcomeUnknownException || refusal is RegisterUnreachableException;
            if (number != null || lost) Annul();
            var thrown = refusal is OutcomeUnknownException
                ? new RegisterUnreachableException(refusal.Export, refusal.Code, refusal.Text, refusal.DeviceText)
                : refusal;
            thrown.ReceiptNumber = number;
            return thrown;
        }

        void Annul()
        {
            // Refused or unanswered, the annulment may have left the receipt open: the next
            // receipt tries again first.
            try
            {
                Driver.CancelReceipt();
                receiptMayBeOpen = false;
            }
            catch (NorvexException)
            {
                receiptMayBeOpen = true;
            }
        }

        CashMove Cash(decimal amount, string what, Action<string> move, int drawerField)
        {
            Money.Checked(amount, "the amount of the " + what, nameof(amount), Money.Decimals, Money.Max);
            if (amount == 0) throw new ArgumentOutOfRangeException(nameof(amount), amount, "the amount is 0");
            move(Money.Text(amount));
            decimal drawer = Amount(Driver.GetFldStr(Field(drawerField)), 0m);
            return new CashMove(Numbers().Item2, amount, drawer);
        }

        // The last receipt's and the last document's numbers, null when the register does not
        // tell them (a receipt or report printed is printed all the same).
        Tuple<int?, int?> Numbers()
        {
            try
            {
                Driver.GetNumbers();
            }
            catch (NorvexException)
            {
                return Tuple.Create<int?, int?>(null, null);
            }
            return Tuple.Create(Number(Driver.GetFldStr(Field(Constants.FieldNumbersReceipt))),
                                Number(Driver.GetFldStr(Field(Constants.FieldNumbersDocument))));
        }

        static void Checked(List<Item> lines, List<Payment> payments)
        {
            if (lines.Count == 0) throw new ArgumentException("a receipt needs at least one item", "items");
            if (lines.Contains(null) || payments.Contains(null)) throw new ArgumentNullException("items");
            // The register rounds each line to kopecks; cut down, the lines' sum is the least it can make.
            decimal least = lines.Sum(i => decimal.Truncate(i.Value * 100) / 100);
            decimal paid = payments.Sum(p => p.Amount);
            if (payments.Count > 0 && paid < least)
                throw new ArgumentException("the payments come to " + paid + ", less than the total " + least,
                                            "payments");
        }

        // A 16-bit number as the answer fields write it: hexadecimal, low byte first.
        static int? Number(string text)
        {
            int low, high;
            if (text.Length != 4 ||
                !int.TryParse(text.Substring(0, 2), NumberStyles.HexNumber, CultureInfo.InvariantCulture, out low) ||
                !int.TryParse(text.Substring(2, 2), NumberStyles.HexNumber, CultureInfo.InvariantCulture, out high))
                return null;
            int value = low | high << 8;
            return value == None ? (int?)null : value;
        }

        // An amount field ("45.500000") in kopecks; otherwise when the field holds none.
        static decimal Amount(string text, decimal otherwise)
        {
            decimal value;
            return decimal.TryParse(text.Trim(), NumberStyles.Float, CultureInfo.InvariantCulture, out value)
                ? decimal.Round(value, Money.Decimals)
                : otherwise;
        }

        // The register's DDMMYY and HHMM; years 90 to 99 are the 1990s.
        static DateTime? Clock(string date, string time)
        {
            int day, month, year, hour, minute;
            if (date.Length != 6 || time.Length != 4 ||
                !int.TryParse(date.Substring(0, 2), out day) || !int.TryParse(date.Substring(2, 2), out month) ||
                !int.TryParse(date.Substring(4, 2), out year) || !int.TryParse(time.Substring(0, 2), out hour) ||
                !int.TryParse(time.Substring(2, 2), out minute))
                return null;
            try
            {
                return new DateTime(year + (year >= 90 ? 1900 : 2000), month, day, hour, minute, 0);
            }
            catch (ArgumentOutOfRangeException)
            {
                return null;
            }
        }
    }
}
