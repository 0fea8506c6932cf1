// The C# binding against libnorvex.so and norvex-emu, through the library assembly Norvex.Net.dll:
// the Driver with named arguments and the header's enums, texts refused before they are sent,
// refusals by kind; the Till's day with decimal money, what it refuses before sending, a paper-out.
// usage: mono NorvexTest.exe NORVEX-EMU DATA-DIR
using System;
using System.Diagnostics;
using System.IO;
using System.Text;

static class NorvexTest
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        if (ok) return;
        Console.Error.WriteLine("FAILED: " + what);
        failures++;
    }

    // Runs what, which must throw E; gives the exception, or null.
    static E Throws<E>(Action what, string name) where E : Exception
    {
        try
        {
            what();
        }
        catch (E e)
        {
            return e;
        }
        catch (Exception e)
        {
            Expect(false, name + ": threw " + e.GetType().Name + ": " + e.Message);
            return null;
        }
        Expect(false, name + ": threw nothing");
        return null;
    }

    sealed class Emulator : IDisposable
    {
        readonly Process process;
        public readonly string Device, Tape;

        public Emulator(string emu, string folder, string name, string script = null)
        {
            Tape = Path.Combine(folder, name + ".txt");
            string args = "--tape " + Tape + (script == null ? "" : " -e \"" + script + "\"");
            process = Process.Start(new ProcessStartInfo(emu, args) { UseShellExecute = false,
                                                                     RedirectStandardOutput = true });
            Device = process.StandardOutput.ReadLine();
        }

        // SIGTERM lets the emulator write its paper tape.
        public string Stop()
        {
            if (!process.HasExited) Process.Start("kill", "-TERM " + process.Id).WaitForExit();
            process.WaitForExit();
            return File.Exists(Tape) ? File.ReadAllText(Tape) : "";
        }

        public void Dispose()
        {
            Stop();
        }
    }

    static void DriverCalls(string emu, string folder, string journal)
    {
        using (var register = new Emulator(emu, folder, "driver"))
        {
            // The library's environment is the Driver's for its calls only.
            string dataBefore = Environment.GetEnvironmentVariable("NORVEX_DATA_DIR");
            string ttyBefore = Environment.GetEnvironmentVariable("NORVEX_TTY");
            Func<bool> environmentAsItWas = () => Environment.GetEnvironmentVariable("NORVEX_DATA_DIR") == dataBefore &&
                                                  Environment.GetEnvironmentVariable("NORVEX_TTY") == ttyBefore;
            using (var kkm = new Norvex.Driver(device: register.Device, dataDir: journal))
            {
                Expect(environmentAsItWas(), "the environment after OpenDLL");
                kkm.StartReceipt(receiptType: Norvex.ReceiptType.Sale);
                kkm.ItemReceipt(name: "Сыр", price: 45050, quantity: 1000);
                Expect(kkm.GetFldStr(field: 6) == "450.500000", "receipt total " + kkm.GetFldStr(6));
                // A name code page 1251 cannot hold throws before anything is sent, naming it.
                var refused = Throws<EncoderFallbackException>(
                    () => kkm.ItemReceipt(name: "Сыр 麵包", price: 100, quantity: 1000), "unencodable name");
                Expect(refused != null && refused.Message.StartsWith("ItemReceipt() argument 'name'"),
                       "the refused text's message: " + refused?.Message);
                Expect(kkm.GetFldStr(field: 6) == "450.500000", "total after the refused name " + kkm.GetFldStr(6));
                kkm.ItemReceipt("Сыр", 0, 0, 0, 100, 1000);   // every parameter in order, as in C
                kkm.TenderReceipt(paymentType: Norvex.PaymentType.Cash, amount: 50000);
                kkm.CloseReceipt();
                var again = Throws<Norvex.RegisterRefusedException>(() => kkm.CloseReceipt(), "second close");
                if (again != null)
                {
                    Expect(again.Code == 13 && again.Export == "CloseReceipt", again.Message);
                    Expect(again.Kind == "register_refused" && !again.Retryable, again.Kind);
                    Expect(again.Text == "При данном состоянии документа эта команда не допустима", again.Text);
                    Expect(again.DeviceText == "Чек закрыт - операция невозможна", again.DeviceText);
                }
#pragma warning disable 618   // the earlier name still catches every refusal
                Expect(Throws<Norvex.Error>(() => kkm.CloseReceipt(), "the earlier name") is Norvex.NorvexException,
                       "Norvex.Error catches a NorvexException");
#pragma warning restore 618
                Expect(kkm.XReport() == 0, "XReport");
                Expect(kkm.GetFldsCount() == 5, "GetFldsCount");
                Expect(kkm.GetDllVer() == "1.1.6.204", "GetDllVer");
                Expect(environmentAsItWas(), "the environment after the calls");
                Expect(Throws<Norvex.AlreadyOpenedException>(() => new Norvex.Driver(device: register.Device),
                                                             "a second Driver") != null, "one connection");
            }
            Expect(register.Stop().Contains("Сыр"), "the name on the paper tape");
        }
        var missing = Throws<Norvex.DeviceUnavailableException>(
            () => new Norvex.Driver(device: "/nonexistent/tty").Dispose(), "a missing device");
        Expect(missing != null && missing.Code == (int)Norvex.Result.PortNotFound, "missing device: " + missing?.Code);
        // Which device and why, read from the library's text.
        Expect(missing != null && missing.Path == "/nonexistent/tty" && missing.Reason == "missing" &&
               missing.Detail == "no such device", "the missing device's fields: " + missing?.DeviceText);
        var notDevice = Throws<Norvex.DeviceUnavailableException>(
            () => new Norvex.Driver(device: "/dev/null").Dispose(), "not a serial device");
        Expect(notDevice != null && notDevice.Path == "/dev/null" && notDevice.Reason == "not-a-terminal",
               "not a serial device: " + notDevice?.DeviceText);
        Expect(new Norvex.NorvexException("X", 65535, "", "Нет бумаги").Path == null, "no device in another text");
        Expect(File.Exists(Path.Combine(journal, "norvex_tavro.db")), "the journal in the folder given as dataDir");
    }

    // The payment kinds by name and by the API's number, as the HTTP service takes them: the kind
    // each is and the payment type sent.
    static void PaymentKindsByNameAndNumber()
    {
        var cases = new[] {
            Tuple.Create(new Norvex.Payment("cash", 1m), Norvex.PaymentKind.Cash, 0),
            Tuple.Create(new Norvex.Payment("credit", 1m), Norvex.PaymentKind.Credit, 1),
            Tuple.Create(new Norvex.Payment("card", 1m), Norvex.PaymentKind.Card, 3),
            Tuple.Create(new Norvex.Payment(Norvex.PaymentType.Cash, 1m), Norvex.PaymentKind.Cash, 0),
            Tuple.Create(new Norvex.Payment(Norvex.PaymentType.Credit, 1m), Norvex.PaymentKind.Credit, 1),
            Tuple.Create(new Norvex.Payment(Norvex.PaymentType.TakenAsCard, 1m), Norvex.PaymentKind.Card, 3),
            Tuple.Create(new Norvex.Payment(Norvex.PaymentType.Card, 1m), Norvex.PaymentKind.Card, 3),
            Tuple.Create(new Norvex.Payment(Norvex.PaymentKind.Card, 1m), Norvex.PaymentKind.Card, 3),
        };
        foreach (var c in cases)
            Expect(c.Item1.Kind == c.Item2 && (int)Norvex.PaymentKinds.TypeOf(c.Item1.Kind) == c.Item3 &&
                   Norvex.PaymentKinds.Parse(Norvex.PaymentKinds.Name(c.Item2)) == c.Item2,
                   "payment " + c.Item2 + " as type " + c.Item3);
        Throws<ArgumentException>(() => new Norvex.Payment("Card", 1m), "a name in capitals");
        Throws<ArgumentException>(() => new Norvex.Payment("cheque", 1m), "no such name");
        Throws<ArgumentException>(() => new Norvex.Payment((Norvex.PaymentType)4, 1m), "payment type 4");
        Throws<ArgumentException>(() => new Norvex.Payment((Norvex.PaymentKind)7, 1m), "no such kind");
        foreach (var kind in new[] { Norvex.ReceiptKind.Sale, Norvex.ReceiptKind.Return, Norvex.ReceiptKind.Purchase,
                                     Norvex.ReceiptKind.PurchaseReturn })
            Expect(Norvex.ReceiptKinds.Parse(Norvex.ReceiptKinds.Name(kind)) == kind, "receipt kind " + kind);
        Expect(Norvex.ReceiptKinds.TypeOf(Norvex.ReceiptKind.Return) == Norvex.ReceiptType.SaleReturn, "return is a sale return");
    }

    static void TillDay(string emu, string folder)
    {
        var bread = new Norvex.Item("Хлеб", 45.50m, 1.5m);
        var milk = new Norvex.Item("Молоко", 89m, 2);
        using (var register = new Emulator(emu, folder, "till"))
        {
            using (var till = new Norvex.Till(device: register.Device))
            {
                var opened = till.GetStatus();
                var cashIn = till.CashIn(1000m);
                var sale = till.Sale(new[] { bread, milk }, new[] { new Norvex.Payment(Norvex.PaymentKind.Card, 100m),
                                                                   new Norvex.Payment(Norvex.PaymentKind.Cash, 200m) });
                // 45.50 x 1.5 = 68.25 and 2 x 89 = 178: 246.25, 100 by card, 146.25 due in cash of 200.
                Expect(sale.Total == 246.25m && sale.Change == 53.75m, "sale " + sale.Total + " " + sale.Change);
                var refund = till.Ring(Norvex.ReceiptKind.Return, new[] { milk }, new[] { new Norvex.Payment(Norvex.PaymentKind.Cash, 178m) });
                Expect(refund.ReceiptNumber == sale.ReceiptNumber + 1 && refund.Total == 178m,
                       "refund " + refund.ReceiptNumber);
#pragma warning disable 618   // the earlier name of ReceiptNumber still answers
                Expect(refund.Number == refund.ReceiptNumber, "Receipt.Number, the earlier name");
#pragma warning restore 618
                var cashOut = till.CashOut(250.25m);
                Expect(cashOut.Drawer == cashIn.Drawer + 146.25m - 178m - 250.25m, "drawer " + cashOut.Drawer);
                var x = till.XReport();
                var status = till.GetStatus();
                Expect(status.ShiftOpen && !opened.ShiftOpen, "shift open after the first receipt");
                Expect(status.Receipt == refund.ReceiptNumber && status.Document == x.Document, "numbers in the status");
                // As the tape and the HTTP service give it: neither padded to 11 digits nor stripped.
                Expect(status.Cash == cashOut.Drawer && status.SerialNumber == "00012345",
                       "status " + status.Cash + " " + status.SerialNumber);
                // Refused before anything is sent.
                Throws<ArgumentException>(() => new Norvex.Item("Хлеб", 45.505m), "a third decimal");
                Throws<ArgumentException>(() => new Norvex.Item("Хлеб", 1m, 0m), "quantity 0");
                Throws<ArgumentException>(() => new Norvex.Item("Спичка", 0.01m, 0.5m), "less than a kopeck");
                Throws<ArgumentException>(() => new Norvex.Item("Хлеб", -1m), "negative");
                Throws<ArgumentException>(() => new Norvex.Item("麵包", 1m), "a name out of code page 1251");
                Throws<ArgumentException>(() => till.Sale(new[] { bread }, new[] {
                    new Norvex.Payment(Norvex.PaymentKind.Cash, 1m) }), "payments short of the lines");
                Expect(till.GetStatus().Document == status.Document, "nothing sent for the refused");
                var z = till.ZReport();
                Expect(z.Document == x.Document + 1 && !till.GetStatus().ShiftOpen, "Z report");
                // A receipt the register refuses (a card payment above the total) is annulled: the
                // next one opens and is printed.
                Throws<Norvex.RegisterRefusedException>(() => till.Sale(new[] { bread }, new[] {
                    new Norvex.Payment(Norvex.PaymentKind.Card, 100m) }), "a card payment above the total");
                var next = till.Sale(new[] { bread });
                Expect(till.GetStatus().Receipt == next.ReceiptNumber && next.Change == 0m, "the sale after the refusal");
                // A quantity with three decimals: 0.125 kg at 100.00 is 12.50.
                var cheese = till.Sale(new[] { new Norvex.Item("Сыр", 100m, 0.125m) });
                Expect(cheese.Total == 12.50m, "0.125 kg: " + cheese.Total);
                // The receipt kinds by the names the HTTP service takes, and the earlier Refund.
                var purchase = till.Ring("purchase", new[] { bread });
                var purchaseReturn = till.Ring("purchase-return", new[] { bread });
#pragma warning disable 618   // the earlier name of Ring(ReceiptKind.Return, ...) still rings one
                var earlier = till.Refund(new[] { bread });
#pragma warning restore 618
                Expect(purchaseReturn.ReceiptNumber == purchase.ReceiptNumber + 1 &&
                       earlier.ReceiptNumber == purchaseReturn.ReceiptNumber + 1, "receipts of each kind");
                Throws<ArgumentException>(() => till.Ring("refund", new[] { bread }), "no such receipt kind");
            }
            string tape = register.Stop();
            Expect(tape.Contains("ЧЕК ПОКУПКИ") && tape.Contains("ЧЕК ВОЗВРАТА ПОКУПКИ") &&
                   tape.Split(new[] { "ЧЕК ВОЗВРАТА ПРОДАЖИ" }, StringSplitOptions.None).Length == 3,
                   "each kind's receipt on the tape");
            Expect(tape.Contains("ПЛАТ. КАРТОЙ") && tape.Contains("Молоко"), "the card payment on the tape");
        }
        using (var register = new Emulator(emu, folder, "paper", "paper out"))
        using (var till = new Norvex.Till(device: register.Device))
        {
            var paperOut = Throws<Norvex.PaperOutException>(() => till.Sale(new[] { bread }), "paper out");
            Expect(paperOut is Norvex.RegisterRefusedException && paperOut.Kind == "paper_out" && paperOut.Retryable,
                   "paper out is a retryable refusal");
        }
    }

    // Where the journal goes when no data folder is given (the user's data folder, never the
    // program's), and the folders refused before the library is asked.
    static void DataFolders(string emu, string folder)
    {
        string file = Path.Combine(folder, "a-file");
        File.WriteAllText(file, "");
        string missing = Path.Combine(folder, "missing");
        var cases = new[] {
            Tuple.Create(missing, "missing", false), Tuple.Create(file, "not-a-folder", false),
            Tuple.Create(missing, "missing", true), Tuple.Create(file, "not-a-folder", true),
        };
        string saved = Environment.GetEnvironmentVariable("NORVEX_DATA_DIR");
        foreach (var c in cases)
        {
            // Item3: named by NORVEX_DATA_DIR rather than given.
            Environment.SetEnvironmentVariable("NORVEX_DATA_DIR", c.Item3 ? c.Item1 : saved);
            var e = Throws<Norvex.DataFolderException>(
                () => new Norvex.Driver(device: "/nonexistent/tty", dataDir: c.Item3 ? null : c.Item1).Dispose(),
                "data folder " + c.Item2);
            Expect(e is ArgumentException && e.Path == c.Item1 && e.Reason == c.Item2 && e.Message.Contains(c.Item1),
                   "data folder " + c.Item2 + (c.Item3 ? " by NORVEX_DATA_DIR: " : ": ") + e?.Message);
        }
        string home = Path.Combine(folder, "data-home");
        Environment.SetEnvironmentVariable("NORVEX_DATA_DIR", null);
        Environment.SetEnvironmentVariable("XDG_DATA_HOME", home);
        try
        {
            using (var register = new Emulator(emu, folder, "data"))
            using (var till = new Norvex.Till(device: register.Device))
                till.XReport();
            Expect(Norvex.Driver.UserDataDir() == Path.Combine(home, "norvex") &&
                   File.Exists(Path.Combine(home, "norvex", "norvex_tavro.db")),
                   "the journal in the user's data folder " + Norvex.Driver.UserDataDir());
        }
        finally
        {
            Environment.SetEnvironmentVariable("NORVEX_DATA_DIR", saved);
        }
    }

    static int Main(string[] args)
    {
        Environment.SetEnvironmentVariable("NORVEX_DATA_DIR", args[1]);
        string journal = Directory.CreateDirectory(Path.Combine(args[1], "journal")).FullName;
        try
        {
            PaymentKindsByNameAndNumber();
            DriverCalls(args[0], args[1], journal);
            TillDay(args[0], args[1]);
            DataFolders(args[0], args[1]);
        }
        catch (Exception e)
        {
            Expect(false, e.ToString());
        }
        return failures == 0 ? 0 : 1;
    }
}
