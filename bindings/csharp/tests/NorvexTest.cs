// The C# binding against libnorvex.so and norvex-emu: a sale, a failing call and a report.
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
        try
        {
            using (var kkm = new Norvex.Driver(device: device))
            {
                kkm.StartReceipt(0, 0, 0, 0, 0);
                kkm.ItemReceipt("Сыр", 0, 0, 0, 45050, 1000, 0);
                Expect(kkm.GetFldStr(6) == "450.500000", "receipt total " + kkm.GetFldStr(6));
                kkm.TenderReceipt(0, 50000, 0);
                kkm.CloseReceipt();
                try
                {
                    kkm.CloseReceipt();
                    Expect(false, "a second CloseReceipt succeeded");
                }
                catch (Norvex.Error e)
                {
                    Expect(e.Code == 13, "code " + e.Code);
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
        Expect(File.Exists(tape) && File.ReadAllText(tape).Contains("Сыр"), "the name on the paper tape");
        return failures == 0 ? 0 : 1;
    }
}
