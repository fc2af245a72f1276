/*
 * Edits two hardware watch units held in a DlgDataWatchpoints record. Each unit has address,
 * address-mask, data and data-mask combos, four radio groups and an enable box, and the
 * kWatchUnits and kWatchFields tables let one loop serve both units. Each combo's text is
 * evaluated as an expression to show a live bit pattern of value under mask. On OK the fields of
 * enabled units are evaluated again before the record is written. Each field has a static history,
 * guarded by a mutex, that fills the combo drop-downs and is updated only after OK passes every
 * check.
 */
#include "frontend/TdVTDialogWatchpoints.h"

#include "kernelapi/DkUle.h"
#include "runtime/ResString.h"

#include <mutex>

namespace
{

constexpr uint32_t kWatchChainedNeedsBothText = 31834;
constexpr uint32_t kWatchRangeNeedsBothText = 31835;
constexpr uint32_t kWatchNoPatternText = 31836;
constexpr uint32_t kWatchUnresolvedText = 31837;
constexpr uint32_t kWatchEmptyText = 31838;

// Relation radios (chained, range, neither), shared by both units.
constexpr int kWatchChained = 56094;
constexpr int kWatchRange = 56095;
constexpr int kWatchNeither = 56096;

// The controls of one watch unit.
struct WatchUnitControls
{
    int enable;
    int address;
    int addressMask;
    int data;
    int dataMask;
    int addressPattern;
    int dataPattern;
    // Four width boxes; the index matches dataSize and kWatchWidthMasks.
    std::array<int, 4> width;
    std::array<int, 5> access;
    std::array<int, 3> external;
    std::array<int, 3> mode;
};

// Index 0 is unit 1 and index 1 is unit 2 of the record.
constexpr WatchUnitControls kWatchUnits[2] = {
    {56075,
     56064,
     56065,
     56070,
     56071,
     56108,
     56107,
     {56066, 56067, 56068, 56069},
     {56100, 56098, 56091, 56097, 56099},
     {56072, 56073, 56074},
     {56101, 56102, 56103}},
    {56090,
     56076,
     56077,
     56085,
     56086,
     56110,
     56109,
     {56080, 56082, 56083, 56084},
     {56093, 56081, 56078, 56079, 56092},
     {56087, 56088, 56089},
     {56104, 56105, 56106}},
};

// Data mask written when a width is picked; index 2 writes "0x0000FFFF".
constexpr const char* kWatchWidthMasks[] = {"0x00000000", "0x000000FF", "0x0000FFFF", "0xFFFFFFFF"};

// The eight fields in the order of their histories.
struct WatchField
{
    int unit;
    int WatchUnitControls::*combo;
    std::string DlgDataWatchpoints::*text;
};

// Even entries are values and odd entries are masks. Entries 0–3 belong to unit 0 and 4–7 to unit
// 1, which OnOK's unit * 4 range depends on.
constexpr WatchField kWatchFields[8] = {
    {0, &WatchUnitControls::address, &DlgDataWatchpoints::address1},
    {0, &WatchUnitControls::addressMask, &DlgDataWatchpoints::addressMask1},
    {0, &WatchUnitControls::data, &DlgDataWatchpoints::data1},
    {0, &WatchUnitControls::dataMask, &DlgDataWatchpoints::dataMask1},
    {1, &WatchUnitControls::address, &DlgDataWatchpoints::address2},
    {1, &WatchUnitControls::addressMask, &DlgDataWatchpoints::addressMask2},
    {1, &WatchUnitControls::data, &DlgDataWatchpoints::data2},
    {1, &WatchUnitControls::dataMask, &DlgDataWatchpoints::dataMask2},
};

// The fields' histories live as long as the library, across openings of the dialog.
struct WatchHistories
{
    std::mutex mutex;
    // Eight fields of kHistoryLength entries each; an empty string marks an unused slot.
    std::array<std::array<std::string, TdVTDialogWatchpoints::kHistoryLength>, 8> fields;
    bool firstOpening = true;
};

WatchHistories& Histories()
{
    // A function-local static, created on first use; the language makes that creation thread-safe.
    static WatchHistories histories;
    return histories;
}

std::vector<int> WatchControls()
{
    std::vector<int> ids = {kWatchChained, kWatchRange, kWatchNeither};
    for (const WatchUnitControls& unit : kWatchUnits)
    {
        for (const int id : {unit.enable, unit.address, unit.addressMask, unit.data, unit.dataMask,
                             unit.addressPattern, unit.dataPattern})
            ids.push_back(id);
        ids.insert(ids.end(), unit.width.begin(), unit.width.end());
        ids.insert(ids.end(), unit.access.begin(), unit.access.end());
        ids.insert(ids.end(), unit.external.begin(), unit.external.end());
        ids.insert(ids.end(), unit.mode.begin(), unit.mode.end());
    }
    return ids;
}

template <size_t N> int IndexInGroup(const std::array<int, N>& group, int id)
{
    // Returns -1 when id is not in the group.
    for (size_t i = 0; i < N; ++i)
        if (group[i] == id)
            return static_cast<int>(i);
    return -1;
}

} // namespace

TdVTDialogWatchpoints::TdVTDialogWatchpoints(DlgDataWatchpoints* record, std::string helpTag)
    : TdVTDialog("IDD_JTAG_HWBREAK", WatchControls(), std::move(helpTag)), record_(record)
{
}

std::string TdVTDialogWatchpoints::BitPattern(uint32_t value, uint32_t mask)
{
    std::string pattern;
    // Bit 31 comes first; a bit cleared in the mask prints 'x', any other prints the value's bit.
    // Value 0x5 with mask 0x6 gives 29 'x' followed by "10x".
    for (int bit = 31; bit >= 0; --bit)
        pattern += ((mask >> bit) & 1) == 0 ? 'x' : (((value >> bit) & 1) != 0 ? '1' : '0');
    return pattern;
}

std::array<std::string, TdVTDialogWatchpoints::kHistoryLength> TdVTDialogWatchpoints::History(int field)
{
    WatchHistories& histories = Histories();
    std::lock_guard<std::mutex> lock(histories.mutex);
    // Returns a copy taken under the lock; at() throws for a field outside 0–7.
    return histories.fields.at(static_cast<size_t>(field));
}

std::optional<uint32_t> TdVTDialogWatchpoints::EvaluateField(int comboId, std::string& target, bool silent)
{
    // The text goes into target before any check, so the caller's string holds what was typed even
    // when evaluation fails.
    target = Text(comboId);
    if (target.empty())
    {
        if (!silent)
            RejectRes(kWatchEmptyText, comboId);
        return std::nullopt;
    }
    // Returns the address of the first resolved location in zone 0. A zero handle, or no location
    // in zone 0, counts as unresolved.
    const DkUle parsed = DkUle::Parse(target, false, 0, nullptr);
    if (parsed.GetHandle() != 0)
        for (const DkLocation& location : parsed.Resolve(0))
            if (location.zone == 0)
                return static_cast<uint32_t>(location.address);
    // Silent calls serve the live pattern; OnOK calls loudly so the user is told why.
    if (!silent)
        RejectRes(kWatchUnresolvedText, comboId);
    return std::nullopt;
}

void TdVTDialogWatchpoints::ShowBitPattern(int valueId, int maskId, int displayId)
{
    std::string valueText;
    std::string maskText;
    const std::optional<uint32_t> value = EvaluateField(valueId, valueText, true);
    const std::optional<uint32_t> mask = EvaluateField(maskId, maskText, true);
    // Both value and mask must resolve, otherwise the no-pattern text is shown.
    SetText(displayId, value && mask ? BitPattern(*value, *mask) : LoadStr(kWatchNoPatternText));
}

void TdVTDialogWatchpoints::UpdateEnabling()
{
    for (const WatchUnitControls& unit : kWatchUnits)
    {
        // Every control of a unit follows its enable box, with the two exceptions below.
        const bool on = IsChecked(unit.enable);
        for (const int id : unit.width)
            Enable(id, on);
        for (const int id : unit.access)
            Enable(id, on);
        for (const int id : unit.external)
            Enable(id, on);
        for (const int id : unit.mode)
            Enable(id, on);
        for (const int id : {unit.address, unit.addressMask, unit.data, unit.dataMask})
            Enable(id, on);
        // A fetch is a word: the byte width goes with it; "any access" only on ARM7 cores.
        Enable(unit.width[1], on && !IsChecked(unit.access[1]));
        Enable(unit.access[0], on && record_->isArm7);
    }
}

void TdVTDialogWatchpoints::SetDataWidth(int unit, int width)
{
    const WatchUnitControls& controls = kWatchUnits[unit];
    // width must be 0–3.
    SetText(controls.dataMask, kWatchWidthMasks[width]);
    ShowBitPattern(controls.data, controls.dataMask, controls.dataPattern);
}

bool TdVTDialogWatchpoints::OnInitDialog()
{
    CDialog::OnInitDialog();
    DlgDataWatchpoints& r = *record_;
    // Record values index the radios: dataSize 2 checks width box 2. An index past a group's end
    // leaves that group unchecked.
    const uint32_t groups[2][4] = {{r.dataSize1, r.accessKind1, r.choiceA1, r.choiceB1},
                                   {r.dataSize2, r.accessKind2, r.choiceA2, r.choiceB2}};
    for (int unit = 0; unit < 2; ++unit)
    {
        const WatchUnitControls& c = kWatchUnits[unit];
        const auto check = [this](const auto& group, uint32_t value)
        {
            for (size_t i = 0; i < group.size(); ++i)
                SetChecked(group[i], i == value);
        };
        check(c.width, groups[unit][0]);
        check(c.access, groups[unit][1]);
        check(c.external, groups[unit][2]);
        check(c.mode, groups[unit][3]);
    }

    WatchHistories& histories = Histories();
    {
        std::lock_guard<std::mutex> lock(histories.mutex);
        // Only the first opening seeds slot 0 of each history from the record; later openings show
        // what earlier OKs remembered.
        if (histories.firstOpening)
        {
            for (size_t field = 0; field < 8; ++field)
                histories.fields[field][0] = r.*kWatchFields[field].text;
            histories.firstOpening = false;
        }
        for (size_t field = 0; field < 8; ++field)
        {
            // Empty history slots are skipped.
            CListBox list(GetDlgItem(kWatchUnits[kWatchFields[field].unit].*kWatchFields[field].combo));
            for (const std::string& entry : histories.fields[field])
                if (!entry.empty())
                    list.AddString(entry);
        }
    }
    for (size_t field = 0; field < 8; ++field)
    {
        std::string& text = r.*kWatchFields[field].text;
        // A blank field defaults to 0x00000000 for values and 0xFFFFFFFF for masks, and the
        // default is also written into the record.
        if (text.empty())
            text = (field % 2 == 0) ? "0x00000000" : "0xFFFFFFFF";
        SetText(kWatchUnits[kWatchFields[field].unit].*kWatchFields[field].combo, text);
    }

    const uint32_t fixed[2] = {DlgDataWatchFlags::kFixed1, DlgDataWatchFlags::kFixed2};
    const uint32_t enabled[2] = {DlgDataWatchFlags::kEnable1, DlgDataWatchFlags::kEnable2};
    for (int unit = 0; unit < 2; ++unit)
    {
        // A fixed unit's enable box and the shared relation radios are disabled, and its enable
        // box is not checked here.
        if (r.flags & fixed[unit])
        {
            Enable(kWatchUnits[unit].enable, false);
            for (const int id : {kWatchChained, kWatchRange, kWatchNeither})
                Enable(id, false);
        }
        else if (r.flags & enabled[unit])
            SetChecked(kWatchUnits[unit].enable, true);
    }
    // Chained wins when both relation flags are set; neither flag selects the third radio.
    CheckRadio({kWatchChained, kWatchRange, kWatchNeither}, (r.flags & DlgDataWatchFlags::kChained) ? 0
                                                            : (r.flags & DlgDataWatchFlags::kRange) ? 1
                                                                                                    : 2);

    // Runs after the boxes are set because it reads them. The patterns come last, once every combo
    // holds text.
    UpdateEnabling();
    for (const WatchUnitControls& c : kWatchUnits)
    {
        ShowBitPattern(c.address, c.addressMask, c.addressPattern);
        ShowBitPattern(c.data, c.dataMask, c.dataPattern);
    }
    return true;
}

bool TdVTDialogWatchpoints::OnCommand(int id)
{
    if (IndexIn({kWatchChained, kWatchRange, kWatchNeither}, id) >= 0)
    {
        CheckRadio({kWatchChained, kWatchRange, kWatchNeither},
                   IndexIn({kWatchChained, kWatchRange, kWatchNeither}, id));
        return true;
    }
    for (int unit = 0; unit < 2; ++unit)
    {
        const WatchUnitControls& c = kWatchUnits[unit];
        if (id == c.enable)
        {
            UpdateEnabling();
            return true;
        }
        // The access radios are exclusive. Picking access 1 while width 1 is checked moves the
        // width to 0 and rewrites the data mask as "0x00000000".
        if (const int access = IndexInGroup(c.access, id); access >= 0)
        {
            for (size_t i = 0; i < c.access.size(); ++i)
                SetChecked(c.access[i], static_cast<int>(i) == access);
            if (access == 1 && IsChecked(c.width[1]))
            {
                SetChecked(c.width[1], false);
                SetChecked(c.width[0], true);
                SetDataWidth(unit, 0);
            }
            UpdateEnabling();
            return true;
        }
        // Picking a width also rewrites the data mask and its pattern.
        if (const int width = IndexInGroup(c.width, id); width >= 0)
        {
            for (size_t i = 0; i < c.width.size(); ++i)
                SetChecked(c.width[i], static_cast<int>(i) == width);
            SetDataWidth(unit, width);
            return true;
        }
        for (const auto* group : {&c.external, &c.mode})
            if (const int choice = IndexInGroup(*group, id); choice >= 0)
            {
                for (size_t i = 0; i < group->size(); ++i)
                    SetChecked((*group)[i], static_cast<int>(i) == choice);
                return true;
            }
    }
    return CDialog::OnCommand(id);
}

bool TdVTDialogWatchpoints::OnControlNotify(int id, int code)
{
    // Only edit and selection changes redraw a pattern; every other notification goes to the base
    // dialog.
    if (code != EN_CHANGE && code != CBN_EDITCHANGE && code != CBN_SELCHANGE)
        return CDialog::OnControlNotify(id, code);
    for (const WatchUnitControls& c : kWatchUnits)
    {
        if (id == c.address || id == c.addressMask)
        {
            ShowBitPattern(c.address, c.addressMask, c.addressPattern);
            return true;
        }
        if (id == c.data || id == c.dataMask)
        {
            ShowBitPattern(c.data, c.dataMask, c.dataPattern);
            return true;
        }
    }
    return CDialog::OnControlNotify(id, code);
}

void TdVTDialogWatchpoints::RememberHistory(int field, int comboId)
{
    CListBox list(GetDlgItem(comboId));
    const std::string text = Text(comboId);
    // Removes every earlier copy of the text and puts it on top, so the list has no duplicates and
    // the newest entry first. The first kHistoryLength rows become the stored history, padded with
    // empty strings.
    for (int row = list.GetCount() - 1; row >= 0; --row)
        if (list.GetText(row) == text)
            list.DeleteString(row);
    list.InsertString(0, text);
    WatchHistories& histories = Histories();
    std::lock_guard<std::mutex> lock(histories.mutex);
    auto& history = histories.fields[static_cast<size_t>(field)];
    for (size_t entry = 0; entry < kHistoryLength; ++entry)
        history[entry] =
            static_cast<int>(entry) < list.GetCount() ? list.GetText(static_cast<int>(entry)) : "";
}

void TdVTDialogWatchpoints::OnOK()
{
    DlgDataWatchpoints& r = *record_;
    // Returns the index of the first checked box among the first considered ones, or considered
    // when none of those is checked. For width with considered 3, box 3 and no box both give
    // dataSize 3.
    const auto chosen = [this](const auto& group, size_t considered)
    {
        for (size_t i = 0; i < considered; ++i)
            if (IsChecked(group[i]))
                return static_cast<uint32_t>(i);
        return static_cast<uint32_t>(considered);
    };
    r.dataSize1 = chosen(kWatchUnits[0].width, 3);
    r.dataSize2 = chosen(kWatchUnits[1].width, 3);
    r.accessKind1 = chosen(kWatchUnits[0].access, 4);
    r.accessKind2 = chosen(kWatchUnits[1].access, 4);
    r.choiceA1 = chosen(kWatchUnits[0].external, 2);
    r.choiceA2 = chosen(kWatchUnits[1].external, 2);
    r.choiceB1 = chosen(kWatchUnits[0].mode, 2);
    r.choiceB2 = chosen(kWatchUnits[1].mode, 2);

    using namespace DlgDataWatchFlags;
    // A fixed unit keeps its enable flag whatever its box shows.
    if (!(r.flags & kFixed1))
        r.flags = IsChecked(kWatchUnits[0].enable) ? (r.flags | kEnable1) : (r.flags & ~kEnable1);
    if (!(r.flags & kFixed2))
        r.flags = IsChecked(kWatchUnits[1].enable) ? (r.flags | kEnable2) : (r.flags & ~kEnable2);
    // The relation bits are rewritten only when neither unit is fixed, since a fixed unit disables
    // the radios.
    if (!(r.flags & (kFixed1 | kFixed2)))
    {
        r.flags &= ~(kChained | kRange);
        if (IsChecked(kWatchChained))
            r.flags |= kChained;
        else if (IsChecked(kWatchRange))
            r.flags |= kRange;
    }

    const uint32_t enabled[2] = {kEnable1, kEnable2};
    for (int unit = 0; unit < 2; ++unit)
    {
        // Only enabled units are evaluated. Each text is written into the record as it is
        // evaluated, so stopping at a failure leaves earlier fields updated.
        if (!(r.flags & enabled[unit]))
            continue;
        for (size_t field = static_cast<size_t>(unit) * 4; field < static_cast<size_t>(unit) * 4 + 4; ++field)
            if (!EvaluateField(kWatchUnits[unit].*kWatchFields[field].combo, r.*kWatchFields[field].text,
                               false))
                return;
    }
    // Chained and range relations need both units enabled; the message points at no particular
    // control.
    if ((r.flags & (kEnable1 | kEnable2)) != (kEnable1 | kEnable2))
    {
        if (r.flags & kChained)
        {
            RejectRes(kWatchChainedNeedsBothText, 0);
            return;
        }
        if (r.flags & kRange)
        {
            RejectRes(kWatchRangeNeedsBothText, 0);
            return;
        }
    }
    // The histories change only after every check has passed.
    for (size_t field = 0; field < 8; ++field)
        RememberHistory(static_cast<int>(field),
                        kWatchUnits[kWatchFields[field].unit].*kWatchFields[field].combo);
    CDialog::OnOK();
}
