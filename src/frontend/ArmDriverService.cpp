/*
 * Runs the driver's remote-call service. OnCommand looks each request's method number up, checks
 * its argument count, builds a reply from the request and hands it to one handler. The handler
 * either fills the reply or returns a reason, which becomes a failure. User commands and tool bars
 * reach the front end as integer handles that key handles_, guarded by mutex_. Handlers find
 * entries under that lock, and calls that may run long hold the entry through a HandleUse so that
 * deletes refuse it meanwhile. Dialog records go the other way: each is written into a list, sent
 * to the front end, and read back from its answer.
 */
#include "frontend/ArmDriverService.h"

#include "driver/TdUserCommand.h"
#include "frontend/DlgDataWire.h"
#include "frontend/TdDialogExchanges.h"
#include "frontend/ZulRpcConventions.h"
#include "tracewindows/DbuGenericTraceToolBar.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksTraceLog.h"

#include <exception>
#include <iostream>
#include <iterator>
#include <optional>

namespace
{

// The user-command classes a front end may make and address by class.
struct ArmCommandClass
{
    // Makes a new default command of the class. The per-class Create methods use it, and the
    // handle table then owns the new command.
    std::unique_ptr<TdUserCommand> (*make)();
    // Tests a command's class by dynamic_cast, so a command of a class derived from it also
    // counts.
    bool (*is)(const TdUserCommand&);
};

template <class Command> std::unique_ptr<TdUserCommand> ArmMakeCommand()
{
    return std::make_unique<Command>();
}

template <class Command> bool ArmIsCommand(const TdUserCommand& command)
{
    return dynamic_cast<const Command*>(&command) != nullptr;
}

template <class Command> constexpr ArmCommandClass ArmClassOf()
{
    return {&ArmMakeCommand<Command>, &ArmIsCommand<Command>};
}

// Index 0 serves methods 9, 10, 12 and 13. Indexes 1 to 5 serve the computed methods 22 to 41 in
// this order. Appending a class moves kArmLastClassMethod and trips the static_assert below.
constexpr ArmCommandClass kArmCommandClasses[] = {
    ArmClassOf<TdUserCmdSwoConfig>(),          ArmClassOf<TdUserCmdSwoTraceWinSettings>(),
    ArmClassOf<TdUserCmdEtmTraceSave>(),       ArmClassOf<TdUserCmdOpenDlgEtmTraceSettings>(),
    ArmClassOf<TdUserCmdOpenDlgVectorCatch>(), ArmClassOf<TdUserCmdSwoTraceSave>(),
};
// Marks a method that takes a user command of any class; it is never used as an index into
// kArmCommandClasses.
constexpr int kArmAnyClass = -1;

enum class ArmMethodKind
{
    Add,
    Execute,
    Find,
    HelpTag,
    IsEnabled,
    DeleteAll,
    Delete,
    Create,
    SwoLoad,
    SwoApply,
    ToolBar,
};

struct ArmMethod
{
    int32_t number;
    ArmMethodKind kind;
    int arguments;
    int commandClass; // into kArmCommandClasses, or any user command
};

using Kind = ArmMethodKind;
// Fixed methods 1 to 21, searched linearly by number. The arguments field is the least args count
// a request must carry before a handler reads Arg(index).
constexpr ArmMethod kArmMethods[] = {
    {1, Kind::Add, 2, kArmAnyClass},
    {2, Kind::Execute, 1, kArmAnyClass},
    {3, Kind::Find, 1, kArmAnyClass},
    {4, Kind::HelpTag, 1, kArmAnyClass},
    {5, Kind::IsEnabled, 1, kArmAnyClass},
    {6, Kind::DeleteAll, 0, kArmAnyClass},
    {7, Kind::Delete, 1, kArmAnyClass},
    {8, Kind::SwoLoad, 1, kArmAnyClass},
    {9, Kind::Execute, 1, 0},
    {10, Kind::IsEnabled, 1, 0},
    {11, Kind::SwoApply, 1, kArmAnyClass},
    {12, Kind::Delete, 1, 0},
    {13, Kind::Create, 0, 0},
    {14, Kind::ToolBar, 2, kArmAnyClass},
    {15, Kind::ToolBar, 2, kArmAnyClass},
    {16, Kind::ToolBar, 2, kArmAnyClass},
    {17, Kind::ToolBar, 2, kArmAnyClass},
    {18, Kind::ToolBar, 2, kArmAnyClass},
    {19, Kind::ToolBar, 1, kArmAnyClass},
    {20, Kind::ToolBar, 1, kArmAnyClass},
    {21, Kind::ToolBar, 0, kArmAnyClass},
};

// Methods 22 to 41: for each of the command classes 1 to 5 in turn, run, enabled state, delete and
// make.
constexpr int32_t kArmFirstClassMethod = 22;
// A template row for each position inside a class's block of four. ArmFindMethod copies the row
// and fills in number and class.
constexpr ArmMethod kArmClassMethods[] = {
    {0, Kind::Execute, 1, 0},
    {0, Kind::IsEnabled, 1, 0},
    {0, Kind::Delete, 1, 0},
    {0, Kind::Create, 0, 0},
};
constexpr int32_t kArmClassMethodCount = static_cast<int32_t>(std::size(kArmClassMethods));
// With six classes, 22 + 4 * (6 - 1) - 1 = 41. The blocks start at class 1, since class 0 has its
// own fixed numbers.
constexpr int32_t kArmLastClassMethod =
    kArmFirstClassMethod + kArmClassMethodCount * (static_cast<int32_t>(std::size(kArmCommandClasses)) - 1) -
    1;
static_assert(kArmLastClassMethod == 41, "the service has 41 methods");

std::optional<ArmMethod> ArmFindMethod(int32_t number)
{
    for (const ArmMethod& method : kArmMethods)
        if (method.number == number)
            return method;
    // Numbers outside 1 to 41 are unknown. The fixed table is tried first, so it wins over any
    // computed number.
    if (number < kArmFirstClassMethod || number > kArmLastClassMethod)
        return std::nullopt;
    const int32_t offset = number - kArmFirstClassMethod;
    // Worked number: 30 gives offset 8, row 8 % 4 = 0 (Execute) and class 1 + 8 / 4 = 3,
    // TdUserCmdOpenDlgEtmTraceSettings. Likewise 41 gives offset 19, row 3 (Create) and class 5,
    // TdUserCmdSwoTraceSave.
    ArmMethod method = kArmClassMethods[offset % kArmClassMethodCount];
    method.number = number;
    method.commandClass = 1 + offset / kArmClassMethodCount;
    return method;
}

std::string ArmUnknownHandle(int64_t handle)
{
    return "Unknown handle " + std::to_string(handle);
}

} // namespace

// An object the front end holds a handle of: a user command (made by the front end and owned
// here until it is registered, or the registry's), or a generic tool bar by its handle in the
// tool bars' own table.
struct ArmDriverService::HandleEntry
{
    // Set only while the table owns the command. TdAddUserCommand takes it, leaving command
    // pointing at the object the registry now holds.
    std::unique_ptr<TdUserCommand> owned;
    // Non-null for every command entry, owned or not; null for tool-bar entries.
    TdUserCommand* command = nullptr;
    // Zero means the entry is no tool bar.
    uint32_t toolBar = 0;
    // Calls running on the object: it is not deleted under them.
    int uses = 0;

    // A command from Add or Find is known by pointer but not owned. The registry decides its
    // lifetime, which is why FindLocked checks that it is still registered.
    bool Registered() const { return command && !owned; }
};

// An entry held in use for one call.
class ArmDriverService::HandleUse
{
public:
    // The caller must have raised entry.uses under mutex_; the destructor lowers it again, under
    // the same lock. The reference into handles_ relies on std::map entries not moving when others
    // are added or erased.
    HandleUse(ArmDriverService& service, HandleEntry& entry) : service_(service), entry_(entry) {}
    ~HandleUse()
    {
        std::lock_guard<std::mutex> lock(service_.mutex_);
        --entry_.uses;
    }
    HandleUse(const HandleUse&) = delete;
    HandleUse& operator=(const HandleUse&) = delete;

    TdUserCommand* Command() const { return entry_.command; }
    uint32_t ToolBar() const { return entry_.toolBar; }

private:
    ArmDriverService& service_;
    HandleEntry& entry_;
};

// One call's reply, made from the request: the handlers read their arguments from it and write
// their result and write-backs into it.
struct ArmDriverService::Call
{
    zul::DebugCommand reply;
    int32_t method;

    // Each accessor reaches into the reply, so writing an argument changes what the front end gets
    // back.
    veskRPC::RPCInvokeMethod& Body() { return RpcMutableCallBody(reply); }
    veskRPC::Value& Arg(int index) { return *Body().mutable_args(index); }
    veskRPC::Value& Result() { return *Body().mutable_return_value(); }
};

ArmDriverService::ArmDriverService() : typeId_(kServiceId), providerId_(kServiceId)
{
    listener_ = std::make_unique<ArmDriverServiceFrontendListener>(typeId_, this);
    // In this file frontend_ is used only by SendRecord; OnCommand answers through the frontend it
    // is handed.
    frontend_ = VksFrontendService::GetFrontendService();
    LogTrace("Service ArmDriverService created.");
}

ArmDriverService::~ArmDriverService()
{
    // No call may arrive once the listener is gone; what the front end still held goes with it.
    listener_.reset();
    // Only tool bars are ended here. Owned commands go with their unique_ptr when handles_ is
    // destroyed, and registered ones stay with the registry.
    for (const auto& [handle, entry] : handles_)
        if (entry.toolBar)
            CallGenericTraceToolBar(GenericTraceToolBarCall::kDestroy, entry.toolBar, 0);
}

void ArmDriverService::OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command)
{
    const veskRPC::RPCInvokeMethod& request = RpcCallBody(command);
    const int32_t number = request.method_id().int_value();
    const std::optional<ArmMethod> method = ArmFindMethod(number);
    // These checks run before any reply exists, so an unknown number or a short args list fails
    // before a handler can read an absent argument.
    if (!method)
    {
        frontend.SendFailure(command, RpcUnknownMethodReason(request), -1);
        return;
    }
    if (request.args_size() < method->arguments)
    {
        frontend.SendFailure(command,
                             "Method " + std::to_string(number) + " needs " +
                                 std::to_string(method->arguments) + " arguments, got " +
                                 std::to_string(request.args_size()),
                             -1);
        return;
    }
    Call call{RpcMakeReply(command, typeId_), number};
    std::string refusal;
    try
    {
        switch (method->kind)
        {
        case Kind::Add:
            refusal = AddUserCommand(call);
            break;
        case Kind::Execute:
        case Kind::HelpTag:
        case Kind::IsEnabled:
            // The kind travels as an int, and only Execute, HelpTag and IsEnabled reach this
            // handler. commandClass is kArmAnyClass for methods 2, 4 and 5, and a class index for
            // 9, 10 and 22 onward.
            refusal = UseUserCommand(call, method->commandClass, static_cast<int>(method->kind));
            break;
        case Kind::Find:
            refusal = FindUserCommand(call);
            break;
        case Kind::DeleteAll:
            refusal = DeleteAllUserCommands(call);
            break;
        case Kind::Delete:
            refusal = DeleteUserCommand(call, method->commandClass);
            break;
        case Kind::Create:
            refusal = CreateUserCommand(call, method->commandClass);
            break;
        case Kind::SwoLoad:
        case Kind::SwoApply:
            refusal = SwoConfigExchange(call, method->kind == Kind::SwoApply);
            break;
        case Kind::ToolBar:
            refusal = ToolBarCall(call, number);
            break;
        }
    }
    catch (const std::exception& failure)
    {
        // An exception from a handler or from the driver becomes a failure reason, so the request
        // still gets its one answer.
        refusal = std::string("Method ") + std::to_string(number) + " failed: " + failure.what();
    }
    if (!refusal.empty())
        frontend.SendFailure(command, refusal, -1);
    else
        frontend.SendCommand(call.reply);
}

int64_t ArmDriverService::EnterLocked(HandleEntry entry)
{
    // Handles start at 1 and only grow. So 0 is never a live handle, and a handle is not reused
    // after its entry is erased.
    const int64_t handle = nextHandle_++;
    handles_.emplace(handle, std::move(entry));
    return handle;
}

std::string ArmDriverService::FindLocked(int64_t handle, HandleEntry*& entry)
{
    const auto found = handles_.find(handle);
    if (found == handles_.end())
        return ArmUnknownHandle(handle);
    // A registered command the registry no longer holds (deleted with all others, or at the
    // session's end) is gone: its handle is stale.
    if (found->second.Registered() && !TdIsUserCommandRegistered(found->second.command))
    {
        handles_.erase(found);
        return ArmUnknownHandle(handle);
    }
    entry = &found->second;
    return {};
}

std::string ArmDriverService::Use(int64_t handle, std::unique_ptr<HandleUse>& use)
{
    std::lock_guard<std::mutex> lock(mutex_);
    HandleEntry* entry = nullptr;
    if (std::string refusal = FindLocked(handle, entry); !refusal.empty())
        return refusal;
    // Raised under the same lock that the deletes check, so a delete that runs during this call
    // sees the use.
    ++entry->uses;
    use = std::make_unique<HandleUse>(*this, *entry);
    return {};
}

std::string ArmDriverService::UseUserCommand(Call& call, int commandClass, int action)
{
    const int64_t handle = RpcReadHandle(call.Arg(0));
    std::unique_ptr<HandleUse> use;
    if (std::string refusal = Use(handle, use); !refusal.empty())
        return refusal;
    TdUserCommand* command = use->Command();
    if (!command)
        return "Handle " + std::to_string(handle) + " names no user command";
    // Per-class methods refuse a command of another class rather than run it.
    if (commandClass != kArmAnyClass && !kArmCommandClasses[commandClass].is(*command))
        return "Handle " + std::to_string(handle) + " names a user command of another class";
    // The call runs without the table's lock: running a command opens a dialog, which may wait
    // for the front end, which may call the service meanwhile.
    switch (static_cast<Kind>(action))
    {
    case Kind::Execute:
        command->Execute();
        break;
    case Kind::HelpTag:
        call.Result().set_string_value(command->GetHelpTag());
        break;
    // Only IsEnabled is left, answered as a bool.
    default:
        call.Result().set_bool_value(command->IsEnabled());
        break;
    }
    return {};
}

std::string ArmDriverService::AddUserCommand(Call& call)
{
    const int64_t handle = RpcReadHandle(call.Arg(0));
    // Both arguments are read before the lock is taken.
    const std::string helpTag = call.Arg(1).string_value();
    std::lock_guard<std::mutex> lock(mutex_);
    HandleEntry* found = nullptr;
    if (std::string refusal = FindLocked(handle, found); !refusal.empty())
        return refusal;
    HandleEntry& entry = *found;
    if (!entry.command)
        return "Handle " + std::to_string(handle) + " names no user command";
    // Registered twice, the registry would hold one command twice and free it twice.
    if (entry.Registered())
        return "The user command of handle " + std::to_string(handle) + " is registered already";
    // After the move, owned is empty while command still points at the object. The entry therefore
    // counts as registered, and a second Add is refused.
    TdAddUserCommand(std::move(entry.owned), helpTag);
    // Writes the same handle and the registered command's help tag back into the arguments for the
    // front end.
    RpcWriteHandle(call.Arg(0), handle);
    call.Arg(1).set_string_value(entry.command->GetHelpTag());
    return {};
}

std::string ArmDriverService::FindUserCommand(Call& call)
{
    const std::string name = call.Arg(0).string_value();
    int64_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A name the registry does not know leaves handle 0 in the result.
        if (TdUserCommand* command = TdFindUserCommand(name))
        {
            // A command already entered keeps its handle, so repeated finds of one command don't
            // grow the table.
            for (const auto& [known, entry] : handles_)
                if (entry.Registered() && entry.command == command)
                    handle = known;
            if (!handle)
                handle = EnterLocked(HandleEntry{nullptr, command, 0, 0});
        }
    }
    RpcWriteHandle(call.Result(), handle);
    call.Result().set_bool_value(false);
    call.Arg(0).set_string_value(name);
    return {};
}

std::string ArmDriverService::DeleteAllUserCommands(Call&)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The whole delete is refused if any registered command is in a call. Owned, unregistered
    // commands and tool bars stay in the table.
    for (const auto& [handle, entry] : handles_)
        if (entry.Registered() && entry.uses)
            return "The user command of handle " + std::to_string(handle) + " is in use";
    TdDeleteAllUserCommands();
    std::erase_if(handles_, [](const auto& item) { return item.second.Registered(); });
    return {};
}

std::string ArmDriverService::DeleteUserCommand(Call& call, int commandClass)
{
    const int64_t handle = RpcReadHandle(call.Arg(0));
    // Handle 0, which is never handed out, deletes nothing and succeeds.
    if (handle == 0)
        return {};
    std::unique_ptr<TdUserCommand> doomed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        HandleEntry* found = nullptr;
        if (std::string refusal = FindLocked(handle, found); !refusal.empty())
            return refusal;
        HandleEntry& entry = *found;
        if (!entry.command)
        {
            // The generic delete, method 7, refuses a tool-bar handle; the per-class deletes pass
            // over it.
            if (commandClass == kArmAnyClass)
                return "Handle " + std::to_string(handle) + " names no user command";
            return {};
        }
        // The per-class deletes leave an object of another class alone.
        if (commandClass != kArmAnyClass && !kArmCommandClasses[commandClass].is(*entry.command))
            return {};
        if (entry.uses)
            return "The user command of handle " + std::to_string(handle) + " is in use";
        // A registered command leaves the registry before it goes, so the registry never keeps it.
        doomed = entry.owned ? std::move(entry.owned) : TdRemoveUserCommand(entry.command);
        handles_.erase(handle);
    }
    return {};
}

std::string ArmDriverService::CreateUserCommand(Call& call, int commandClass)
{
    // Made without the lock, since only entering it into the table needs the lock. The table owns
    // the new command until Add registers it or a delete frees it.
    std::unique_ptr<TdUserCommand> made = kArmCommandClasses[commandClass].make();
    TdUserCommand* command = made.get();
    int64_t handle = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handle = EnterLocked(HandleEntry{std::move(made), command, 0, 0});
    }
    RpcWriteHandle(call.Result(), handle);
    return {};
}

std::string ArmDriverService::ToolBarCall(Call& call, int32_t method)
{
    namespace ToolBar = GenericTraceToolBarCall;
    // The method number is itself the tool-bar call passed on to CallGenericTraceToolBar. kCreate
    // takes no handle argument, and the entry keeps the number that the creation answered.
    if (method == ToolBar::kCreate)
    {
        const GenericTraceToolBarReply made = CallGenericTraceToolBar(ToolBar::kCreate, 0, 0);
        int64_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handle = EnterLocked(HandleEntry{nullptr, nullptr, static_cast<uint32_t>(made.number), 0});
        }
        RpcWriteHandle(call.Result(), handle);
        return {};
    }
    const int64_t handle = RpcReadHandle(call.Arg(0));
    if (method == ToolBar::kDestroy)
    {
        // Handle 0 destroys nothing and succeeds, as with command deletes.
        if (handle == 0)
            return {};
        std::lock_guard<std::mutex> lock(mutex_);
        HandleEntry* entry = nullptr;
        if (std::string refusal = FindLocked(handle, entry); !refusal.empty())
            return refusal;
        if (!entry->toolBar)
            return "Handle " + std::to_string(handle) + " names no tool bar";
        if (entry->uses)
            return "The tool bar of handle " + std::to_string(handle) + " is in use";
        CallGenericTraceToolBar(ToolBar::kDestroy, entry->toolBar, 0);
        handles_.erase(handle);
        return {};
    }
    std::unique_ptr<HandleUse> use;
    if (std::string refusal = Use(handle, use); !refusal.empty())
        return refusal;
    if (!use->ToolBar())
        return "Handle " + std::to_string(handle) + " names no tool bar";
    // Every call but kGetButtonCount takes a button index from Arg(1), and that index is written
    // back unchanged.
    const bool indexed = method != ToolBar::kGetButtonCount;
    const int32_t index = indexed ? call.Arg(1).int_value() : 0;
    const GenericTraceToolBarReply answer = CallGenericTraceToolBar(method, use->ToolBar(), index);
    // A tool bar that the tool bars' own table no longer answers for is reported as an unknown
    // handle.
    if (!answer.ok)
        return ArmUnknownHandle(handle);
    switch (method)
    {
    case ToolBar::kIsButtonEnabled:
    case ToolBar::kIsButtonOn:
        call.Result().set_bool_value(answer.number != 0);
        break;
    case ToolBar::kGetButtonTooltip:
    case ToolBar::kGetButtonName:
        call.Result().set_string_value(answer.text);
        break;
    case ToolBar::kGetButtonCount:
        call.Result().set_int_value(static_cast<int32_t>(answer.number));
        break;
    // Other calls answer nothing in Result.
    default:
        break;
    }
    if (indexed)
        call.Arg(1).set_int_value(index);
    return {};
}

std::string ArmDriverService::SwoConfigExchange(Call& call, bool apply)
{
    // A list of the wrong length is said on standard output and read as the default record, which
    // the exchange then works on.
    DlgDataSwoConfig record = DlgWireRead<DlgDataSwoConfig>(call.Arg(0), std::cout);
    if (apply)
        ApplySwoConfigDlgData(record);
    else
        LoadSwoConfigDlgData(record);
    DlgWireWrite(record, call.Arg(0));
    return {};
}

// Serialises the record and sends it with the given handle and blocking flag. When the front end
// answers with a record or text, that replaces the caller's, and the bool is RpcSendRecord's
// result.
template <class Record>
bool ArmDriverService::SendRecord(uint64_t handle, Record& record, std::string& text, bool blocking)
{
    veskRPC::Value list;
    DlgWireWrite(record, list);
    const RpcSendAnswer answer = RpcSendRecord(frontend_, typeId_, DlgWireTypeName<Record>(), text, blocking,
                                               static_cast<int64_t>(handle), list, std::cout);
    if (answer.record)
        record = DlgWireRead<Record>(*answer.record, std::cout);
    if (answer.text)
        text = *answer.text;
    return answer.result;
}

// Each expansion defines one SendDlgData overload that forwards to SendRecord, one for each of the
// six record types.
#define ARM_SEND_DLG_DATA(Record)                                                                            \
    bool ArmDriverService::SendDlgData(uint64_t handle, Record& record, std::string& text, bool blocking)    \
    {                                                                                                        \
        return SendRecord(handle, record, text, blocking);                                                   \
    }
ARM_SEND_DLG_DATA(DlgDataSwoTraceWinSettings)
ARM_SEND_DLG_DATA(DlgDataEtmTraceSettings)
ARM_SEND_DLG_DATA(DlgDataVectorCatch)
ARM_SEND_DLG_DATA(DlgDataTraceSave)
ARM_SEND_DLG_DATA(DlgDataWatchpoints)
ARM_SEND_DLG_DATA(DlgDataSwoConfig)
#undef ARM_SEND_DLG_DATA
