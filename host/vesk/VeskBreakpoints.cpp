// Breakpoints: the host's own (break, clear, and those still set when the session ends) and the
// user's (ubreak, watch, log, ulist, uenable, udisable, udelete, and copying one through its
// text form).
#include "vesk/VeskRunner.h"

#include "image/ImZoneTable.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/ops/KsUleResolution.h"
#include "norfra/UxPersistentStream.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <optional>
#include <utility>

using VeskRunnerParts::Hex;

namespace
{

// The access kind of code breakpoints, and the ids of the driver's ARM data and data-log kinds.
constexpr uint16_t kFetchAccess = 1;
constexpr const char* kArmDataCategory = "EMUL_DATA";
constexpr const char* kArmDataLogCategory = "EMUL_DATA_LOG";

// The section of the program an address lies in, or null.
const ImSection* SectionAt(const ImImage* image, uint64_t address)
{
    if (!image)
        return nullptr;
    for (const ImSection& section : image->Sections())
        if (section.alloc && address >= section.address && address - section.address < section.size)
            return &section;
    return nullptr;
}

// The parts of an M-profile core's memory map that the architecture keeps code out of (execute
// never), by name; null where code may run.
const char* NoCodeRegion(uint64_t address)
{
    if (address >= 0xE0000000u)
        return "system region, where its debug and control registers lie";
    if (address >= 0xA0000000u)
        return "device region";
    if (address >= 0x40000000u && address < 0x60000000u)
        return "peripheral region";
    return nullptr;
}

// Why a source position stands for no code: no program is loaded, or the program has no such
// file, or no statement on that line of it.
std::string WhyNoCodeAtSource(const ImImage* image, const KsUle& ule)
{
    if (!image)
        return "no program is loaded";
    if (!image->HasSourceFile(ule.file))
        return "the program has no code there (" + ule.file + " is none of its sources)";
    const std::string line = std::to_string(ule.line);
    return "the program has no code there (no statement of " + ule.file + " is " +
           (ule.column == 0 ? "on line " + line
                            : "at line " + line + ", column " + std::to_string(ule.column)) +
           ")";
}

} // namespace

bool VeskRunner::Break(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakSet)
        return Fail(command, "the library's entry table has no DbBreakSet");
    const ImContext& context = session_->Kernel().Target().Context();
    std::string error;
    ImValue value;
    if (!Evaluate(command.expression, value, error))
        return Fail(command, "cannot break at " + command.expression + ": " + error);
    DkBreakDescriptor descriptor{};
    if (value.IsPartlyOptimizedOut() || !context.ToPlace(value, descriptor.location, error))
        return Fail(command,
                    "cannot break at " + command.expression + ": it is neither a place nor an address");
    descriptor.name = "vesk break";
    uint32_t handle = 0;
    const int16_t result = table->DbBreakSet(&descriptor, &handle);
    out_ << "DbBreakSet " << command.expression << " (" << Hex(descriptor.location.address)
         << "): " << result;
    if (result == DkOk)
        out_ << ", handle " << handle;
    out_ << "\n";
    if (result != DkOk)
        return Fail(command, "DbBreakSet failed with " + std::to_string(result));
    hostBreaks_.push_back(handle);
    return true;
}

bool VeskRunner::Clear(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakClear)
        return Fail(command, "the library's entry table has no DbBreakClear");
    const auto handle = static_cast<uint32_t>(command.value);
    // A host clears only what it set: a handle the driver never gave, or one already cleared,
    // names no breakpoint.
    if (std::find(hostBreaks_.begin(), hostBreaks_.end(), handle) == hostBreaks_.end())
        return Fail(command, "there is no breakpoint " + std::to_string(command.value) +
                                 (hostBreaks_.empty() ? std::string(" (no host breakpoint is set)")
                                                      : " (break prints the handles of those it sets)"));
    const int16_t result = table->DbBreakClear(handle);
    out_ << "DbBreakClear " << command.value << ": " << result << "\n";
    if (result != DkOk)
        return Fail(command, "DbBreakClear failed with " + std::to_string(result));
    hostBreaks_.erase(std::remove(hostBreaks_.begin(), hostBreaks_.end(), handle), hostBreaks_.end());
    return true;
}

void VeskRunner::ClearHostBreakpoints(bool& ok)
{
    DkDriverFunctions* table = session_->Table();
    const std::vector<uint32_t> handles = std::exchange(hostBreaks_, {});
    for (const uint32_t handle : handles)
    {
        const int16_t result = table->DbBreakClear ? table->DbBreakClear(handle) : int16_t{DkFailedReported};
        out_ << "DbBreakClear " << handle << ": " << result << "\n";
        if (result != DkOk)
        {
            err_ << "vesk: the host breakpoint " << handle << " cannot be cleared (DbBreakClear answered "
                 << result << ")\n";
            ok = false;
        }
    }
}

bool VeskRunner::UserBreak(const VeskCommand& command)
{
    if (!Halted(command))
        return false;
    KernelSim& sim = session_->Kernel();
    // A variable is no place for a code breakpoint: a user who asks for one means to watch it.
    {
        const ImContext& context = sim.Target().Context();
        std::string error;
        ImValue value;
        DkLocation place{};
        if (Evaluate(command.expression, value, error) && context.ToPlace(value, place, error))
            if (const ImSection* section = SectionAt(context.Image(), place.address);
                place.zone == ImZoneMemory && section && !section->exec)
                return Fail(command,
                            command.expression + " is data (in " + section->name +
                                "), not code: a code breakpoint needs a function, a label, a source line "
                                "or a code address; watch " +
                                command.expression + " stops on its accesses");
    }
    KsDriverInteraction host(sim);
    // The editor's toggle takes the first category, in the order the driver created them, that
    // takes code breakpoints.
    void* category = nullptr;
    for (const DkHandle handle : sim.Interaction().Categories())
        if (void* provider = sim.Interaction().Category(handle);
            provider && host.CategoryAcceptsAccessType(provider, kFetchAccess))
        {
            category = provider;
            break;
        }
    if (!category)
        return Fail(command, "the driver offers no category of code breakpoints");
    // A source position ("main.c:87") is taken as the kernel takes it from the breakpoint
    // dialog; anything else stays an expression the driver resolves.
    KsUle ule;
    ule.kind = KsUle::Expression;
    ule.expression = command.expression;
    {
        std::string error;
        const std::optional<KsUle> typed = KsParseUleText(command.expression, std::nullopt, error);
        if (!typed)
            return Fail(command, "cannot break at " + command.expression + ": " + error);
        if (typed->kind == KsUle::Source)
        {
            ule = *typed;
            if (KsUleResolve(sim, ule).empty())
                return Fail(command, "cannot break at " + command.expression + ": " +
                                         WhyNoCodeAtSource(sim.Target().Image(), ule));
        }
    }
    const DkHandle created = host.CategoryCreateBreakpointAt(category, ule, kFetchAccess);
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(created);
    if (!breakpoint)
        return Fail(command, "the driver made no breakpoint at " + command.expression);
    if (!host.BreakpointEnable(breakpoint->object, 1))
        return Fail(command, "the breakpoint at " + command.expression +
                                 " cannot be set: " + WhyNoCodeBreakpoint(ule));
    out_ << "user breakpoint " << created << " at " << command.expression << "\n";
    return true;
}

// What the host can tell of a code breakpoint the driver did not enable: its location stands for
// no place, or for one where no code can run; for anything else the driver's warning has said why.
std::string VeskRunner::WhyNoCodeBreakpoint(const KsUle& ule)
{
    KernelSim& sim = session_->Kernel();
    const std::vector<DkLocation> places = KsUleResolve(sim, ule);
    if (places.empty())
    {
        std::string error;
        ImValue value;
        if (ule.kind == KsUle::Expression && !Evaluate(ule.expression, value, error))
            return error;
        return "it stands for no place in the program";
    }
    if (ImIsMProfile(sim.Target().Context().Registers().Profile()))
        for (const DkLocation& place : places)
            if (const char* region = place.zone == ImZoneMemory ? NoCodeRegion(place.address) : nullptr)
                return "no code can run there (" + Hex(place.address) + " lies in the core's " + region + ")";
    return "the driver did not place it";
}

bool VeskRunner::PlaceInMemory(const VeskCommand& command, const std::string& verb, ImValue& value,
                               DkLocation& place)
{
    if (!Halted(command))
        return false;
    std::string error;
    if (!Evaluate(command.expression, value, error) ||
        !session_->Kernel().Target().Context().ToPlace(value, place, error))
        return Fail(command, "cannot " + verb + " " + command.expression + ": " + error);
    if (place.zone != ImZoneMemory)
        return Fail(command, "cannot " + verb + " " + command.expression + ": it is not in memory");
    return true;
}

bool VeskRunner::BreakpointFromText(const VeskCommand& command, const std::string& text,
                                    const std::string& kind, int32_t& id)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakFromString)
        return Fail(command, "the library's entry table has no DbBreakFromString");
    KernelSim& sim = session_->Kernel();
    id = table->DbBreakFromString(text.c_str());
    if (id < 0)
        return Fail(command, "the driver made no " + kind + " on " + command.expression +
                                 " (DbBreakFromString answered " + std::to_string(id) + ")");
    const std::optional<KsUserBreakpoint> breakpoint =
        sim.Interaction().UserBreakpoint(static_cast<uint32_t>(id));
    if (!breakpoint || !KsDriverInteraction(sim).BreakpointIsEnabled(breakpoint->object))
        return Fail(command, "the " + kind + " on " + command.expression + " cannot be set");
    return true;
}

bool VeskRunner::Watch(const VeskCommand& command)
{
    ImValue value;
    DkLocation place{};
    if (!PlaceInMemory(command, "watch", value, place))
        return false;
    const ImContext& context = session_->Kernel().Target().Context();
    // A data value is compared a byte, a halfword or a word wide, as wide as what is watched.
    const uint32_t size = value.hasLocation ? context.Types().SizeOf(value.type) : 4;
    const uint32_t mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    if (command.valueGiven && command.value > mask)
        return Fail(command, "the value " + Hex(command.value) + " does not fit " + command.expression);
    // The breakpoint goes in through its text form, as a stored one does: the descriptor of the
    // driver's ARM data kind says what the kernel's create-at cannot (the access, the value).
    const int32_t accessIndex = command.operation == "read" ? 1 : command.operation == "write" ? 2 : 0;
    UxPerOStream record;
    record.Write(true);
    record.Write(std::string(kArmDataCategory));
    record.Write(command.expression);
    record.Write(accessIndex);
    record.Write(false);
    record.Write(command.valueGiven);
    record.Write(static_cast<uint32_t>(command.value));
    record.Write(mask);
    int32_t id = 0;
    if (!BreakpointFromText(command, record.Text(), "data breakpoint", id))
        return false;
    out_ << "user breakpoint " << id << " watches " << command.expression << " at " << Hex(place.address)
         << " (" << (command.operation == "access" ? "any access" : command.operation)
         << (command.valueGiven ? " of " + Hex(command.value, 0) : std::string()) << ")\n";
    return true;
}

bool VeskRunner::DataLog(const VeskCommand& command)
{
    ImValue value;
    DkLocation place{};
    if (!PlaceInMemory(command, "log", value, place))
        return false;
    // Through the breakpoint's text form, as for watch: the descriptor of the driver's ARM
    // data-log kind carries the access.
    UxPerOStream record;
    record.Write(true);
    record.Write(std::string(kArmDataLogCategory));
    record.Write(command.expression);
    record.Write(int32_t{command.operation == "read" ? 1 : command.operation == "write" ? 2 : 0});
    record.Write(false);
    int32_t id = 0;
    if (!BreakpointFromText(command, record.Text(), "data-log breakpoint", id))
        return false;
    out_ << "user breakpoint " << id << " logs " << command.expression << " at " << Hex(place.address) << " ("
         << (command.operation == "access" ? "any access" : command.operation) << ")\n";
    return true;
}

bool VeskRunner::UserList(const VeskCommand&)
{
    KernelSim& sim = session_->Kernel();
    KsDriverInteraction host(sim);
    const std::vector<KsUserBreakpoint> breakpoints = sim.Interaction().UserBreakpoints(0);
    if (breakpoints.empty())
        out_ << "no user breakpoints\n";
    for (const KsUserBreakpoint& breakpoint : breakpoints)
    {
        void* category = sim.Interaction().Category(breakpoint.category);
        out_ << "user breakpoint " << breakpoint.handle << ": "
             << (host.BreakpointIsEnabled(breakpoint.object) ? "enabled" : "disabled") << ", "
             << (category ? host.CategoryDisplayName(category) : std::string("?")) << ", "
             << host.BreakpointText(breakpoint.object, false) << "\n";
    }
    return true;
}

bool VeskRunner::UserEnable(const VeskCommand& command, bool enable)
{
    KernelSim& sim = session_->Kernel();
    const auto id = static_cast<uint32_t>(command.value);
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(id);
    if (!breakpoint)
        return Fail(command, "there is no user breakpoint " + std::to_string(id) + " (ulist lists them)");
    if (!KsDriverInteraction(sim).BreakpointEnable(breakpoint->object, enable ? 1 : 0))
        return Fail(command, "the user breakpoint " + std::to_string(id) + " cannot be " +
                                 (enable ? "enabled" : "disabled"));
    out_ << "user breakpoint " << id << (enable ? " enabled" : " disabled") << "\n";
    return true;
}

bool VeskRunner::UserDelete(const VeskCommand& command)
{
    KernelSim& sim = session_->Kernel();
    const auto id = static_cast<uint32_t>(command.value);
    const std::optional<KsUserBreakpoint> breakpoint = sim.Interaction().UserBreakpoint(id);
    void* category = breakpoint ? sim.Interaction().Category(breakpoint->category) : nullptr;
    if (!breakpoint || !category)
        return Fail(command, "there is no user breakpoint " + std::to_string(id) + " (ulist lists them)");
    if (!KsDriverInteraction(sim).CategoryDeleteBreakpoint(category, breakpoint->object))
        return Fail(command, "the user breakpoint " + std::to_string(id) + " cannot be deleted");
    out_ << "user breakpoint " << id << " deleted\n";
    return true;
}

bool VeskRunner::CopyBreak(const VeskCommand& command)
{
    DkDriverFunctions* table = session_->Table();
    if (!table->DbBreakToString || !table->DbBreakFromString)
        return Fail(command, "the library's entry table has no DbBreakToString or DbBreakFromString");
    const uint32_t id = static_cast<uint32_t>(command.value);
    if (!session_->Kernel().Interaction().UserBreakpoint(id))
        return Fail(command, "there is no user breakpoint " + std::to_string(id) + " (ulist lists them)");
    const int32_t needed = table->DbBreakToString(id, 0, nullptr);
    if (needed <= 0)
        return Fail(command,
                    "DbBreakToString " + std::to_string(id) + " failed with " + std::to_string(needed));
    std::vector<char> text(static_cast<size_t>(needed));
    const int32_t written = table->DbBreakToString(id, static_cast<uint32_t>(text.size()), text.data());
    if (written != needed)
        return Fail(command,
                    "DbBreakToString " + std::to_string(id) + " answered " + std::to_string(written));
    const int32_t copy = table->DbBreakFromString(text.data());
    if (copy < 0)
        return Fail(command, "DbBreakFromString failed with " + std::to_string(copy));
    out_ << "user breakpoint " << id << " copied through its text form as " << copy << "\n";
    return true;
}
