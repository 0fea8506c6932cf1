// The model descriptors, built once from the source rows, and the look-ups over their tables.
#include <algorithm>
#include <string>
#include <vector>

#include "fptr/tavro20/ModelTablesData.h"

namespace Orn::Fptr::Tavro20 {

namespace {

// One model's entry: its code matched by modelDescriptor, the caption kind that replaces
// kModelTextKind, and a member pointer picking that model's PerModel column out of each value
// source row.
struct ModelSpec {
    int code;
    int textKind;                       // kind of the text captions on this model
    PerModel ValueSourceRow::*column;   // this model's column of the value rows
    const wchar_t* displayName;
};

// The index m of a model here is also its index into Built's values, captions and descriptors
// arrays; kModel10 (52) reads the model52 column, and so on.
const ModelSpec kModels[] = {
    {kModel10, CaptionKind::Text48, &ValueSourceRow::model52, kDisplayName10},
    {kModel20, CaptionKind::Text36, &ValueSourceRow::model47, kDisplayName20},
    {kModel30, CaptionKind::Text57, &ValueSourceRow::model53, kDisplayName30},
};
constexpr size_t kModelCount = sizeof(kModels) / sizeof(kModels[0]);

// The pattern with its "%d" replaced by the number; a plain text when number is 0.
std::wstring numbered(const wchar_t* pattern, int number) {
    // Only the first "%d" is replaced: pattern "%d x" with 7 gives "7 x". With number 0 the
    // pattern is returned unchanged, "%d" included.
    std::wstring text(pattern);
    size_t at = text.find(L"%d");
    if (number && at != std::wstring::npos) text.replace(at, 2, std::to_wstring(number));
    return text;
}

// Number -1 ends a map; findMapRow and mapSize stop at the first negative number.
const MapRow kEndOfMap = {-1, 0, 0, 0, 0, nullptr};

// Owns every built table. The descriptors hold pointers into these vectors and strings, so nothing
// may be added to them once the constructor has finished.
struct Built {
    std::vector<MapRow> values[kModelCount];
    std::vector<MapRow> captions[kModelCount];
    std::vector<std::wstring> captionTexts;
    std::vector<DescriptionRow> captionDescriptions;
    ModelDescriptor descriptors[kModelCount];

    Built() {
        size_t nValues = 0, nCaptions = 0;
        const ValueSourceRow* valueRows = valueSourceRows(nValues);
        const CaptionSourceRow* captionRows = captionSourceRows(nCaptions);

        for (size_t m = 0; m < kModelCount; ++m) {
            for (size_t i = 0; i < nValues; ++i) {
                const PerModel& pm = valueRows[i].*(kModels[m].column);
                // Kind 0 means this model lacks the value, so no row is made for it.
                if (pm.kind == 0) continue;
                values[m].push_back({valueRows[i].number, valueRows[i].table, valueRows[i].row,
                                     valueRows[i].field, pm.kind, valueList(pm.list)});
            }
            values[m].push_back(kEndOfMap);

            for (size_t i = 0; i < nCaptions; ++i) {
                const CaptionSourceRow& r = captionRows[i];
                // A caption marked kModelTextKind takes the model's text kind, so captions 0 to 5
                // get Text36 (11) on kModel20 and Text57 (14) on kModel30.
                int kind = r.kind == kModelTextKind ? kModels[m].textKind : r.kind;
                // A run is expanded one row per caption: in the run 6..33 of table 3 starting at
                // row 1, caption 10 lands in row 1 + (10 - 6) = 5.
                for (int32_t n = r.first; n <= r.last; ++n)
                    captions[m].push_back({n, r.table, r.firstRow + (n - r.first), r.field, kind, nullptr});
            }
            // Caption maps are sorted by number; value maps keep the order of the source rows.
            std::sort(captions[m].begin(), captions[m].end(),
                      [](const MapRow& a, const MapRow& b) { return a.number < b.number; });
            captions[m].push_back(kEndOfMap);
        }

        // Caption descriptions: every caption of the runs, then those without a field.
        std::vector<std::pair<int32_t, std::wstring>> texts;
        for (size_t i = 0; i < nCaptions; ++i) {
            const CaptionSourceRow& r = captionRows[i];
            for (int32_t n = r.first; n <= r.last; ++n)
                texts.emplace_back(n, numbered(r.description, r.descriptionFrom ? r.descriptionFrom + (n - r.first) : 0));
        }
        for (const DescriptionRow* d = captionDescriptionsWithoutField(); d->number >= 0; ++d)
            texts.emplace_back(d->number, d->text);
        std::sort(texts.begin(), texts.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        captionTexts.reserve(texts.size());
        for (auto& t : texts) captionTexts.push_back(std::move(t.second));
        // The c_str pointers are taken only after every string is in captionTexts, so later growth
        // of that vector cannot move them.
        for (size_t i = 0; i < texts.size(); ++i)
            captionDescriptions.push_back({texts[i].first, captionTexts[i].c_str()});
        captionDescriptions.push_back({-1, nullptr});

        // All models share the caption and value description tables; only the two maps and the
        // display name differ.
        for (size_t m = 0; m < kModelCount; ++m)
            descriptors[m] = ModelDescriptor{captionDescriptions.data(), captions[m].data(),
                                             valueDescriptions(), values[m].data(), kModels[m].displayName};
    }
};

const Built& built() {
    // Built on the first call, with the initialization of a function-local static thread-safe in
    // C++11, and kept until exit, so descriptor pointers stay valid.
    static const Built instance;
    return instance;
}

} // namespace

// Unknown codes give null without building the tables; a known code builds them on the first call.
const ModelDescriptor* modelDescriptor(int modelCode) {
    for (size_t m = 0; m < kModelCount; ++m)
        if (kModels[m].code == modelCode) return &built().descriptors[m];
    return nullptr;
}

// A linear scan to the terminator that does not rely on the order; a null map or a negative number
// gives null.
const MapRow* findMapRow(const MapRow* map, int number) {
    if (!map || number < 0) return nullptr;
    for (; map->number >= 0; ++map)
        if (map->number == number) return map;
    return nullptr;
}

size_t mapSize(const MapRow* map) {
    size_t n = 0;
    if (map)
        while (map[n].number >= 0) ++n;
    return n;
}

std::wstring describe(const DescriptionRow* table, int number) {
    if (!table || number < 0) return std::wstring();
    for (; table->number >= 0; ++table)
        if (table->number == number) return table->text ? table->text : L"";
    return std::wstring();
}

std::wstring ValueList::mappingText() const {
    std::wstring out;
    if (count) {
        for (size_t i = 0; i < count; ++i)
            out += std::to_wstring(entries[i].value) + L":" + entries[i].text + L";";
    } else {
        // With count 0 every number maps to itself: range 1..3 gives "1:1;2:2;3:3;", and rangeTo
        // below rangeFrom gives an empty text.
        for (int32_t v = rangeFrom; v <= rangeTo; ++v)
            out += std::to_wstring(v) + L":" + std::to_wstring(v) + L";";
    }
    return out;
}

namespace CaptionKind {
// Each TextN kind returns N, so kind 8 (Text48) gives 48 and kind 16 (Text1) gives 1; kinds 1, 2,
// 6 and 7 fall to the default 0.
int textWidth(int kind) {
    // Widths of kinds 3, 4, 5 and 8 to 16.
    switch (kind) {
    case Text3: return 3;
    case Text10: return 10;
    case Text20: return 20;
    case Text48: return 48;
    case Text38: return 38;
    case Text39: return 39;
    case Text36: return 36;
    case Text32: return 32;
    case Text56: return 56;
    case Text57: return 57;
    case Text72: return 72;
    case Text1: return 1;
    default: return 0;
    }
}
} // namespace CaptionKind

} // namespace Orn::Fptr::Tavro20
