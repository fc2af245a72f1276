#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include "driver/TdJtagFacade.h"
#include "driver/TdUserCommand.h"
#include "norfra/UxPersistentStorage.h"
#include "runtime/DbuFeatureManager.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "trace/swo/SwoTexts.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <iterator>

namespace
{

constexpr int32_t kColumnWidths[6] = {70, 100, 100, 200, 100, 400};
constexpr const char* kWindowSection = "SWOTraceWindow";
constexpr uint32_t kNonCode = 0x80000000u;
constexpr const char* kSwoListingRule =
    "+---------+------------+------------+-----------------------------+------------+"
    "----------------------------------------------";

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...)
{
    char buffer[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

// The kind, value and detail cells of a record.
struct RecordCells
{
    std::string kind;
    std::string value;
    std::string details;
};

RecordCells CellsOf(const SwoPacketRecord& record)
{
    const long number = static_cast<long>(record.value);
    const unsigned long hex = record.value;
    const std::string comparator =
        Printf("%s %ld", LoadStr(SwoText::kComparator).c_str(), long{record.comparator});
    switch (record.type)
    {
    case kSwoInvalid:
        return {"???", "", ""};
    case kSwoIncomplete:
        return {Printf("??? %s\t(%02lX)", LoadStr(SwoText::kUnknownPacket).c_str(), hex), "", ""};
    case kSwoOverflow:
        return {LoadStr(SwoText::kOverflow), "", ""};
    case kSwoSynchronisation:
        return {LoadStr(SwoText::kSynchronisation), "", ""};
    case kSwoExtension:
        return {LoadStr(SwoText::kExtension), Printf("%ld", number), ""};
    case kSwoTimestampShort:
    case kSwoTimestampTc1:
        return {LoadStr(SwoText::kTimestamp), Printf("%ld", number), ""};
    case kSwoTimestampTc0:
        return {LoadStr(SwoText::kTimestampTc0), Printf("%ld", number), ""};
    case kSwoTimestampTc2:
        return {LoadStr(SwoText::kTimestampTc2), Printf("%ld", number), ""};
    case kSwoTimestampTc3:
        return {LoadStr(SwoText::kTimestampTc3), Printf("%ld", number), ""};
    case kSwoInstrumentation:
    {
        std::string payload;
        for (int i = 0; i < std::min<int>(record.payloadCount, 4); ++i)
            payload += Printf("0x%02x ", record.payload[i]);
        return {Printf("ITM(%d)", static_cast<int>(record.value)), payload, ""};
    }
    case kSwoEventCounter:
        return {LoadStr(SwoText::kEventCounters), Printf("%ld", number),
                Printf("Cyc=%lu, Fold=%lu, LSU=%lu, Sleep=%lu, Exc=%lu, CPI=%lu",
                       static_cast<unsigned long>(record.counters[kSwoCyc]),
                       static_cast<unsigned long>(record.counters[kSwoFold]),
                       static_cast<unsigned long>(record.counters[kSwoLsu]),
                       static_cast<unsigned long>(record.counters[kSwoSleep]),
                       static_cast<unsigned long>(record.counters[kSwoExc]),
                       static_cast<unsigned long>(record.counters[kSwoCpi]))};
    case kSwoException:
    case kSwoExceptionEntry:
    case kSwoExceptionExit:
    case kSwoExceptionReturn:
        return {LoadStr(SwoText::kException + static_cast<uint32_t>(record.type - kSwoException)),
                Printf("%ld", number), ""};
    case kSwoPcSample:
        return {"PC", Printf("0x%08lX", hex), ""};
    case kSwoPcSampleSleep:
        return {LoadStr(SwoText::kPcSampleSleeping), "", ""};
    case kSwoDataValue:
        return {LoadStr(SwoText::kDataValue), Printf("0x%08lX", hex),
                Printf("%s, %s", LoadStr(record.write ? SwoText::kWrite : SwoText::kRead).c_str(),
                       comparator.c_str())};
    case kSwoDataAddress:
        return {LoadStr(SwoText::kDataAddress), Printf("0x%08lX", hex), comparator};
    case kSwoDataPc:
        return {LoadStr(SwoText::kDataPc), Printf("0x%08lX", hex), comparator};
    default:
        return {"???", "", ""};
    }
}

std::string LocalDateText()
{
    const std::time_t now = std::time(nullptr);
    char text[64] = {};
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    return text;
}

std::string ColumnTitle(int column)
{
    return LoadStr(SwoText::kFirstColumn + static_cast<uint32_t>(column));
}

} // namespace

std::string FormatSwoRecord(const SwoPacketRecord* record, uint64_t index, int mode, uint32_t* pc,
                            bool* hasPc)
{
    if (mode == 4)
        return LoadStr(SwoText::kTitle) + "\n" + LocalDateText() + "\n" +
               Printf("%-10s%-13s%-13s%-30s%-13s%s", ColumnTitle(0).c_str(), ColumnTitle(1).c_str(),
                      ColumnTitle(2).c_str(), ColumnTitle(3).c_str(), ColumnTitle(4).c_str(),
                      ColumnTitle(5).c_str()) +
               "\n" + kSwoListingRule;
    if (mode == 5)
        return "\t" + LoadStr(SwoText::kTitle) + "\t\t" + LocalDateText() + "\n" + ColumnTitle(0) + "\t" +
               ColumnTitle(1) + "\t" + ColumnTitle(2) + "\t" + ColumnTitle(3) + "\t" + ColumnTitle(4) + "\t" +
               ColumnTitle(5);
    if (!record)
        return "";

    const bool carriesPc = record->type == kSwoPcSample || record->type == kSwoDataPc;
    if (pc && carriesPc)
        *pc = record->value;
    if (hasPc)
        *hasPc = carriesPc;
    if (mode == 1)
        return "";

    const std::string number = Printf("%06" PRIu64, index);
    std::string raw;
    for (uint32_t i = 0; i < std::min<uint32_t>(record->rawCount, 6); ++i)
        raw += Printf("%02X", record->raw[i]);
    const std::string time = Printf("%" PRIu64, record->time);
    RecordCells cells = CellsOf(*record);
    if (record->cyclesAdjusted)
        cells.details += "Cycles Adjusted";
    if (mode == 3)
        return Printf("%-9s %-12s %-12s %-29s %-12s %s", number.c_str(), raw.c_str(), time.c_str(),
                      cells.kind.c_str(), cells.value.c_str(), cells.details.c_str());
    return number + "\t" + raw + "\t" + time + "\t" + cells.kind + "\t" + cells.value + "\t" + cells.details;
}

std::string GetTabField(const std::string& text, int field)
{
    size_t start = 0;
    for (int i = 0; i < field; ++i)
    {
        const size_t tab = text.find('\t', start);
        if (tab == std::string::npos)
            return "";
        start = tab + 1;
    }
    const size_t end = text.find('\t', start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

TdTraceSWODataProviderFragment::TdTraceSWODataProviderFragment(bool continuesPrevious,
                                                               std::vector<SwoPacketRecord> records)
    : DbuTraceDataProviderFragment(continuesPrevious), records_(std::move(records))
{
    DbuTraceItemTable& items = Items();
    items.SetBaseTime(0);
    items.Reserve(static_cast<uint32_t>(records_.size()));
    for (const SwoPacketRecord& record : records_)
    {
        if (record.type == kSwoPcSample || record.type == kSwoDataPc)
            items.Append(record.value, 1);
        else
            items.Append(0, 1 | kNonCode);
    }
}

bool TdTraceSWODataProviderFragment::GetItemCells(int32_t index, DkLocation* location,
                                                  std::vector<std::string>* cells, bool* notCode) const
{
    if (index < 0 || index >= GetItemCount())
        return false;
    uint32_t pc = 0;
    bool hasPc = false;
    // Five more tabs end every cell with one, so that an empty last cell is still a field.
    const std::string text = FormatSwoRecord(&records_[static_cast<size_t>(index)],
                                             FirstItem() + static_cast<uint64_t>(index), 2, &pc, &hasPc) +
                             "\t\t\t\t\t";
    if (cells)
    {
        cells->clear();
        for (int field = 0; field < 6; ++field)
            cells->push_back(GetTabField(text, field));
    }
    if (hasPc)
    {
        if (location)
            *location = DkLocation{0, 0, pc};
        if (notCode)
            *notCode = false;
    }
    else if (notCode)
        *notCode = true;
    return true;
}

TdJTagTraceSWODataProvider::TdJTagTraceSWODataProvider() : TdTraceSWODataProvider(0, 0)
{
    ResetColumns();
}

TdJTagTraceSWODataProvider::~TdJTagTraceSWODataProvider()
{
    Shutdown();
}

bool TdJTagTraceSWODataProvider::IsAvailable()
{
    return JtagSwoEngineChosen();
}

void TdJTagTraceSWODataProvider::RequestClients(bool on)
{
    const TdSwoTraceWindowSettings& w = window_;
    const std::pair<bool, std::pair<const char*, const char*>> clients[] = {
        {w.PcSampling, {"PC_SAMPLING", "FORCED_SAMPLE"}},
        {w.InterruptLogs, {"SWO_EXCEPTIONS", "SWO_EXCP_WIN"}},
        {w.ForcedTimeStamps, {"SWO_TIMESTAMPS", "FORCED_TIMESTAMPS"}},
        {w.EventCPI, {"SWO_MISC", "SWO_MISC_CPI"}},
        {w.EventEXC, {"SWO_MISC", "SWO_MISC_EXC"}},
        {w.EventSLEEP, {"SWO_MISC", "SWO_MISC_SLEEP"}},
        {w.EventLSU, {"SWO_MISC", "SWO_MISC_LSU"}},
        {w.EventFOLD, {"SWO_MISC", "SWO_MISC_FOLD"}},
    };
    for (const auto& [set, client] : clients)
        if (set)
            RequestFeature(client.first, client.second, on);
}

bool TdJTagTraceSWODataProvider::SetCaptureOn(bool on)
{
    RequestClients(on);
    collecting_.store(on);
    return on;
}

int32_t TdJTagTraceSWODataProvider::GetColumns(std::vector<DbuTraceColumn>& columns)
{
    columns.clear();
    for (int column = 0; column < 6; ++column)
        columns.push_back({ColumnTitle(column), kColumnWidths[column], 0});
    return 6;
}

void TdJTagTraceSWODataProvider::GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn,
                                                 std::string*, int32_t*)
{
    if (options)
        *options = DbuTraceDisplayOptions{0, 0, 0};
    if (instructionColumn)
        *instructionColumn = 5;
}

bool TdJTagTraceSWODataProvider::OpenSettingsDialog()
{
    if (TdUserCommand* command = TdFindUserCommand("OpenDlgSwoTraceWinSettings"))
        command->Execute();
    return true;
}

TdSwoTraceWindowSettings TdJTagTraceSWODataProvider::GetWindowSettings() const
{
    return window_;
}

void TdJTagTraceSWODataProvider::SetWindowSettings(const TdSwoTraceWindowSettings& settings)
{
    window_ = settings;
    TheSwoEngine().SetEventCounterEnables(settings.EventCPI, settings.EventEXC, settings.EventSLEEP,
                                          settings.EventLSU, settings.EventFOLD);
}

namespace
{
struct WindowKey
{
    const char* key;
    bool TdSwoTraceWindowSettings::*flag;
};
constexpr WindowKey kWindowKeys[] = {
    {"PcSampling", &TdSwoTraceWindowSettings::PcSampling},
    {"InterruptLogs", &TdSwoTraceWindowSettings::InterruptLogs},
    {"ForcedTimeStamps", &TdSwoTraceWindowSettings::ForcedTimeStamps},
    {"EventCPI", &TdSwoTraceWindowSettings::EventCPI},
    {"EventEXC", &TdSwoTraceWindowSettings::EventEXC},
    {"EventSLEEP", &TdSwoTraceWindowSettings::EventSLEEP},
    {"EventLSU", &TdSwoTraceWindowSettings::EventLSU},
    {"EventFOLD", &TdSwoTraceWindowSettings::EventFOLD},
};
} // namespace

void TdJTagTraceSWODataProvider::StoreSettings(UxPersistentStorage& storage)
{
    if (!JtagSwoEngineChosen())
        return;
    storage.DeleteSection(kWindowSection);
    for (const WindowKey& key : kWindowKeys)
        storage.Store(kWindowSection, key.key, static_cast<int32_t>(window_.*key.flag ? 1 : 0));
}

void TdJTagTraceSWODataProvider::LoadSettings(UxPersistentStorage& storage)
{
    if (!JtagSwoEngineChosen())
        return;
    for (const WindowKey& key : kWindowKeys)
    {
        int32_t value = 0;
        if (storage.Load(kWindowSection, key.key, value))
            window_.*key.flag = value != 0;
    }
    const std::pair<bool, std::pair<const char*, const char*>> clients[] = {
        {window_.PcSampling, {"PC_SAMPLING", "FORCED_SAMPLE"}},
        {window_.InterruptLogs, {"SWO_EXCEPTIONS", "SWO_EXCP_WIN"}},
        {window_.ForcedTimeStamps, {"SWO_TIMESTAMPS", "FORCED_TIMESTAMPS"}},
        {window_.EventCPI, {"SWO_MISC", "SWO_MISC_CPI"}},
        {window_.EventEXC, {"SWO_MISC", "SWO_MISC_EXC"}},
        {window_.EventSLEEP, {"SWO_MISC", "SWO_MISC_SLEEP"}},
        {window_.EventLSU, {"SWO_MISC", "SWO_MISC_LSU"}},
        {window_.EventFOLD, {"SWO_MISC", "SWO_MISC_FOLD"}},
    };
    for (const auto& [on, client] : clients)
        RequestFeature(client.first, client.second, on);
}

void TdJTagTraceSWODataProvider::DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    if (!buffer || buffer->Kind() != TdAnonymousTraceSWOBuffer::kKind)
        return;
    std::unique_ptr<TdAnonymousTraceSWOBuffer> swo(static_cast<TdAnonymousTraceSWOBuffer*>(buffer.release()));
    TheSwoEngine().Decode(std::move(swo), *this);
}

bool TdJTagTraceSWODataProvider::SaveTrace()
{
    const TdTraceSaveListing listing{
        [](const DbuTraceDataProviderFragment& fragment)
        { return dynamic_cast<const TdTraceSWODataProviderFragment*>(&fragment) != nullptr; },
        [](int mode) { return FormatSwoRecord(nullptr, 0, mode, nullptr, nullptr); },
        [](const DbuTraceDataProviderFragment& fragment, int32_t index, uint32_t itemNumber, int mode)
        {
            const auto& swo = static_cast<const TdTraceSWODataProviderFragment&>(fragment);
            return FormatSwoRecord(&swo.Records()[static_cast<size_t>(index)], itemNumber, mode, nullptr,
                                   nullptr);
        }};
    return TdSaveTrace(*this, listing, save_, "OpenDlgSwoTraceSave");
}

void CreateSwoTraceProvider()
{
    InstallExtraTraceProvider(std::make_unique<TdJTagTraceSWODataProvider>(),
                              LoadStr(SwoText::kTraceWindowTitle), LoadStr(SwoText::kFindWindowTitle));
}

TdJTagTraceSWODataProvider* SwoTraceProvider()
{
    return dynamic_cast<TdJTagTraceSWODataProvider*>(GetTraceProvider(true, 0));
}
