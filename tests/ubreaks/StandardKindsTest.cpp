// The standard kinds as the physical table and the kernel see them: the request each makes and
// the access kinds it reports and takes, the log kind's lines, the data log kinds' size check
// and description, the immediate data kind's action; and their categories' creation at a
// location and loading from the stored form.
#include "UbreaksSupport.h"

#include "breakpoints/DbpBreakpointPersistence.h"
#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkSourceUle.h"
#include "norfra/UxPersistentStream.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Exercises the standard breakpoint kinds on a fixture that makes the breakpoint system live
// before each test, with each test run in its own process. A breakpoint is either built directly
// and asked for the physical request it fills, or made by the kernel's toggle at a location
// through a category created by key; Applied also makes it live and enabled, so it enters the
// physical table. Results are read from the physical table entries, the probe driver's recorded
// calls, the kernel's log lines and recorded calls, and the text shown to the user, which
// Occurrences counts. Descriptors are also written to and read from streams to check each
// category's stored form.
class StandardKinds : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        Dbp::SetBreakpointSystemLive();
    }
    // Gives the location core of a breakpoint, so that its access kind and location can be read;
    // callers pass only breakpoints of the standard kinds.
    static Dbp::UleBreakpointCore& Ule(Dbp::UserBreakpoint* breakpoint)
    {
        return *dynamic_cast<Dbp::UleBreakpointCore*>(breakpoint);
    }
    // A breakpoint made by the kernel at a location, live and enabled.
    Dbp::UserBreakpoint* Applied(const std::string& key, const std::string& location, uint16_t kind = 1)
    {
        // The category must exist before the toggle can make a breakpoint of it; kind is the
        // kernel access kind handed to the toggle, 1 by default.
        CreateBreakpointCategory(key);
        Dbp::UserBreakpoint* breakpoint = ToggleAt(key, location, kind);
        EXPECT_NE(breakpoint, nullptr) << key;
        // The failure is already recorded above; the caller's ASSERT_NE then stops the test.
        if (!breakpoint)
            return nullptr;
        // The breakpoint is made live first and then enabled, so that enabling places its request
        // in the physical table.
        EXPECT_TRUE(breakpoint->SetLive(true)) << key;
        EXPECT_TRUE(breakpoint->SetEnabled(true)) << key;
        return breakpoint;
    }
    std::vector<std::string> LogLines()
    {
        std::vector<std::string> lines;
        // The texts of every line the kernel's model has logged, oldest first.
        for (const KsLogLine& line : kernel.Model().LogLines())
            lines.push_back(line.text);
        return lines;
    }
    size_t Occurrences(const std::string& wanted)
    {
        const std::string all = Shown();
        size_t count = 0;
        // Each search starts one character past the previous hit, so overlapping occurrences are
        // counted too.
        for (size_t at = all.find(wanted); at != std::string::npos; at = all.find(wanted, at + 1))
            ++count;
        return count;
    }
};

// Each kind's request code and mask, the kernel access kind it reports, and the descriptor
// access it gives back, for every descriptor access value.
TEST_F(StandardKinds, RequestCodesMasksAndAccessKindsFollowTheDescriptorAccess)
{
    ZEL_IN_OWN_PROCESS();
    // access is the descriptor value set; code is the expected request type; accessKind is what
    // GetAccessKind must report; accessBack is the access read back from the descriptor.
    struct Case
    {
        const char* kind;
        int32_t access;
        uint32_t code;
        uint32_t accessKind;
        int32_t accessBack;
    };
    // Each factory builds its kind with only the access field of the descriptor set.
    const std::function<std::unique_ptr<Dbp::UleBreakpointCore>(int32_t)> data = [](int32_t access)
    {
        auto b = std::make_unique<Dbp::DataBreakpointWithSize>();
        Dbp::DataLocEtcWithSizeDescriptor d;
        d.access = access;
        b->SetDescriptor(d);
        return b;
    };
    const std::function<std::unique_ptr<Dbp::UleBreakpointCore>(int32_t)> imm = [](int32_t access)
    {
        auto b = std::make_unique<Dbp::DataImmBreakpoint>();
        Dbp::DataImmDescriptor d;
        d.access = access;
        b->SetDescriptor(d);
        return b;
    };
    const std::function<std::unique_ptr<Dbp::UleBreakpointCore>(int32_t)> dataLog = [](int32_t access)
    {
        auto b = std::make_unique<Dbp::DataLogSmallBreakpoint>();
        Dbp::DataLogDescriptor d;
        d.access = access;
        b->SetDescriptor(d);
        return b;
    };
    // Worked values: plain data maps access 1 and 2 to codes 1 and 2 (kernel kinds 2 and 3), and
    // maps 0 and the out-of-range 7 to code 3, kernel kind 4, read back as 0. Immediate data gives
    // code 5 only for access 1, otherwise code 4 read back as 0. Data log gives codes 8 and 9 for
    // access 1 and 2, and code 10 for anything else, -1 included, always with kernel kind 4.
    const struct
    {
        std::function<std::unique_ptr<Dbp::UleBreakpointCore>(int32_t)> make;
        Case c;
    } cases[] = {
        {data, {"data", 0, 3, 4, 0}},   {data, {"data", 1, 1, 2, 1}},     {data, {"data", 2, 2, 3, 2}},
        {data, {"data", 7, 3, 4, 0}},   {imm, {"imm", 0, 4, 2, 0}},       {imm, {"imm", 1, 5, 3, 1}},
        {imm, {"imm", 2, 4, 2, 0}},     {dataLog, {"log", 0, 10, 4, 0}},  {dataLog, {"log", 1, 8, 4, 1}},
        {dataLog, {"log", 2, 9, 4, 2}}, {dataLog, {"log", -1, 10, 4, 0}},
    };
    for (const auto& [make, c] : cases)
    {
        std::unique_ptr<Dbp::UleBreakpointCore> breakpoint = make(c.access);
        PhysicalBreakRequest request;
        // Every case starts from a size of 4; only the data log kinds below are shown changing it.
        uint32_t size = 4;
        breakpoint->FillRequest({}, request, size);
        EXPECT_EQ(request.type, c.code) << c.kind << " access " << c.access;
        EXPECT_EQ(breakpoint->GetAccessKind(), c.accessKind) << c.kind << " access " << c.access;
        EXPECT_EQ(request.extra, nullptr) << "no standard kind uses the extra parameters";
        // A value none of the three branches can produce, so a kind matching no cast fails the
        // check.
        int32_t back = -5;
        if (auto* d = dynamic_cast<Dbp::DataBreakpointWithSize*>(breakpoint.get()))
        {
            Dbp::DataLocEtcWithSizeDescriptor out;
            d->GetDescriptor(out);
            back = out.access;
        }
        else if (auto* i = dynamic_cast<Dbp::DataImmBreakpoint*>(breakpoint.get()))
        {
            Dbp::DataImmDescriptor out;
            i->GetDescriptor(out);
            back = out.access;
        }
        else if (auto* l = dynamic_cast<Dbp::DataLogBreakpointBase*>(breakpoint.get()))
        {
            Dbp::DataLogDescriptor out;
            l->GetDescriptor(out);
            back = out.access;
        }
        EXPECT_EQ(back, c.accessBack) << c.kind << " access " << c.access;
    }

    // Kinds without access: code 0 (6 and 7 for trace), kernel access kind 1.
    const struct
    {
        const char* kind;
        std::unique_ptr<Dbp::UleBreakpointCore> breakpoint;
        uint32_t code;
    } fetches[] = {
        {"simple", std::make_unique<Dbp::SimpleCodeBreakpoint>(), 0},
        {"code size", std::make_unique<Dbp::CodeBreakpointWithSize>(), 0},
        {"code nosize", std::make_unique<Dbp::CodeBreakpointWithoutSize>(), 0},
        {"log", std::make_unique<Dbp::LogBreakpoint>(), 0},
        {"trace start", std::make_unique<Dbp::TraceStartBreakpoint>(), 6},
        {"trace stop", std::make_unique<Dbp::TraceStopBreakpoint>(), 7},
    };
    // For these kinds the fill must leave the value at 0 and the size at 4.
    for (const auto& f : fetches)
    {
        PhysicalBreakRequest request;
        uint32_t size = 4;
        f.breakpoint->FillRequest({}, request, size);
        EXPECT_EQ(request.type, f.code) << f.kind;
        EXPECT_EQ(request.value, 0u) << f.kind;
        EXPECT_EQ(size, 4u) << f.kind;
        EXPECT_EQ(f.breakpoint->GetAccessKind(), 1u) << f.kind;
    }

    // The data log mask covers the expression's bytes; the request itself is one byte.
    const struct
    {
        uint32_t size;
        uint64_t mask;
    } masks[] = {{1, 0xFF},         {2, 0xFFFF},      {4, 0xFFFFFFFF}, {7, 0x00FFFFFFFFFFFFFF},
                 {8, ~uint64_t{0}}, {9, ~uint64_t{0}}};
    // Worked values: size 7 gives the low seven bytes, 0x00FFFFFFFFFFFFFF; sizes 8 and 9 both give
    // all ones, because the mask stops at eight bytes. The size passed in is then set to 1.
    for (const auto& m : masks)
    {
        Dbp::DataLogBreakpoint log;
        PhysicalBreakRequest request;
        uint32_t size = m.size;
        log.FillRequest({}, request, size);
        EXPECT_EQ(request.value, m.mask) << m.size;
        EXPECT_EQ(size, 1u) << m.size;
    }
}

// The editor's toggle hands the kernel's access kind to a data breakpoint; a code category
// takes no notice of it.
TEST_F(StandardKinds, ADataBreakpointCreatedAtALocationTakesTheKernelsAccessKind)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_data_nosize");
    CreateBreakpointCategory("zel_std_breakpoint_code_size");
    const struct
    {
        uint16_t kind;
        uint32_t code;
        uint32_t reported;
    } cases[] = {{2, 1, 2}, {3, 2, 3}, {4, 3, 4}, {1, 3, 4}};
    for (const auto& c : cases)
    {
        // Each toggle makes a new breakpoint at the same symbol, so each case reads a fresh one.
        Dbp::UserBreakpoint* data = ToggleAt("zel_std_breakpoint_data_nosize", "g_watched", c.kind);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(dynamic_cast<Dbp::DataBreakpointWithoutSize*>(data)->requestCode, c.code) << c.kind;
        EXPECT_EQ(Ule(data).GetAccessKind(), c.reported) << c.kind;
    }
    // Kind 3 is a data access, yet the code category still reports fetch kind 1.
    Dbp::UserBreakpoint* code = ToggleAt("zel_std_breakpoint_code_size", "Accumulate", 3);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(Ule(code).GetAccessKind(), 1u);
}

// Standard requests other than code are entered in the table but not set in the target, and
// an immediate data hit runs its action without stopping or counting as a hit.
TEST_F(StandardKinds, DataRequestsAreEnteredWithoutTouchingTheTarget)
{
    ZEL_IN_OWN_PROCESS();
    // Snapshot taken so that only probe calls made by this test count.
    const size_t setsBefore = driver.breakCalls.size();
    // Kernel kind 3 maps to request code 2, as the table shows for the data kind.
    Dbp::UserBreakpoint* data = Applied("zel_std_breakpoint_data_size", "g_watched", 3);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(PhysicalBreakEntries().size(), 1u);
    EXPECT_EQ(PhysicalBreakEntries()[0].request->type, 2u);
    // The table entry starts at the watched symbol's own address.
    EXPECT_EQ(PhysicalBreakEntries()[0].start.address, CodeOf("g_watched"));
    EXPECT_EQ(driver.breakCalls.size(), setsBefore) << "nothing reached the probe";
    EXPECT_TRUE(driver.watchpoints.empty());
    // Disabling takes the entry out of the table again.
    EXPECT_TRUE(data->SetEnabled(false));
    EXPECT_TRUE(PhysicalBreakEntries().empty());

    CreateBreakpointCategory("zel_std_breakpoint_data_imm");
    // Toggled with the default kind 1; the descriptor set below then gives access 1.
    auto* imm = dynamic_cast<Dbp::DataImmBreakpoint*>(ToggleAt("zel_std_breakpoint_data_imm", "g_wideValue"));
    ASSERT_NE(imm, nullptr);
    Dbp::DataImmDescriptor d;
    d.location = "g_wideValue";
    d.access = 1;
    d.value = "g_calls + 41";
    imm->SetDescriptor(d);
    // The descriptor narrows the location to one byte, whatever the symbol's size.
    EXPECT_EQ(imm->location.ule.GetSize(), 1u) << "an immediate data breakpoint watches one byte";
    ASSERT_TRUE(imm->SetLive(true));
    ASSERT_TRUE(imm->SetEnabled(true));
    ASSERT_EQ(PhysicalBreakEntries().size(), 1u);
    // Access 1 gives request code 5, matching the immediate kind's row above.
    EXPECT_EQ(PhysicalBreakEntries()[0].request->type, 5u);
    EXPECT_EQ(PhysicalBreakEntries()[0].request->count, 1u);

    // Counts the kernel parse calls whose first argument is exactly the action text, so that other
    // parses made by the hit are not counted.
    auto actionParses = [this]
    {
        size_t parses = 0;
        for (const KsCall& call : kernel.Recorder().CallsTo(DkKop_Expression_Parse))
            parses += !call.args.empty() && call.args[0].text == "g_calls + 41";
        return parses;
    };
    EXPECT_EQ(imm->OnHit(0), 0) << "the target runs on";
    EXPECT_EQ(actionParses(), 1u) << "the action was run";
    EXPECT_FALSE(IsBreakpointHit(imm->GetId())) << "not recorded as a hit";
    // The action is replaced with text that cannot be parsed, and the hit must still let the
    // target run.
    d.value = "g_calls = (";
    imm->SetDescriptor(d);
    EXPECT_EQ(imm->OnHit(0), 0) << "an action that does not parse is ignored";
}

// The log line: bracketed location label, the counter after "#", the message. The counter
// counts written lines and starts over with each run.
TEST_F(StandardKinds, ALogBreakpointWritesNumberedLinesAndNeverStops)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    auto* log = dynamic_cast<Dbp::LogBreakpoint*>(ToggleAt("zel_std_breakpoint_log", "main.c:121"));
    ASSERT_NE(log, nullptr);
    // The column is read back from the source location rather than fixed, so the label below
    // matches whatever column the location resolves to.
    const DkUleSourcePosition position = log->location.ule.AsSourceUle().GetPosition();
    ASSERT_EQ(position.line, 121u);
    const std::string label = "[main.c:121." + std::to_string(position.column) + "] ";
    Dbp::LogDescriptor d;
    d.location = "main.c:121";
    d.message = "passing main";
    log->SetDescriptor(d);

    const size_t before = LogLines().size();
    // Three hits write lines #0, #1 and #2, so the third is checked against #2.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(log->OnHit(0), 0);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), before + 3);
    EXPECT_EQ(lines[before + 2], label + "#2 passing main");
    EXPECT_FALSE(IsBreakpointHit(log->GetId()));

    // After this kernel notification the counter starts again from 0.
    DispatchKernelNotification(4);
    log->OnHit(0);
    EXPECT_EQ(LogLines().back(), label + "#0 passing main") << "a new run starts the count over";

    // A false condition writes nothing and does not count.
    const uint64_t counter = CodeOf("g_counter");
    // g_counter holds 1, so the condition below is false; it is then set to 4 to make the
    // condition true. The reset run has written only #0, and the false hit does not count, so the
    // next line is #1.
    kernel.Target().Route().Store().Put32(0, counter, 1);
    d.condition = "g_counter > 3";
    log->SetDescriptor(d);
    const size_t quiet = LogLines().size();
    EXPECT_EQ(log->OnHit(0), 0);
    EXPECT_EQ(LogLines().size(), quiet);
    kernel.Target().Route().Store().Put32(0, counter, 4);
    log->OnHit(0);
    EXPECT_EQ(LogLines().back(), label + "#1 passing main");

    // A location that is no source position is labelled by its text.
    auto* atAddress = dynamic_cast<Dbp::LogBreakpoint*>(ToggleAt("zel_std_breakpoint_log", "Accumulate"));
    ASSERT_NE(atAddress, nullptr);
    Dbp::LogDescriptor a;
    a.location = "Accumulate";
    a.message = "in";
    atAddress->SetDescriptor(a);
    atAddress->OnHit(0);
    EXPECT_EQ(LogLines().back(), "[Accumulate] #0 in");
}

TEST_F(StandardKinds, AnArgumentsMessageIsFormattedOnlyWhenThereIsOne)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    auto* log = dynamic_cast<Dbp::LogBreakpoint*>(ToggleAt("zel_std_breakpoint_log", "Accumulate"));
    ASSERT_NE(log, nullptr);
    Dbp::LogDescriptor d;
    d.location = "Accumulate";
    // With arguments mode on but an empty message, the line ends right after the counter and
    // nothing is parsed.
    d.messageIsArguments = true;
    log->SetDescriptor(d);
    const size_t parses = kernel.Recorder().CountOf(DkKop_Expression_Parse);
    log->OnHit(0);
    EXPECT_EQ(LogLines().back(), "[Accumulate] #0 ");
    EXPECT_EQ(kernel.Recorder().CountOf(DkKop_Expression_Parse), parses) << "nothing evaluated";

    // The kernel has no message function here: the arguments are written as given.
    d.message = "\"calls: \", g_calls";
    log->SetDescriptor(d);
    log->OnHit(0);
    EXPECT_EQ(LogLines().back(), "[Accumulate] #1 \"calls: \", g_calls");
}

// The data log kinds narrow an expression wider than they can log to one byte, with a warning
// that names the address, the largest size and the expression's size.
TEST_F(StandardKinds, ADataLogTooWideForItsKindWarnsAndLogsOneByte)
{
    ZEL_IN_OWN_PROCESS();
    // g_watched fits a four-byte mask, and kernel kind 4 gives access 0, so the request code is
    // 10.
    Dbp::UserBreakpoint* fits = Applied("zel_std_breakpoint_data_log", "g_watched", 4);
    ASSERT_NE(fits, nullptr);
    ASSERT_EQ(PhysicalBreakEntries().size(), 1u);
    EXPECT_EQ(PhysicalBreakEntries()[0].request->count, 1u);
    EXPECT_EQ(PhysicalBreakEntries()[0].request->value, 0xFFFFFFFFu);
    EXPECT_EQ(PhysicalBreakEntries()[0].request->type, 10u);
    EXPECT_EQ(Occurrences("only its first byte is logged"), 0u);
    ASSERT_TRUE(fits->SetEnabled(false));

    const struct
    {
        const char* key;
        const char* largest;
    } kinds[] = {{"zel_std_breakpoint_data_log_tiny", "one byte"},
                 {"zel_std_breakpoint_data_log_small", "2 bytes"}};
    // g_wideValue is eight bytes, wider than either kind can log, so each one warns once and
    // narrows the mask and the location to one byte.
    for (const auto& k : kinds)
    {
        Dbp::UserBreakpoint* wide = Applied(k.key, "g_wideValue", 4);
        ASSERT_NE(wide, nullptr);
        std::ostringstream address;
        address << "0x" << std::hex << std::uppercase << CodeOf("g_wideValue");
        // The expected text is formatted from the same resource with the hex address, the kind's
        // largest size and 8, so only the arguments are checked.
        const std::string warning = (ResFormat(25949) % address.str() % k.largest % "8").Str();
        EXPECT_EQ(Occurrences(warning), 1u) << Shown();
        ASSERT_EQ(PhysicalBreakEntries().size(), 1u) << k.key;
        EXPECT_EQ(PhysicalBreakEntries()[0].request->value, 0xFFu) << k.key;
        EXPECT_EQ(PhysicalBreakEntries()[0].request->count, 1u) << k.key;
        EXPECT_EQ(Ule(wide).location.ule.GetSize(), 1u) << k.key;
        // Disabled so that the next kind starts with an empty physical table.
        ASSERT_TRUE(wide->SetEnabled(false));
    }

    // A fourth breakpoint is disabled and then pointed at a source line; enabling it fails, the
    // error names the location text, and nothing enters the table.
    Dbp::UserBreakpoint* nowhere = Applied("zel_std_breakpoint_data_log", "g_watched", 4);
    auto* holder = dynamic_cast<Dbp::DataLogBreakpoint*>(nowhere);
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(nowhere->SetEnabled(false));
    Dbp::DataLogDescriptor d;
    d.location = "main.c:1";
    holder->SetDescriptor(d);
    EXPECT_FALSE(nowhere->SetEnabled(true));
    EXPECT_EQ(Occurrences((ResFormat(25724) % "main.c:1").Str()), 1u) << "named by its location text";
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(StandardKinds, ADataLogDescriptionNamesTheAddressOfASymbolButNoSize)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_data_log");
    Dbp::UserBreakpoint* symbol = ToggleAt("zel_std_breakpoint_data_log", "g_wideValue", 4);
    ASSERT_NE(symbol, nullptr);
    std::ostringstream address;
    address << "0x" << std::hex << std::uppercase << CodeOf("g_wideValue");
    // A symbol is described by the resource text, " @ ", the name and its upper-case hex address
    // in parentheses; a raw address has no parenthesised part, and neither names a size.
    EXPECT_EQ(symbol->GetText(0), LoadStr(26046) + " @ g_wideValue (" + address.str() + ")");
    Dbp::UserBreakpoint* raw = ToggleAt("zel_std_breakpoint_data_log", "0x20000000", 4);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->GetText(0), LoadStr(26046) + " @ 0x20000000");
}

// A descriptor of the tag's type with every field away from its default.
std::unique_ptr<Dbp::BpDescriptor> Filled(const std::string& tag)
{
    // Sets the fields the location-with-condition descriptors share and returns the same pointer,
    // so it converts to whichever unique_ptr the caller holds.
    auto locEtc = [](auto d)
    {
        d->location = "Accumulate";
        d->condition = "g_calls > 1";
        d->conditionType = false;
        d->skipCount = 3;
        d->action = "g_counter";
        d->taskSpecific = true;
        d->taskId = 7;
        return d;
    };
    // Any tag not matched below, including both data log kinds, falls through to a data log
    // descriptor.
    if (tag == "LOC_ONLY_DESCRIPTOR")
    {
        auto d = std::make_unique<Dbp::LocOnlyDescriptor>();
        d->location = "Accumulate";
        return d;
    }
    if (tag == "LOC_ETC_SIZE_DESCRIPTOR")
        return locEtc(std::make_unique<Dbp::LocEtcWithSizeDescriptor>());
    if (tag == "LOC_ETC_NOSIZE_DESCRIPTOR")
        return locEtc(std::make_unique<Dbp::LocEtcWithoutSizeDescriptor>());
    if (tag == "DATA_LOC_ETC_SIZE_DESCRIPTOR" || tag == "DATA_LOC_ETC_NOSIZE_DESCRIPTOR")
    {
        std::unique_ptr<Dbp::DataLocEtcDescriptor> d;
        if (tag == "DATA_LOC_ETC_SIZE_DESCRIPTOR")
            d = locEtc(std::make_unique<Dbp::DataLocEtcWithSizeDescriptor>());
        else
            d = locEtc(std::make_unique<Dbp::DataLocEtcWithoutSizeDescriptor>());
        // Data descriptors move the location to a variable and set access 2 after the shared
        // fields.
        d->location = "g_watched";
        d->access = 2;
        return d;
    }
    if (tag == "DATA_IMM_DESCRIPTOR")
    {
        auto d = std::make_unique<Dbp::DataImmDescriptor>();
        d->location = "g_watched";
        d->access = 1;
        d->value = "g_calls = 0";
        return d;
    }
    if (tag == "LOG_DESCRIPTOR")
    {
        auto d = std::make_unique<Dbp::LogDescriptor>();
        d->location = "Accumulate";
        d->condition = "g_calls > 1";
        d->conditionType = false;
        d->message = "hello";
        d->messageIsArguments = true;
        d->taskSpecific = true;
        d->taskId = 7;
        return d;
    }
    auto d = std::make_unique<Dbp::DataLogDescriptor>();
    d->location = "g_watched";
    d->access = 1;
    return d;
}

// Every standard category stores a breakpoint and loads it back equal; a stream cut short
// after the location creates nothing.
TEST_F(StandardKinds, EveryCategoryLoadsWhatItsBreakpointsStore)
{
    ZEL_IN_OWN_PROCESS();
    // Task 7 exists so that the task-specific descriptors, which use task id 7, refer to a real
    // task.
    kernel.Interaction().SetTasks({{7, "Idle"}}, 7);
    // Each row pairs a category key with its descriptor tag; every category is created and
    // destroyed within one pass.
    for (const Dbp::StdCategoryRow& row : Dbp::kStdCategories)
    {
        SCOPED_TRACE(row.key);
        CreateBreakpointCategory(row.key);
        auto* category = dynamic_cast<Dbp::BreakpointCategoryBase*>(FindBreakpointCategory(row.key));
        ASSERT_NE(category, nullptr);
        const std::unique_ptr<Dbp::BpDescriptor> settings = Filled(row.descriptorTag);
        Dbp::UserBreakpoint* made = category->CreateFromDescriptor(*settings);
        ASSERT_NE(made, nullptr);
        // The log kind is hit twice before storing, so the checks below show that the counter is
        // neither stored nor restored.
        if (auto* log = dynamic_cast<Dbp::LogBreakpoint*>(made))
        {
            log->OnHit(0);
            log->OnHit(0);
        }
        UxPerOStream stored;
        ASSERT_TRUE(made->WriteDescriptor(stored));
        UxPerOStream expected;
        ASSERT_TRUE(settings->Write(expected));
        EXPECT_EQ(stored.Text(), expected.Text()) << "the breakpoint stores its settings unchanged";

        // Load reads only the descriptor, without the enabled flag and category name that a full
        // stored record carries.
        UxPerIStream in(stored.Text());
        Dbp::UserBreakpoint* loaded = category->Load(in);
        ASSERT_NE(loaded, nullptr);
        EXPECT_FALSE(loaded->IsEnabled()) << "a loaded breakpoint waits to be enabled";
        UxPerOStream again;
        ASSERT_TRUE(loaded->WriteDescriptor(again));
        EXPECT_EQ(again.Text(), stored.Text());
        if (auto* log = dynamic_cast<Dbp::LogBreakpoint*>(loaded))
            EXPECT_EQ(log->HitCounter(), 0);

        // The count is taken before the cut load, so a failed load must leave it unchanged.
        const size_t count = AllBreakpoints().size();
        Dbp::LocOnlyDescriptor locationOnly;
        // Every descriptor Filled makes is read through its location-only part.
        locationOnly.location = dynamic_cast<const Dbp::LocOnlyDescriptor&>(*settings).location;
        UxPerOStream cutShort;
        locationOnly.Write(cutShort);
        UxPerIStream cut(cutShort.Text());
        // For the location-only tag, the location alone is a complete record, so the cut check is
        // skipped.
        if (std::string(row.descriptorTag) != "LOC_ONLY_DESCRIPTOR")
        {
            EXPECT_EQ(category->Load(cut), nullptr) << "only the location was left";
            EXPECT_EQ(AllBreakpoints().size(), count);
        }
        // Leaves no categories, so the next row starts from scratch.
        DestroyBreakpointCategories();
    }
}

// Categories that share an id load each other's stored breakpoints; with none of them
// created the record is named and nothing is made.
TEST_F(StandardKinds, AStoredDataLogIsLoadedByWhicheverDataLogCategoryExists)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::DataLogDescriptor d;
    d.location = "g_watched";
    d.access = 2;
    // A full record in the stored layout: the enabled flag, the category name, then the
    // descriptor.
    UxPerOStream record;
    record.Write(false);
    record.Write(std::string("STD_DATA_LOG"));
    d.Write(record);

    UxPerIStream none(record.Text());
    // With no data log category created, the record yields null and a single message naming the
    // category.
    EXPECT_EQ(ReadUserBreakpoint(none, nullptr), nullptr);
    EXPECT_EQ(Occurrences((ResFormat(25681) % "STD_DATA_LOG").Str()), 1u) << Shown();
    EXPECT_TRUE(AllBreakpoints().empty());

    // Only the tiny kind exists, and it loads the record; access 2 gives request code 9, and the
    // kind logs at most one byte.
    CreateBreakpointCategory("zel_std_breakpoint_data_log_tiny");
    UxPerIStream in(record.Text());
    auto* loaded = dynamic_cast<Dbp::DataLogTinyBreakpoint*>(ReadUserBreakpoint(in, nullptr));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->requestCode, 9u);
    EXPECT_EQ(loaded->largestSize, 1u);
}

} // namespace
