// The C# binding against libnorvex.so and norvex-emu: a sale with named arguments and the
// header's constants, a text refused before it is sent, failing calls and a report.
// usage: mono NorvexTest.exe NORVEX-EMU DATA-DIR
using System;
using System.Diagnostics;
using System.IO;

static class NorvexTest
{
    static int failures;

    static void Expect(bool ok, string what)
    {
        if (ok) return;
        Console.Error.WriteLine("FAILED: " + what);
        failures++;
    }

    static int Main(string[] args)
    {
        Environment.SetEnvironmentVariable("NORVEX_DATA_DIR", args[1]);
        string tape = Path.Combine(args[1], "tape.txt");
        var emu = Process.Start(new ProcessStartInfo(args[0], "--tape " + tape)
                                { UseShellExecute = false, RedirectStandardOutput = true });
        string device = emu.StandardOutput.ReadLine();
        string journal = Directory.CreateDirectory(Path.Combine(args[1], "journal")).FullName;
        try
        {
            using (var kkm = new Norvex.Driver(device: device, dataDir: journal))
            {
                kkm.StartReceipt(receiptType: (byte)Norvex.ReceiptType.Sale);
                kkm.ItemReceipt(name: "Сыр", unused2: 0, unused3: 0, unused4: 0, price: 45050, quantity: 1000);
                Expect(kkm.GetFldStr(field: 6) == "450.500000", "receipt total " + kkm.GetFldStr(6));
                // A name code page 1251 cannot hold throws before anything is sent.
                try
                {
                    kkm.ItemReceipt(name: "Сыр 麵包", unused2: 0, unused3: 0, unused4: 0, price: 100, quantity: 1000);
                    Expect(false, "an unencodable name was sent");
                }
                catch (ArgumentException)
                {
                }
                Expect(kkm.GetFldStr(field: 6) == "450.500000", "receipt total after the refused name " + kkm.GetFldStr(6));
                kkm.TenderReceipt(paymentType: (byte)Norvex.PaymentType.Cash, amount: 50000);
                kkm.CloseReceipt();
                try
                {
                    kkm.CloseReceipt();
                    Expect(false, "a second CloseReceipt succeeded");
                }
                catch (Norvex.Error e)
                {
                    Expect(e.Code == 13, "code " + e.Code);
                    Expect(e.Export == "CloseReceipt", e.Export);
                    Expect(e.Text == "При данном состоянии документа эта команда не допустима", e.Text);
                    Expect(e.DeviceText == "Чек закрыт - операция невозможна", e.DeviceText);
                }
                Expect(kkm.XReport() == 0, "XReport");
                Expect(kkm.GetFldsCount() == 5, "GetFldsCount");
                Expect(kkm.GetDllVer() == "1.1.6.204", "GetDllVer");
            }
        }
        catch (Exception e)
        {
            Expect(false, e.ToString());
        }
        finally
        {
            // SIGTERM lets the emulator write its paper tape.
            Process.Start("kill", "-TERM " + emu.Id).WaitForExit();
            emu.WaitForExit();
        }
        // A missing device: the result code as the header names it.
        try
        {
            new Norvex.Driver(device: "/nonexistent/tty").Dispose();
            Expect(false, "opened a missing device");
        }
        catch (Norvex.Error e)
        {
            Expect(e.Code == (int)Norvex.Result.PortNotFound, "missing device: " + e.Message);
        }
        Expect(File.Exists(Path.Combine(journal, "norvex_tavro.db")), "the journal in the folder given as dataDir");
        Expect(File.Exists(tape) && File.ReadAllText(tape).Contains("Сыр"), "the name on the paper tape");
        return failures == 0 ? 0 : 1;
    }
}
