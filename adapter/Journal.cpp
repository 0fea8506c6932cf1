// The document journal: reading the register's control tape, cutting it into documents filed
// under their number and shift, and printing control-tape copies from the local journal.
#include <cwctype>
#include <memory>

#include "adapter/Journal.h"

#include "adapter/JournalStore.h"
#include "adapter/Norvex.h"
#include "adapter/RegisterModes.h"
#include "core/Logger.h"
#include "core/Platform.h"
#include "core/StringUtils.h"
#include "fptr/Reports.h"

namespace Orn::Fptr::Norvex {

namespace Str = Orn::Utils::String;

namespace {

constexpr int kReportJournalData = 41;
constexpr int kAllBlocks = -1;

constexpr int kAlignLeft = 0;
constexpr int kAlignCentre = 1;
constexpr int kWrapByLines = 2;
constexpr int kJournalFont = 2;

constexpr int32_t kCurrentShift = -1;
constexpr int32_t kSingleNumber = -1;
constexpr int32_t kShiftNumberLimit = 10000;   // four digits: the count starts again at 0

// Lines that start a new document.
const wchar_t* const kTitles[] = {
    L"ЧЕК ПРОДАЖИ",
    L"ЧЕК ВОЗВРАТА ПРОДАЖИ",
    L"ЧЕК ПОКУПКИ",
    L"ЧЕК ВОЗВРАТА ПОКУПКИ",
    L"ВЫПЛАТА",
    L"ВНЕСЕНИЕ",
};
const wchar_t* const kShiftLine = L"СМЕНА";
const wchar_t* const kNumberLine = L"#";
const wchar_t* const kAnnulledLine = L"ЧЕК АННУЛИРОВАН";

const wchar_t* const kTapeHeading = L"КОНТРОЛЬНАЯ ЛЕНТА";
const wchar_t* const kShiftHeading = L"Смена №%d";
const wchar_t* const kDocumentHeading = L"Документ №%d";
const wchar_t* const kRangeHeading = L"Документы с №%d по №%d";

bool beginsWith(const std::wstring& line, const wchar_t* text) { return line.find(text) == 0; }

bool isTitle(const std::wstring& line) {
    for (const wchar_t* title : kTitles)
        if (beginsWith(line, title)) return true;
    return false;
}

// Reads "<digits><sep><digits>..." with one or two digits a number and nothing left over.
bool readNumbers(const std::wstring& word, wchar_t sep, int* out, int count) {
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (pos >= word.size() || word[pos] != sep) return false;
            ++pos;
        }
        int value = 0;
        int digits = 0;
        while (pos < word.size() && digits < 2 && std::iswdigit(word[pos])) {
            value = value * 10 + (word[pos] - L'0');
            ++pos;
            ++digits;
        }
        if (digits == 0) return false;
        out[i] = value;
    }
    return pos == word.size();
}

// The number line's document number, and its date and time as "YYYY-MM-DD HH:MM" when its
// last two words read as DD-MM-YY and HH:MM; otherwise the timestamp stays as it was.
void readNumberLine(const std::wstring& line, int currentYear, int32_t& number, std::wstring& timestamp) {
    std::vector<std::wstring> words;
    Str::split(line, L" ", false, words);
    if (words.empty()) return;
    number = Str::parseInt(words[0].substr(1));
    if (words.size() < 2) return;

    int date[3] = {0, 0, 0};
    int time[2] = {0, 0};
    if (!readNumbers(words[words.size() - 2], L'-', date, 3) || !readNumbers(words.back(), L':', time, 2)) return;
    const int year = date[2] + 100 * (currentYear / 100);
    timestamp = Str::format(L"%d-%02d-%02d %02d:%02d", year, date[1], date[0], time[0], time[1]);
}

// Splits at line feeds, keeping empty lines between two of them; a final line feed adds none.
std::vector<std::wstring> splitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    Str::split(text, L"\n", true, lines);
    return lines;
}

} // namespace

std::vector<JournalDocument> cutJournal(const std::vector<std::wstring>& lines, int currentYear) {
    std::vector<JournalDocument> documents;
    JournalDocument current;
    auto store = [&] {
        if (!current.text.empty()) documents.push_back(current);
    };
    for (const std::wstring& line : lines) {
        if (beginsWith(line, kShiftLine)) continue;
        if (isTitle(line)) {
            store();
            current.text = line + L'\n';
        } else if (beginsWith(line, kNumberLine)) {
            readNumberLine(line, currentYear, current.number, current.timestamp);
            current.text += line + L'\n';
        } else if (beginsWith(line, kAnnulledLine)) {
            current.text.clear();
        } else {
            current.text += line + L'\n';
        }
    }
    store();
    return documents;
}

void Journal::prepare() {
    JournalConnection db = openJournalConnection();
    initJournal(db.get());
}

void Journal::update() {
    core_.enterMode(kModeReports);

    std::vector<std::wstring> lines;
    {
        const std::unique_ptr<Reports::AbstractReport> report = core_.drv().beginReport(kReportJournalData, kAllBlocks);
        if (report) {
            while (const Reports::AbstractReportItem* item = report->next()) lines.push_back(item->line());
            report->clear();
        }
    }

    // The register is asked again for every document, as a shift may close in between; all
    // of that before the journal is written, which then holds its lock only for the writing.
    std::vector<JournalEntry> entries;
    for (const JournalDocument& document : cutJournal(lines, Platform::localTime().year))
        entries.push_back(JournalEntry{document.number, currentShiftNumber(), Platform::toUtf8(document.timestamp),
                                       Platform::toUtf8(document.text)});
    // One transaction for the whole tape; a journal that fails leaves the caller going on.
    JournalConnection db = openJournalConnection();
    insertJournalEntries(db.get(), entries);
}

int32_t Journal::currentShiftNumber() {
    core_.readInfo();
    const Readings& readings = core_.registerReadings();
    if (!readings.status || !readings.status->fiscal) return 0;
    const int32_t last = readings.shiftNumber.toInt();
    if (!readings.shiftOpened.toBool(false)) return last;
    return last + 1 >= kShiftNumberLimit ? 0 : last + 1;
}

void Journal::printText(const std::wstring& text) {
    PrintStyle& style = core_.printStyle();
    style.alignment = kAlignLeft;
    style.textWrap = kWrapByLines;
    style.format.receipt.font = kJournalFont;
    for (const std::wstring& line : splitLines(text)) core_.drv().printFormattedText(line, style.format);
}

int32_t Journal::printByShift(int32_t shift) {
    Logger::instance().logCall(3, L"printChequeByShift", L"%d", shift);
    return core_.run([&] {
        PrintStyle& style = core_.printStyle();
        core_.printHeader();
        if (shift == kCurrentShift) {
            update();
            shift = currentShiftNumber();
        }
        std::wstring text;
        {
            JournalConnection db = openJournalConnection();
            text = selectByShift(db.get(), shift);
        }

        style.alignment = kAlignCentre;
        style.textWrap = kWrapByLines;
        core_.printString(kTapeHeading);
        core_.printString(Str::format(kShiftHeading, shift));
        printText(text);
        core_.printFooter();
    });
}

int32_t Journal::printByNumber(int32_t first, int32_t last) {
    Logger::instance().logCall(3, L"printChequeByNumber", L"%d %d", first, last);
    return core_.run([&] {
        PrintStyle& style = core_.printStyle();
        core_.printHeader();
        update();
        std::wstring text;
        {
            JournalConnection db = openJournalConnection();
            text = selectByNumber(db.get(), first, last);
        }

        style.alignment = kAlignCentre;
        style.textWrap = kWrapByLines;
        core_.printString(kTapeHeading);
        if (last == kSingleNumber)
            core_.printString(Str::format(kDocumentHeading, first));
        else
            core_.printString(Str::format(kRangeHeading, first, last));
        printText(text);
        core_.printFooter();
    });
}

} // namespace Orn::Fptr::Norvex
