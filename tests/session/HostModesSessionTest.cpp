// Each deliverable in each way a host uses it (a command-line run, an automated test run, the
// native IDE, and behind a front end apart from the host), run as a user runs vesk: connect, load,
// break, step, a log, a window and a clean end; what a failure prints in each; the project
// variables an IDE defines; and a front end that leaves its trace tool bars behind.
#include "../common/VeskSessionFixture.h"
#include "FrontendDriverCalls.h"

#include "firmware/ZelFirmwarePaths.h"
#include "frontend/ZulRpcConventions.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksFrontendServiceListener.h"
#include "veskservices/VksHostFrontend.h"
#include "zul/zul.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace
{

constexpr auto kHostModeLimit = 120s; // a whole session under the sanitizers on a busy machine

enum class HostMode
{
    CommandLine,
    Testing,
    Ide,
    FrontEnd
};

const char* ModeName(HostMode mode)
{
    switch (mode)
    {
    case HostMode::CommandLine:
        return "plain";
    case HostMode::Testing:
        return "--testing";
    case HostMode::Ide:
        return "--ide";
    case HostMode::FrontEnd:
        return "--frontend";
    }
    return "?";
}

struct ModeDeliverable
{
    const char* library;
    const char* driverOptions;
};

const ModeDeliverable kModeTalvik{"libtalvik.so", "--cpu Cortex-M4 --drv_interface swd"};
const ModeDeliverable kModeOrbeck{"liborbeck.so",
                                  "--cpu Cortex-M4 --drv_communication USB0 --drv_interface SWD"};

// Calls a method of the driver's service without arguments; the reply, or nothing for a failure.
std::optional<zul::DebugCommand> CallArmService(VksFrontendService& frontEnd, int32_t method)
{
    zul::DebugCommand request;
    RpcMutableCallBody(request).mutable_method_id()->set_int_value(method);
    zul::DebugCommand reply;
    if (!frontEnd.SendCommandAndWait(kDriverService, kVksFrontEndId, request, reply))
        return std::nullopt;
    return reply;
}

// The vesk program run on `deliverable` in `mode` with the script `lines` (one -c each, none
// holding a single quote). Behind a front end this process is the front end: once the session is
// open, `frontEndWork` works with it, and then the front end closes the connection; without work
// it stays until vesk closes it.
VeskProgramRun RunInMode(HostMode mode, const ModeDeliverable& deliverable,
                         const std::vector<std::string>& lines,
                         const std::string& hostOptions = "--board Cortex-M4",
                         const std::function<void(VksFrontendService&)>& frontEndWork = {})
{
    std::string arguments = hostOptions;
    if (mode != HostMode::CommandLine && mode != HostMode::FrontEnd)
        arguments += std::string(" ") + ModeName(mode);
    for (const std::string& line : lines)
        arguments += " -c '" + line + "'";
    arguments += " " + VeskLibraryPath(deliverable.library) + " " + deliverable.driverOptions;
    if (mode != HostMode::FrontEnd)
        return RunVeskProgram(std::string(ZEL_VESK_PROGRAM) + " " + arguments);

    VeskBehindFrontEnd session(arguments, kHostModeLimit);
    if (VksFrontendService* frontEnd = session.FrontEnd())
    {
        FrontendHostNews opening(kHostModeLimit);
        frontEnd->AddServiceCommandListener(&opening);
        if (!frontEndWork)
            EXPECT_TRUE(frontEnd->WaitUntilClosed(kHostModeLimit)) << "vesk never closed the connection";
        else if (opening.WaitForOpening())
            frontEndWork(*frontEnd);
        else
            ADD_FAILURE() << "the session never opened";
        frontEnd->RemoveServiceCommandListener(&opening);
    }
    else
        ADD_FAILURE() << "vesk never connected to the front end";
    return session.Finish();
}

bool Printed(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

void ExpectNoMemoryFault(const VeskProgramRun& run)
{
    EXPECT_FALSE(Printed(run.output, "AddressSanitizer")) << "a memory fault";
    EXPECT_FALSE(Printed(run.output, "runtime error:")) << "undefined behaviour";
}

struct ModeCase
{
    const ModeDeliverable* deliverable;
    HostMode mode;
    // Whether the session captures SWO, which gives it the event log.
    bool swo;
    // What `logs list` says of a session without SWO.
    const char* logsWithoutSwo;
};

} // namespace

TEST(HostModesSession, EachDeliverableDebugsTheFirmwareInEveryHostMode)
{
    const ModeCase cases[] = {
        {&kModeTalvik, HostMode::CommandLine, false,
         "no logs (a session has them when the driver captures SWO)"},
        {&kModeTalvik, HostMode::Testing, true, nullptr},
        {&kModeTalvik, HostMode::Ide, true, nullptr},
        {&kModeTalvik, HostMode::FrontEnd, true, nullptr},
        {&kModeOrbeck, HostMode::CommandLine, false, "log power: off, 0 entries"},
        {&kModeOrbeck, HostMode::Testing, true, nullptr},
        {&kModeOrbeck, HostMode::Ide, true, nullptr},
        {&kModeOrbeck, HostMode::FrontEnd, true, nullptr},
    };
    for (const ModeCase& mode : cases)
    {
        SCOPED_TRACE(std::string(mode.deliverable->library) + " " + ModeName(mode.mode));
        std::vector<std::string> lines = {"load " ZEL_FIRMWARE_ELF, "reset"};
        // The front end works with the session, then goes.
        if (mode.mode == HostMode::FrontEnd)
            lines.push_back("serve 120s");
        if (mode.swo)
            lines.push_back("logs on event");
        // Two stops at the loop's breakpoint: one pass of the firmware's event writes between.
        for (const char* line : {"ubreak LoopBody", "go", "wait 120s", "go", "wait 120s", "step", "logs list",
                                 "print g_eventWrites", "window print Breakpoints", "log"})
            lines.emplace_back(line);
        const VeskProgramRun run =
            RunInMode(mode.mode, *mode.deliverable, lines, "--board Cortex-M4",
                      [](VksFrontendService& frontEnd)
                      {
                          // The front end's trace tool bar, which it
                          // never deletes.
                          const auto made = CallArmService(frontEnd, 21);
                          ASSERT_TRUE(made.has_value());
                          EXPECT_NE(RpcCallBody(*made).return_value().int64_value(), 0);
                      });
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, 0);
        ExpectNoMemoryFault(run);
        EXPECT_TRUE(Printed(run.output, "DbSessionStart: 0\n"));
        EXPECT_EQ(VeskOccurrences(run.output, "user breakpoint 256, PC 0x08000140 (LoopBody)"), 2u);
        EXPECT_TRUE(Printed(run.output, "stepped 1 instruction(s): PC 0x08000142 (LoopBody+0x2)"));
        EXPECT_TRUE(Printed(run.output, "| ARM code @ LoopBody")) << "the breakpoint window";
        EXPECT_TRUE(Printed(run.output, "\nlog: ")) << "the host's log";
        if (mode.swo)
        {
            std::smatch listed;
            std::smatch written;
            ASSERT_TRUE(
                std::regex_search(run.output, listed, std::regex("log event: on, ([0-9]+) entries\n")));
            ASSERT_TRUE(std::regex_search(run.output, written, std::regex("g_eventWrites = ([0-9]+)\n")));
            EXPECT_EQ(listed[1], written[1]);
            EXPECT_GT(std::stoul(written[1]), 0u);
        }
        else
            EXPECT_TRUE(Printed(run.output, mode.logsWithoutSwo));
        EXPECT_TRUE(Printed(run.output, "DbDriverExit: 0\n"));
    }
}

// Each deliverable starts a session, loads the firmware built for the board's core, resets it,
// steps it (which fetches the instruction trace, whose decoding may still run as the session ends)
// and ends the session on every other board in every host mode (the Cortex-M4 is the board of
// EachDeliverableDebugsTheFirmwareInEveryHostMode). An IDE and a front end have the project's
// settings file before the session starts: Orbeck's MTB engine on the Cortex-M0+ reads its
// settings from there as the session starts.
TEST(HostModesSession, EveryDeliverableStartsOnEveryBoardInEveryHostMode)
{
    struct Board
    {
        const char* core;
        const char* firmware;
    };
    const Board boards[] = {{"Cortex-M3", ZEL_FIRMWARE_ELF}, {"Cortex-M0+", ZEL_FIRMWARE_M0PLUS_ELF}};
    const ModeDeliverable deliverables[] = {{"libtalvik.so", "--drv_interface swd"},
                                            {"liborbeck.so", "--drv_communication USB0 --drv_interface SWD"}};
    for (const ModeDeliverable& deliverable : deliverables)
        for (const Board& board : boards)
            for (HostMode mode :
                 {HostMode::CommandLine, HostMode::Testing, HostMode::Ide, HostMode::FrontEnd})
            {
                SCOPED_TRACE(std::string(deliverable.library) + " on " + board.core + " " + ModeName(mode));
                const std::string options =
                    std::string("--cpu ") + board.core + " " + deliverable.driverOptions;
                const ModeDeliverable onBoard{deliverable.library, options.c_str()};
                const VeskProgramRun run =
                    RunInMode(mode, onBoard, {std::string("load ") + board.firmware, "reset", "step"},
                              std::string("--board ") + board.core);
                SCOPED_TRACE(run.output);
                EXPECT_EQ(run.status, 0);
                ExpectNoMemoryFault(run);
                EXPECT_TRUE(Printed(run.output, "DbSessionStart: 0\n"));
                EXPECT_TRUE(Printed(run.output, "stepped 1 instruction(s): PC 0x"));
                EXPECT_FALSE(Printed(run.output, "Driver error"));
                EXPECT_TRUE(Printed(run.output, "DbDriverExit: 0\n"));
            }
}

// Without a board behind the probe the session cannot start: each mode says why, before it says
// that the session ends.
TEST(HostModesSession, AFailedSessionStartSaysWhyInEveryHostMode)
{
    for (HostMode mode : {HostMode::CommandLine, HostMode::Testing, HostMode::Ide, HostMode::FrontEnd})
    {
        SCOPED_TRACE(ModeName(mode));
        const VeskProgramRun run = RunInMode(mode, kModeTalvik, {"load " ZEL_FIRMWARE_ELF, "reset"}, "");
        SCOPED_TRACE(run.output);
        EXPECT_EQ(run.status, 1);
        ExpectNoMemoryFault(run);
        const size_t reason =
            run.output.find("Driver error: The ST-LINK probe reported that the target did not answer.");
        const size_t end = run.output.find("vesk: DbSessionStart failed with -4; the session ends");
        ASSERT_NE(reason, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LT(reason, end);
    }
}

// In the IDE's modes Orbeck hands the probe library the project's settings file, named after
// the project file and configuration, in the project folder: the session's own folder, unless
// the user names other values.
TEST(HostModesSession, TheProjectVariablesNameOrbecksSettingsFile)
{
    const VeskProgramRun defined = RunInMode(HostMode::Ide, kModeOrbeck, {"log"});
    SCOPED_TRACE(defined.output);
    EXPECT_EQ(defined.status, 0);
    EXPECT_TRUE(std::regex_search(
        defined.output,
        std::regex("ProjectFile = /[^\n]*/vesk-settings-[^/\n]+/settings/vesk_Debug\\.jlink")));

    const std::filesystem::path project =
        std::filesystem::path(testing::TempDir()) / ("vesk-project-" + std::to_string(::getpid()));
    std::filesystem::create_directories(project);
    const VeskProgramRun chosen = RunInMode(HostMode::FrontEnd, kModeOrbeck, {"log"},
                                            "--board Cortex-M4 --var PROJ_DIR=" + project.string() +
                                                " --var PROJ_FNAME=app.prj --var CONFIG_NAME=Release");
    SCOPED_TRACE(chosen.output);
    EXPECT_EQ(chosen.status, 0);
    EXPECT_TRUE(Printed(chosen.output, "ProjectFile = " + (project / "settings/app_Release.jlink").string()));
    EXPECT_TRUE(std::filesystem::is_directory(project / "settings"));
    std::error_code ignored;
    std::filesystem::remove_all(project, ignored);
}

// A front end makes generic trace tool bars, uses one, and goes without deleting them: the
// driver's exit ends them, before the library's statics go.
TEST(HostModesSession, TraceToolBarsAFrontEndLeavesEndWithTheSession)
{
    const VeskProgramRun run = RunInMode(
        HostMode::FrontEnd, kModeOrbeck, {"load " ZEL_FIRMWARE_ELF, "reset", "serve 120s"},
        "--board Cortex-M4",
        [](VksFrontendService& frontEnd)
        {
            for (int i = 0; i < 3; ++i)
            {
                const auto made = CallArmService(frontEnd, 21);
                ASSERT_TRUE(made.has_value());
                zul::DebugCommand count;
                veskRPC::RPCInvokeMethod& body = RpcMutableCallBody(count);
                body.mutable_method_id()->set_int_value(19);
                body.add_args()->set_int64_value(RpcCallBody(*made).return_value().int64_value());
                zul::DebugCommand reply;
                ASSERT_TRUE(frontEnd.SendCommandAndWait(kDriverService, kVksFrontEndId, count, reply))
                    << reply.failure_reason();
                EXPECT_EQ(RpcCallBody(reply).return_value().int_value(), 1);
            }
        });
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    ExpectNoMemoryFault(run);
    EXPECT_TRUE(Printed(run.output, "DbDriverExit: 0\n"));
}

// The session ends right after a stop, while the instruction trace's decoder is still at the
// capture the stop fetched: what its last blocks made (the call-stack log) goes with the session,
// not left behind in the unloaded library.
TEST(HostModesSession, TheTraceDecodedAsTheSessionEndsGoesWithIt)
{
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        const VeskProgramRun ended =
            RunInMode(HostMode::Testing, kModeOrbeck,
                      {"load " ZEL_FIRMWARE_ELF, "reset", "go", "until g_counter>=200 60s", "stop"},
                      "--board Cortex-M4 --trace");
        SCOPED_TRACE(ended.output);
        EXPECT_EQ(ended.status, 0);
        ExpectNoMemoryFault(ended);
        EXPECT_TRUE(Printed(ended.output, "DbDriverExit: 0\n"));
    }
}
