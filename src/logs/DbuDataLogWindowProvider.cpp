/*
 * Fills the data log window of one core from its manager's keeper. Each row is an entry read by
 * index, showing its time and its PC. The value and the address go in the pair of columns of the
 * source whose id matches the entry's. SyncSources keeps a copy of the sources and the widest PC
 * size, and AddColumns builds the headers from that copy, so cells and headers stay in step. The
 * context menu and commands switch the log, the hex display per source and the time or cycle
 * display; a core change rebinds and rebuilds everything.
 */
#include "logs/DbuDataLogWindowProvider.h"

#include "norfra/UxText.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int32_t kDataPcWidth = 130;
constexpr int32_t kDataValueWidth = 120;
constexpr int32_t kDataAddressWidth = 130;
constexpr UxColorRef kDataOverflowText = 0x0000E6;
constexpr UxColorRef kDataRemovedText = 0xB4B4FF;
constexpr uint32_t kDataMaxHexSources = 4;

} // namespace

DbuDataLogWindowProvider::DbuDataLogWindowProvider()
    : DbuLogListWindow(DbuLogWindowKind::DataLog, DbuLogWindowStartCore(DbuLogWindowKind::DataLog),
                       UxColor::kDataLogFamilyBg)
{
    Bind();
    SyncSources();
    Subscribe();
}

DbuDataLogWindowProvider::~DbuDataLogWindowProvider()
{
    Unsubscribe();
}

DbuLogManager* DbuDataLogWindowProvider::Manager() const
{
    return DataManager();
}

DbuDataLogManager* DbuDataLogWindowProvider::DataManager() const
{
    return DbuDataLogManagerForCore(Core());
}

bool DbuDataLogWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_DATA_LOG";
    return true;
}

bool DbuDataLogWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{0, 0, 1, 0}, UxColor::kDataLogFamilyBg};
    return true;
}

void DbuDataLogWindowProvider::SyncSources()
{
    const DbuDataLogManager* manager = DataManager();
    if (!manager)
    {
        sources_.clear();
        return;
    }
    // Only a change in the number of sources triggers a rebuild; OnCoreChanged empties the copy
    // first to force one.
    if (sources_.size() == manager->SourceCount())
        return;
    sources_.clear();
    pcWidth_ = 0;
    for (uint32_t id = 0; id < manager->SlotCount(); ++id)
    {
        SourceColumn column;
        if (!manager->GetSourceInfo(id, column.info))
            continue;
        column.id = id;
        // The PC column is as wide as the largest PC size of any source, capped at 4 bytes:
        // sources of 2 and 4 bytes give 4, only 2-byte ones give 2, and no source at all falls
        // back to 4.
        pcWidth_ = std::max(pcWidth_, std::min<uint32_t>(column.info.pcSizeInBytes, 4));
        sources_.push_back(column);
    }
    if (pcWidth_ == 0)
        pcWidth_ = 4;
}

void DbuDataLogWindowProvider::AddColumns(std::vector<UxColumnHeader>& headers)
{
    if (DbuDataLogManager* manager = DataManager())
        manager->ApplyPendingClear();
    SyncSources();
    // Cell 0 holds the time and cell 1 the PC; source n gets cells 2+2n for its value and 3+2n for
    // its address, matching the order of these headers.
    headers.push_back({LoadStrW(DbuLogWindowText::kPcColumn), kDataPcWidth, CellFormat(0)});
    for (const SourceColumn& source : sources_)
    {
        headers.push_back({UxM2U(source.info.desc), kDataValueWidth, CellFormat(0)});
        headers.push_back({LoadStrW(DbuLogWindowText::kAddressColumn), kDataAddressWidth, CellFormat(0)});
    }
}

bool DbuDataLogWindowProvider::EntryCells(uint64_t index, UxRowContent& content)
{
    const DbuDataLogManager* manager = DataManager();
    const DbuDataLogKeeper* keeper = manager ? manager->Keeper() : nullptr;
    DataLogEntry entry;
    // An index above 32 bits cannot address an entry, so the row stays empty.
    if (!keeper || index > UINT32_MAX || !keeper->GetEntryAt(static_cast<uint32_t>(index), entry))
        return false;
    // Overflow colouring wins over removed colouring; writes change only the background.
    const UxColorRef text = entry.overflow  ? kDataOverflowText
                            : entry.removed ? kDataRemovedText
                                            : UxListWindowProvider::kDefaultColor;
    const UxColorRef background = entry.write ? UxColor::AltStripe(Family()) : Family();
    for (UxCellFormat& format : content.formats)
    {
        format.textColor = text;
        format.background = background;
    }
    content.cells[0] = UxM2U(manager->GetTimeText(entry.time, IsShowingTime()) + " ");
    content.formats[0] = TimeFormat(entry.timeStampFlagClear);
    content.formats[0].textColor = text;
    content.formats[0].background = background;
    // A window showing only the time column stops here.
    if (content.cells.size() < 2)
        return true;
    if (entry.overflow)
    {
        content.cells[1] = LoadStrW(DbuLogWindowText::kOverflow);
        return true;
    }
    // A removed source's row shows only its time.
    if (entry.removed)
        return true;
    if (entry.pcPresent)
    {
        char pc[24];
        // Two hex digits per PC byte: a 2-byte PC width prints at least four digits.
        std::snprintf(pc, sizeof pc, "0x%.*X", static_cast<int>(2 * pcWidth_),
                      entry.pc & DbuLogValueMask(pcWidth_));
        content.cells[1] = UxM2U(pc);
    }
    else
        content.cells[1] = L"---";
    for (size_t column = 0; column < sources_.size() && 3 + 2 * column < content.cells.size(); ++column)
    {
        const SourceColumn& source = sources_[column];
        // The head word keeps only the low two bits of a source's id.
        if ((source.id & 3u) != entry.id)
            continue;
        // Only the source whose id's low bits match the entry fills its pair of cells; every other
        // source's pair is left as it was.
        const uint32_t size = DbuDataLogSizeOfCode(entry.sizeCode);
        content.cells[2 + 2 * column] = entry.valuePresent
                                            ? UxM2U(std::string(entry.write ? "W " : "R ") +
                                                    manager->GetValueText(source.id, entry.value, size))
                                            : L"-";
        // With an offset, the address is the masked base plus the offset: base 0x20001234, mask
        // 0xFFFF0000 and offset 0x10 give @ 0x20000010. Without an offset, the raw base is shown
        // followed by +?.
        char address[40];
        if (entry.addrPresent)
            std::snprintf(address, sizeof address, "@ 0x%X ",
                          (source.info.baseAddress & source.info.baseAddressMask) + entry.addrOffset);
        else
            std::snprintf(address, sizeof address, "@ 0x%X+?", source.info.baseAddress);
        content.cells[3 + 2 * column] = UxM2U(address);
    }
    return true;
}

void DbuDataLogWindowProvider::OnDoubleClick(uint64_t index)
{
    const DbuDataLogKeeper* keeper = DataManager() ? DataManager()->Keeper() : nullptr;
    DataLogEntry entry;
    if (keeper && index <= UINT32_MAX && keeper->GetEntryAt(static_cast<uint32_t>(index), entry) &&
        !entry.removed)
    {
        // Any readable entry of a live source moves the time marker, and only one with a PC also
        // jumps to the source code; every other case clears the source highlight.
        DbuShowTimeMarkerAt(entry.time, "Data");
        if (entry.pcPresent)
        {
            DbuLogGotoSourceAtAddress(entry.pc);
            return;
        }
    }
    DbuLogClearSourceHighlight();
}

bool DbuDataLogWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    CheckThread();
    items.clear();
    const bool on = IsLogOn();
    const bool showTime = IsShowingTime();
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kEnable, DbuLogMenu::kEnable, true, on));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kClear, DbuLogMenu::kClear, on, false));
    if (const DbuDataLogManager* manager = DataManager())
        for (uint32_t id = 0; id < kDataMaxHexSources; ++id)
        {
            DataLogSymbol symbol;
            if (!manager->IsSourceInUse(id) || !manager->GetSourceSymbol(id, symbol))
                continue;
            items.push_back(DbuLogHexMenuItem(symbol.desc, id, on, manager->IsHexDisplay(id)));
        }
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kSave, DbuLogMenu::kSave, on, false, true));
    items.push_back(DbuLogMenuSeparator(3));
    // Show time and show cycles are ticked as opposites of the same setting.
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kShowTime, DbuLogMenu::kShowTime, on, showTime));
    items.push_back(DbuLogMenuItem(DbuLogWindowText::kShowCycles, DbuLogMenu::kShowCycles, on, !showTime));
    return true;
}

void DbuDataLogWindowProvider::OnCommand(int32_t commandId)
{
    if (DbuLogToggleHexCommand(DataManager(), commandId, kDataMaxHexSources))
        FullUpdate(-1);
}

void DbuDataLogWindowProvider::OnCoreChanged()
{
    int32_t core = Core();
    if (!DbuLogWindowCoreMoved(Kind(), core))
        return;
    SetCore(core);
    Bind();
    // Emptying the copy forces SyncSources to rebuild even if the new core has as many sources as
    // the old one.
    sources_.clear();
    SyncSources();
    FullUpdate(-1);
}
