// The driver's remote-call service as a front end calls it over a loopback connection: method
// dispatch, replies and failures, handles as table keys, the user-command registry kept whole,
// the generic tool bar, and dialog records sent to the front end.
#include "frontend/ArmDriverService.h"
#include "../common/ZelOwnProcess.h"
#include "LoopbackPair.h"
#include "RpcTestValues.h"
#include "driver/DlgDataRecords.h"
#include "driver/TdUserCommand.h"
#include "frontend/ArmDriverServiceProvider.h"
#include "frontend/DlgDataWire.h"
#include "frontend/TdDialogExchanges.h"
#include "frontend/ZulRpcConventions.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksLoopbackListener.h"
#include "veskservices/VksTraceLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace RpcTestValues;

namespace
{

// Only a hang reaches it: it bounds the test's waits and is the reply limit of its calls, which a
// case under the thread sanitizer on a machine whose cores are all busy answers in seconds.
constexpr auto kServiceLimit = 5min;
constexpr const char* kFrontEndId = "com.zel.test.frontend";

// The front end's side of the service's "send" requests: each is kept and answered by the test.
class RecordSink : public VksFrontendServiceListener
{
public:
    using Answer = std::function<zul::DebugCommand(const zul::DebugCommand&)>;
    RecordSink() : VksFrontendServiceListener(ArmDriverService::kServiceId) {}

    void OnCommand(VksFrontendService& frontend, const zul::DebugCommand& command) override
    {
        zul::DebugCommand reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(command);
            reply = answer(command);
        }
        reply.set_message_type(zul::DebugCommand::REPLY);
        reply.set_reply_to(command.id());
        frontend.SendCommand(reply);
    }

    std::mutex mutex;
    Answer answer = [](const zul::DebugCommand&) { return zul::DebugCommand(); };
    std::vector<zul::DebugCommand> received;
};

// A session behind a front end: the host's connection registered as the host's front-end
// service, the driver's service listening on it, and the front end's end of the connection.
class RemoteService : public LoopbackPair
{
protected:
    void SetUp() override
    {
        LoopbackPair::SetUp();
        if (HasFatalFailure())
            return;
        frontEnd->SetReplyLimit(std::chrono::duration_cast<std::chrono::milliseconds>(kServiceLimit));
        ASSERT_TRUE(VksRegisterService(host.get()));
        service = std::make_unique<ArmDriverService>();
        frontEnd->AddServiceCommandListener(&sink);
    }

    void TearDown() override
    {
        frontEnd->RemoveServiceCommandListener(&sink);
        service.reset();
        VksUnregisterService(host.get());
        TdDeleteAllUserCommands();
    }

    // Calls a method with the given arguments; true for a reply (in `reply`), false for a failure.
    bool Call(int32_t method, std::vector<veskRPC::Value> args, zul::DebugCommand& reply,
              const veskRPC::Value* returnValue = nullptr)
    {
        zul::DebugCommand request;
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(request);
        body.mutable_method_id()->set_int_value(method);
        for (veskRPC::Value& arg : args)
            *body.add_args() = arg;
        if (returnValue)
            *body.mutable_return_value() = *returnValue;
        lastRequest.Clear();
        const bool ok =
            frontEnd->SendCommandAndWait(ArmDriverService::kServiceId, kFrontEndId, request, reply);
        lastRequest = request;
        return ok;
    }

    veskRPC::Value Returned(int32_t method, std::vector<veskRPC::Value> args = {})
    {
        zul::DebugCommand reply;
        EXPECT_TRUE(Call(method, std::move(args), reply))
            << "method " << method << ": " << reply.failure_reason();
        return RpcCallBody(reply).return_value();
    }

    std::string Refusal(int32_t method, std::vector<veskRPC::Value> args = {})
    {
        zul::DebugCommand reply;
        EXPECT_FALSE(Call(method, std::move(args), reply)) << "method " << method << " was answered";
        EXPECT_EQ(reply.kernel_result_code(), -1);
        return reply.failure_reason();
    }

    std::unique_ptr<ArmDriverService> service;
    RecordSink sink;
    zul::DebugCommand lastRequest;
};

} // namespace

TEST_F(RemoteService, MethodsOutsideTheTableGetOneFailureNamingTheMethodId)
{
    struct Case
    {
        bool withBody;
        int32_t method;
        const char* reason;
    };
    const Case cases[] = {
        {true, 42, "Unknown method id: int_value: 42"},
        {true, 0, "Unknown method id: int_value: 0"},
        {true, -1, "Unknown method id: int_value: -1"},
        // A command without a call body reads as an empty one: nothing after the colon.
        {false, 0, "Unknown method id: "},
    };
    for (const Case& c : cases)
    {
        zul::DebugCommand request;
        if (c.withBody)
            RpcMutableCallBody(request).mutable_method_id()->set_int_value(c.method);
        zul::DebugCommand reply;
        EXPECT_FALSE(frontEnd->SendCommandAndWait(ArmDriverService::kServiceId, kFrontEndId, request, reply));
        EXPECT_TRUE(reply.failed());
        EXPECT_EQ(reply.failure_reason(), c.reason);
        EXPECT_EQ(reply.kernel_result_code(), -1);
    }
    // The service is unaffected.
    EXPECT_NE(Returned(13).int64_value(), 0);
}

TEST_F(RemoteService, ARepliedCallRepeatsItsBodyWithTheResultAndWriteBacks)
{
    zul::DebugCommand reply;
    ASSERT_TRUE(Call(13, {}, reply));
    EXPECT_EQ(reply.message_type(), zul::DebugCommand::REPLY);
    // The connection hands a reply only to the sender whose request id it names.
    EXPECT_GT(reply.reply_to(), 0);
    EXPECT_EQ(reply.sender_id(), ArmDriverService::kServiceId);
    EXPECT_EQ(reply.receiver_id(), ArmDriverService::kServiceId);
    EXPECT_FALSE(reply.has_failed());
    EXPECT_FALSE(reply.has_failure_reason());
    EXPECT_FALSE(reply.has_kernel_result_code());
    const veskRPC::RPCInvokeMethod& body = RpcCallBody(reply);
    EXPECT_EQ(body.method_id().int_value(), 13);
    const int64_t handle = body.return_value().int64_value();
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(body.return_value().bool_value()) << "a fresh return value given a handle";

    // 10 on it: the new command's enabled state; the return value given by the caller is kept
    // where the handler does not write.
    veskRPC::Value preset = Text("kept");
    ASSERT_TRUE(Call(10, {Handle(handle)}, reply, &preset));
    EXPECT_EQ(RpcCallBody(reply).return_value().string_value(), "kept");
    EXPECT_EQ(RpcCallBody(reply).return_value().bool_value(), TdUserCmdSwoConfig().IsEnabled());
    EXPECT_EQ(RpcCallBody(reply).args(0).int64_value(), handle);

    // The tool bar echoes the index it was given and changes nothing else.
    const int64_t bar = Returned(21).int64_value();
    EXPECT_EQ(Returned(19, {Handle(bar)}).int_value(), 1);
    EXPECT_EQ(Returned(18, {Handle(bar), Int(7)}).string_value(), "ETM");
    ASSERT_TRUE(Call(15, {Handle(bar), Int(3)}, reply, &preset));
    EXPECT_EQ(RpcShortText(RpcCallBody(reply)), RpcShortText(RpcCallBody(lastRequest)));
    EXPECT_FALSE(Returned(16, {Handle(bar), Int(0)}).bool_value()) << "no full trace in this session";
    EXPECT_EQ(Returned(17, {Handle(bar), Int(0)}).string_value(), "");
    Returned(20, {Handle(bar)});
    EXPECT_EQ(Refusal(19, {Handle(bar)}), "Unknown handle " + std::to_string(bar));
}

TEST_F(RemoteService, PerClassMethodsTouchOnlyObjectsOfTheirClass)
{
    const int64_t swoConfig = Returned(13).int64_value();
    const int64_t windowSettings = Returned(25).int64_value();
    ASSERT_NE(swoConfig, windowSettings);

    // 12 (delete a SWO configuration command) on a window-settings command deletes nothing.
    Returned(12, {Handle(windowSettings)});
    EXPECT_EQ(Returned(23, {Handle(windowSettings)}).bool_value(),
              TdUserCmdSwoTraceWinSettings().IsEnabled());
    EXPECT_EQ(Refusal(10, {Handle(windowSettings)}),
              "Handle " + std::to_string(windowSettings) + " names a user command of another class");

    Returned(12, {Handle(swoConfig)});
    EXPECT_EQ(Refusal(10, {Handle(swoConfig)}), "Unknown handle " + std::to_string(swoConfig));
    // Handle 0 deletes nothing and is answered.
    Returned(12, {Handle(0)});
    Returned(7, {Handle(0)});
    Returned(20, {Handle(0)});
}

TEST_F(RemoteService, HandlesAreTableKeysAndBadOnesAreRefused)
{
    const int64_t command = Returned(29).int64_value();
    const int64_t bar = Returned(21).int64_value();
    struct Case
    {
        int32_t method;
        std::vector<veskRPC::Value> args;
        std::string reason;
    };
    const Case cases[] = {
        {27, {Handle(987654321)}, "Unknown handle 987654321"},
        {2, {Handle(0)}, "Unknown handle 0"},
        {5, {Handle(-command)}, "Unknown handle " + std::to_string(-command)},
        {5, {Handle(bar)}, "Handle " + std::to_string(bar) + " names no user command"},
        {19, {Handle(command)}, "Handle " + std::to_string(command) + " names no tool bar"},
        {20, {Handle(command)}, "Handle " + std::to_string(command) + " names no tool bar"},
        {7, {Handle(bar)}, "Handle " + std::to_string(bar) + " names no user command"},
        {10, {}, "Method 10 needs 1 arguments, got 0"},
        {1, {Handle(command)}, "Method 1 needs 2 arguments, got 1"},
        {14, {Handle(bar)}, "Method 14 needs 2 arguments, got 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(c.method, c.args), c.reason) << "method " << c.method;
    // Nothing above changed either object.
    EXPECT_EQ(Returned(4, {Handle(command)}).string_value(), "");
    EXPECT_EQ(Returned(19, {Handle(bar)}).int_value(), 1);
}

TEST_F(RemoteService, TheRegistryNeverKeepsADeletedCommandNorHoldsOneTwice)
{
    // Unregistered names answer no handle and leave the argument as it was.
    zul::DebugCommand reply;
    ASSERT_TRUE(Call(3, {Text("OpenDlgEtmTraceSave")}, reply));
    EXPECT_EQ(RpcShortText(RpcCallBody(reply).return_value()), "bool_value: false int64_value: 0");
    EXPECT_EQ(RpcCallBody(reply).args(0).string_value(), "OpenDlgEtmTraceSave");

    const int64_t made = Returned(29).int64_value();
    ASSERT_TRUE(Call(1, {Handle(made), Text("HelpTag_Jlink_Dlg_TraceSave")}, reply));
    EXPECT_EQ(RpcShortText(RpcCallBody(reply).args(0)),
              "bool_value: false int64_value: " + std::to_string(made));
    EXPECT_EQ(RpcCallBody(reply).args(1).string_value(), "HelpTag_Jlink_Dlg_TraceSave");
    TdUserCommand* registered = TdFindUserCommand("OpenDlgEtmTraceSave");
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(registered->GetHelpTag(), "HelpTag_Jlink_Dlg_TraceSave");
    EXPECT_EQ(Returned(4, {Handle(made)}).string_value(), "HelpTag_Jlink_Dlg_TraceSave");

    // Found by name: the same handle, its flag false.
    EXPECT_EQ(RpcShortText(Returned(3, {Text("OpenDlgEtmTraceSave")})),
              "bool_value: false int64_value: " + std::to_string(made));

    EXPECT_EQ(Refusal(1, {Handle(made), Text("again")}),
              "The user command of handle " + std::to_string(made) + " is registered already");
    EXPECT_EQ(TdFindUserCommand("OpenDlgEtmTraceSave")->GetHelpTag(), "HelpTag_Jlink_Dlg_TraceSave");

    // Deleting a registered command takes it out of the registry.
    Returned(28, {Handle(made)});
    EXPECT_EQ(TdFindUserCommand("OpenDlgEtmTraceSave"), nullptr);
    EXPECT_EQ(Refusal(27, {Handle(made)}), "Unknown handle " + std::to_string(made));

    // Deleting all of them leaves every handle of a registered command stale.
    const int64_t second = Returned(41).int64_value();
    Returned(1, {Handle(second), Text("HelpTag_Jlink_Dlg_TraceSave")});
    const int64_t unregistered = Returned(37).int64_value();
    Returned(6);
    EXPECT_EQ(TdFindUserCommand("OpenDlgSwoTraceSave"), nullptr);
    EXPECT_EQ(Refusal(39, {Handle(second)}), "Unknown handle " + std::to_string(second));
    EXPECT_EQ(Returned(35, {Handle(unregistered)}).bool_value(), TdUserCmdOpenDlgVectorCatch().IsEnabled())
        << "a command the front end never registered is not the registry's to delete";

    // A registered command the registry dropped on its own (the session's end) is stale too.
    const int64_t third = Returned(33).int64_value();
    Returned(1, {Handle(third), Text("HelpTag_Jlink_Dlg_TraceSetup")});
    TdDeleteAllUserCommands();
    EXPECT_EQ(Refusal(7, {Handle(third)}), "Unknown handle " + std::to_string(third));
}

// A command the front end makes has no help tag until it is registered; the tag it is registered
// under is its own, and the session's command of its class keeps its tag and stays the one its name
// finds.
TEST_F(RemoteService, ARegisteredCommandHasTheHelpTagItWasRegisteredUnder)
{
    TdRegisterDriverUserCommands();
    const int64_t session = Returned(3, {Text("OpenDlgSwoConfig")}).int64_value();
    ASSERT_NE(session, 0);
    const int64_t made = Returned(13).int64_value();
    EXPECT_EQ(Returned(4, {Handle(made)}).string_value(), "");
    Returned(1, {Handle(made), Text("HelpTag_FrontEnd_SwoSetup")});
    EXPECT_EQ(Returned(4, {Handle(made)}).string_value(), "HelpTag_FrontEnd_SwoSetup");
    EXPECT_EQ(Returned(4, {Handle(session)}).string_value(), "HelpTag_Jlink_Dlg_SWOhwSetup");
    EXPECT_EQ(Returned(3, {Text("OpenDlgSwoConfig")}).int64_value(), session);
}

// Arguments past those a method reads are ignored: the call is answered as without them, and they
// come back as they were sent.
TEST_F(RemoteService, ArgumentsPastThoseAMethodReadsAreIgnored)
{
    const int64_t made = Returned(29).int64_value();
    const int64_t bar = Returned(21).int64_value();
    struct Case
    {
        int32_t method;
        std::vector<veskRPC::Value> args;
        std::string answer; // the return value's single-line text
    };
    const Case cases[] = {
        {4, {Handle(made), Text("more"), Text("and more")}, "string_value: \"\""},
        {19, {Handle(bar), Text("more")}, "int_value: 1"},
        {18, {Handle(bar), Int(0), Text("more")}, "string_value: \"ETM\""},
    };
    for (const Case& c : cases)
    {
        zul::DebugCommand reply;
        ASSERT_TRUE(Call(c.method, c.args, reply)) << "method " << c.method << ": " << reply.failure_reason();
        const veskRPC::RPCInvokeMethod& body = RpcCallBody(reply);
        EXPECT_EQ(RpcShortText(body.return_value()), c.answer) << "method " << c.method;
        ASSERT_EQ(body.args_size(), static_cast<int>(c.args.size())) << "method " << c.method;
        EXPECT_EQ(RpcShortText(body.args(body.args_size() - 1)), RpcShortText(c.args.back()))
            << "method " << c.method;
    }
}

TEST_F(RemoteService, ARecordSentBlockingTakesBackWhatTheFrontEndAnswers)
{
    sink.answer = [](const zul::DebugCommand&)
    {
        zul::DebugCommand reply;
        veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(reply);
        body.add_args()->add_values()->set_int_value(0x11);
        body.mutable_return_value()->set_string_value("true");
        return reply;
    };
    DlgDataVectorCatch record{0x80000000u};
    std::string text = "com.zel.ide.debugger.driver.arm.ui.vectorCatchCortexM.open";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(service->SendDlgData(0, record, text, true));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(record.mask, 0x11u);
    EXPECT_EQ(text, "true");

    ASSERT_EQ(sink.received.size(), 1u);
    const zul::DebugCommand& sent = sink.received[0];
    EXPECT_EQ(sent.sender_id(), ArmDriverService::kServiceId);
    EXPECT_EQ(sent.receiver_id(), ArmDriverService::kServiceId);
    EXPECT_FALSE(sent.has_message_type());
    const veskRPC::RPCInvokeMethod& body = RpcCallBody(sent);
    EXPECT_FALSE(body.has_method_id());
    EXPECT_FALSE(body.has_return_value());
    const std::string expectedBody =
        "args { string_value: \"send\" } args { string_value: \"DlgDataVectorCatch\" } "
        "args { string_value: \"com.zel.ide.debugger.driver.arm.ui.vectorCatchCortexM.open\" } "
        "args { bool_value: true } args { bool_value: false int64_value: 0 } "
        "args { values { int_value: -2147483648 } }";
    EXPECT_EQ(RpcShortText(body), expectedBody);
    EXPECT_EQ(printed,
              "Sending blocking message " + expectedBody +
                  "\nBlocking message returned: return_value { string_value: \"true\" } args { values { "
                  "int_value: 17 } }\n");

    // Two values for a one-value record: the count message, and the default record.
    sink.answer = [](const zul::DebugCommand&)
    {
        zul::DebugCommand reply;
        veskRPC::Value* list = RpcMutableCallBody(reply).add_args();
        list->add_values()->set_int_value(1);
        list->add_values()->set_int_value(2);
        return reply;
    };
    testing::internal::CaptureStdout();
    EXPECT_TRUE(service->SendDlgData(0, record, text, true));
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Expected 1 fields in incoming RPC data for DlgDataVectorCatch, got 2. Ignoring incoming "
                  "RPC data.\n"),
              std::string::npos);
    EXPECT_EQ(record.mask, 0u);
    EXPECT_EQ(text, "true") << "no return value: the text stays";
}

TEST_F(RemoteService, ARecordLeftUnansweredOrSentWithoutWaitingStaysAsItWas)
{
    DlgDataSwoTraceWinSettings record;
    record.miscCpi = true;
    std::string text = "mine";

    // A reply with neither arguments nor a return value.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(service->SendDlgData(0, record, text, true));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Blocking message returned: \n"),
              std::string::npos);
    EXPECT_TRUE(record.miscCpi);
    EXPECT_EQ(text, "mine");

    // A failure answer: false, nothing taken over.
    frontEnd->RemoveServiceCommandListener(&sink);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(service->SendDlgData(5, record, text, true));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(record.miscCpi);
    EXPECT_EQ(text, "mine");
    frontEnd->AddServiceCommandListener(&sink);

    testing::internal::CaptureStdout();
    EXPECT_TRUE(service->SendDlgData(0, record, text, false));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        printed.rfind(
            "Sending non-blocking message args { string_value: \"send\" } args { string_value: "
            "\"DlgDataSwoTraceWinSettings\" } args { string_value: \"mine\" } args { bool_value: false }",
            0),
        0u)
        << printed;
    EXPECT_TRUE(record.miscCpi);
    EXPECT_EQ(text, "mine");
}

TEST(ArmDriverServiceProvider, EveryCallTellsTheHostAndTheFirstCollectionMakesTheService)
{
    ZEL_IN_OWN_PROCESS();
    KernelSim sim;
    ASSERT_EQ(BindKernel(sim.Table()), DkOk);
    ArmDriverServiceProvider& first = ArmDriverServiceProvider::Instance();
    EXPECT_EQ(&ArmDriverServiceProvider::Instance(), &first);
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{31, 31}));

    EXPECT_EQ(CollectDriverServicesForHost(), 1u);
    EXPECT_EQ(CollectDriverServicesForHost(), 0u) << "one service, entered once";
    ArmDriverService* found = nullptr;
    for (DkService* service : VksRegisteredServices())
        if (std::string(service->GetServiceTypeId()) == ArmDriverService::kServiceId)
            found = dynamic_cast<ArmDriverService*>(service);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->GetProviderId(), "com.zel.ide.debugger.driver.arm");
    const std::vector<std::string> lines = VksTraceLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "Service ArmDriverService created.");
    EXPECT_EQ(lines.back(), "Created service: ArmDriverService");
}

TEST(RpcHandles, TheFlagSaysAHandleWasGivenWhereNoneWasBefore)
{
    struct Case
    {
        int64_t before; // the value's handle before, 0 for a fresh value
        int64_t written;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "bool_value: false int64_value: 0"}, {0, 7, "bool_value: true int64_value: 7"},
        {7, 7, "bool_value: false int64_value: 7"}, {7, 9, "bool_value: false int64_value: 9"},
        {7, 0, "bool_value: false int64_value: 0"},
    };
    for (const Case& c : cases)
    {
        veskRPC::Value value;
        if (c.before)
            value.set_int64_value(c.before);
        RpcWriteHandle(value, c.written);
        EXPECT_EQ(RpcShortText(value), c.text) << c.before << " then " << c.written;
        EXPECT_EQ(RpcReadHandle(value), c.written);
    }
}

TEST_F(RemoteService, TheSwoConfigurationIsLoadedAndAppliedThroughItsValueList)
{
    DlgDataSwoConfig expected;
    LoadSwoConfigDlgData(expected);

    // A list of the wrong length: the count message, then the loaded record in its place.
    testing::internal::CaptureStdout();
    zul::DebugCommand reply;
    ASSERT_TRUE(Call(8, {Text("not a record")}, reply));
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "Expected 25 fields in incoming RPC data for DlgDataSwoConfig, got 0. Ignoring incoming RPC data.\n");
    std::ostringstream out;
    const DlgDataSwoConfig loaded = DlgWireRead<DlgDataSwoConfig>(RpcCallBody(reply).args(0), out);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(loaded, expected);

    // A record not accepted changes nothing; the reply carries it back as it was.
    DlgDataSwoConfig changed = loaded;
    changed.overrideDefaultClocks = !loaded.overrideDefaultClocks;
    changed.clockWanted = loaded.clockWanted + 1000;
    veskRPC::Value list;
    DlgWireWrite(changed, list);
    ASSERT_TRUE(Call(11, {list}, reply));
    EXPECT_EQ(DlgWireRead<DlgDataSwoConfig>(RpcCallBody(reply).args(0), out), changed);
    DlgDataSwoConfig after;
    LoadSwoConfigDlgData(after);
    EXPECT_EQ(after, expected);
}
