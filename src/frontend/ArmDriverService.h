#pragma once
// The driver's remote-call service behind a front end apart from the host: the front end creates,
// runs, queries and deletes the driver's user commands and generic trace tool bars through 41
// numbered methods, and the driver's remote dialogs send their records to the front end through
// it.
//
// Objects travel as handles that are keys of the service's own table, never addresses: a handle
// the service did not hand out, or whose object is gone, is refused with a failure, as is a call
// that lacks an argument. A command the front end made belongs to the table until the front end
// registers it (then to the registry) or deletes it; deleting a registered command takes it out
// of the registry first.
#include "abi/DkService.h"
#include "frontend/TdDialogInterface.h"
#include "frontend/ZulRpcConventions.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace zul
{
class DebugCommand;
}
namespace veskRPC
{
class RPCInvokeMethod;
class Value;
} // namespace veskRPC

class ArmDriverService;
class TdUserCommand;
class VksFrontendService;

// Receives the front end's commands for the service and passes them on.
class ArmDriverServiceFrontendListener : public RpcServiceListener<ArmDriverService>
{
public:
    using RpcServiceListener::RpcServiceListener;
};

class ArmDriverService : public DkService, public TdDlgDataSender
{
public:
    static constexpr const char* kServiceId = "com.zel.ide.debugger.driver.arm";

    ArmDriverService();
    ~ArmDriverService() override;
    ArmDriverService(const ArmDriverService&) = delete;
    ArmDriverService& operator=(const ArmDriverService&) = delete;

    const char* GetServiceTypeId() const override { return typeId_.c_str(); }
    const char* GetProviderId() const override { return providerId_.c_str(); }

    // Runs one remote call and answers it with one reply or one failure through `frontend`.
    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command);

    // Sends a dialog record to the front end; blocking, the record and `text` become what the
    // front end sent back and the answer is whether a reply came. The trace lines go to standard
    // output. The remote dialogs send with handle 0, blocking, the dialog's command id as text.
    bool SendDlgData(uint64_t handle, DlgDataSwoTraceWinSettings& record, std::string& text,
                     bool blocking) override;
    bool SendDlgData(uint64_t handle, DlgDataEtmTraceSettings& record, std::string& text,
                     bool blocking) override;
    bool SendDlgData(uint64_t handle, DlgDataVectorCatch& record, std::string& text, bool blocking) override;
    bool SendDlgData(uint64_t handle, DlgDataTraceSave& record, std::string& text, bool blocking) override;
    bool SendDlgData(uint64_t handle, DlgDataSwoConfig& record, std::string& text, bool blocking) override;
    // No remote dialog edits watchpoints; the send is there for a front end that shows them.
    bool SendDlgData(uint64_t handle, DlgDataWatchpoints& record, std::string& text, bool blocking);

private:
    template <class Record>
    bool SendRecord(uint64_t handle, Record& record, std::string& text, bool blocking);

    struct HandleEntry;
    class HandleUse;
    struct Call;

    // Handlers; each answers the reply's failure reason, empty when it replies.
    std::string AddUserCommand(Call& call);
    std::string FindUserCommand(Call& call);
    std::string DeleteAllUserCommands(Call& call);
    std::string DeleteUserCommand(Call& call, int classIndex);
    std::string CreateUserCommand(Call& call, int classIndex);
    std::string UseUserCommand(Call& call, int classIndex, int action);
    std::string ToolBarCall(Call& call, int32_t method);
    std::string SwoConfigExchange(Call& call, bool apply);

    // The live entry of a handle, under the lock; the failure reason when there is none.
    std::string FindLocked(int64_t handle, HandleEntry*& entry);
    // The entry of a handle, held in use; failure reason when the handle names nothing usable.
    std::string Use(int64_t handle, std::unique_ptr<HandleUse>& use);
    int64_t EnterLocked(HandleEntry entry);

    std::string typeId_;
    std::string providerId_;
    std::unique_ptr<ArmDriverServiceFrontendListener> listener_;
    VksFrontendService* frontend_ = nullptr;

    std::mutex mutex_;
    std::map<int64_t, HandleEntry> handles_;
    int64_t nextHandle_ = 1;
};
