// The command line as option groups, and every option of the target information with its
// checks and messages.
#include "DriverTestSupport.h"

#include "driver/TdCoreTable.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdOptionList.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace
{

// Holds the words as C strings. argv() points into this vector, so the Args must outlive every
// parse that uses it. No terminating null pointer is added; the count comes from argc().
struct Args
{
    Args(std::initializer_list<const char*> words) : words(words) {}
    std::vector<const char*> words;
    int argc() const { return static_cast<int>(words.size()); }
    const char* const* argv() const { return words.data(); }
};

// The error shown for a parse, or "" when it succeeded.
template <typename Parse> std::string ErrorOf(Parse&& parse)
{
    // Clearing first makes All() return only what this one parse showed.
    ShownMessages::Instance().Clear();
    try
    {
        parse();
    }
    catch (const DbuErrorException& error)
    {
        // Every refusal in these tests is expected at error level 1. Exceptions of any other type
        // are not caught here and reach the test itself.
        EXPECT_EQ(error.level, 1);
        return ShownMessages::Instance().All();
    }
    // Reached only when the parse did not throw, so an empty result means success.
    return "";
}

class Options : public DriverTest
{
};

TEST_F(Options, WordsAreGroupedPerOption)
{
    // --cpu=Cortex-M3 splits at its first '=', while --z=a=b keeps "a=b" whole. Plain words such
    // as a and b join the preceding option's group. --y= yields an empty value that still counts
    // as present.
    const Args args{
        "--cpu=Cortex-M3", "--fpu", "vfpv4", "--x", "a", "b", "--y=", "--z=a=b", "-n", "-v", "--w"};
    const TdOptionList list(args.argc(), args.argv());
    std::vector<std::vector<std::string>> groups;
    for (const TdOptionGroup& group : list.Groups())
        groups.emplace_back(group.begin(), group.end());
    const std::vector<std::vector<std::string>> expected = {{"--cpu", "Cortex-M3"},
                                                            {"--fpu", "vfpv4"},
                                                            {"--x", "a", "b"},
                                                            {"--y", ""},
                                                            {"--z", "a=b"},
                                                            {"-n"},
                                                            {"-v"},
                                                            {"--w"}};
    EXPECT_EQ(groups, expected);
    EXPECT_EQ(list.Count(), expected.size());
    EXPECT_EQ(list.Value("--cpu"), "Cortex-M3");
    EXPECT_EQ(list.Value("--y"), "");
    EXPECT_TRUE(list.Has("--y"));
    EXPECT_TRUE(list.Has("--w"));
    EXPECT_EQ(list.Value("--w"), "");
    // Has is case-sensitive, and Value on an option that was never given returns an empty string.
    EXPECT_FALSE(list.Has("--CPU"));
    EXPECT_EQ(list.Value("--absent"), "");
}

TEST_F(Options, EmptyVectorIsAnEmptyList)
{
    // A zero count with a null vector must produce an empty list without reading the vector.
    const TdOptionList list(0, nullptr);
    EXPECT_EQ(list.Count(), 0u);
}

TEST_F(Options, CommandLineMustBeginWithAnOption)
{
    // A first word that is not an option is refused with the CommandLineNoOption text.
    const Args args{"Cortex-M3", "--cpu"};
    EXPECT_NE(
        ErrorOf([&] { TdOptionList(args.argc(), args.argv()); }).find(LoadStr(TdText::CommandLineNoOption)),
        std::string::npos);
}

TEST_F(Options, RepeatedOptionsAreRefusedExceptTheTwoThatMayRepeat)
{
    // The =value form and the separate-word form of --cpu count as the same option. The message is
    // the option name followed by the OptionGivenTwice text.
    const Args twice{"--cpu=Cortex-M3", "--cpu", "Cortex-M4"};
    EXPECT_NE(ErrorOf([&] { TdOptionList(twice.argc(), twice.argv()); })
                  .find("--cpu " + LoadStr(TdText::OptionGivenTwice)),
              std::string::npos);
    const Args reset{"--reset_style", "1", "--reset_style", "2", "--arvo_emu_param", "--arvo_emu_param"};
    const TdOptionList list(reset.argc(), reset.argv());
    // Only --reset_style and --arvo_emu_param may repeat, and for --reset_style the first value
    // given is the one kept.
    EXPECT_EQ(list.Value("--reset_style"), "1");
}

TEST_F(Options, PercentSignsInAnOptionAreShownAsThemselves)
{
    // The option text must reach the message verbatim. This shows it is never used as a format
    // string, so %s, %n and %d appear as written.
    const Args twice{"--c%s%n%dpu", "--c%s%n%dpu"};
    const std::string shown = ErrorOf([&] { TdOptionList(twice.argc(), twice.argv()); });
    EXPECT_NE(shown.find("--c%s%n%dpu"), std::string::npos) << shown;
    const Args required{"--proc_stack_main_s", "--x%s"};
    // RequiredValue for an option absent from the list fails. Its message holds the option name
    // and the context text two spaces apart, both verbatim.
    EXPECT_NE(
        ErrorOf([&] { TdOptionList(required.argc(), required.argv()).RequiredValue("--a%n%s", "ctx%d"); })
            .find("--a%n%s  ctx%d"),
        std::string::npos);
}

TEST_F(Options, TargetOptionDefaults)
{
    TdEmuTargetInfo info;
    // With no words at all, every field keeps its default. These values are what a session sees
    // when no option overrides them.
    info.ParseOptions(0, nullptr);
    EXPECT_EQ(info.coreFlags, 0x80007u);
    EXPECT_EQ(info.coreSubtype, 0u);
    EXPECT_EQ(info.fpuCode, 1);
    EXPECT_EQ(info.semihostingMode, TdTargetInfo::ModeAbsent);
    EXPECT_TRUE(info.resetToProgramStart);
    EXPECT_EQ(info.interface, TdEmuTargetInfo::Jtag);
    EXPECT_FALSE(info.instructionsBigEndian);
    EXPECT_FALSE(info.dataBigEndian);
}

TEST_F(Options, EveryOptionErrorShowsItsMessage)
{
    struct Case
    {
        Args args;
        uint32_t text;
    };
    // Each case is one bad command line together with the text id whose loaded string must appear
    // in the shown message. The trailing space in "Cortex-M3 " is enough to make the core unknown.
    // -p with an empty word is refused like an empty --proc_device_desc_file.
    const Case cases[] = {
        {{"--cpu"}, TdText::CpuEmpty},
        {{"--cpu", "Cortex-M3 "}, TdText::CpuUnknown},
        {{"--device="}, TdText::DeviceEmpty},
        {{"--fpu"}, TdText::FpuEmpty},
        {{"--fpu", "vfpv9"}, TdText::FpuUnknown},
        {{"-v"}, TdText::OptionVUnsupported},
        {{"-e"}, TdText::OptionEUnsupported},
        {{"--proc_endian", "big"}, TdText::ProcEndianUnsupported},
        {{"--endian"}, TdText::EndianEmpty},
        {{"--endian", "Big"}, TdText::EndianUnknown},
        {{"--proc_device_desc_file"}, TdText::DeviceDescEmpty},
        {{"-p", ""}, TdText::DeviceDescEmpty},
        {{"--proc_stack_main", "a,b,c"}, TdText::StackRangeBad},
        {{"--proc_stack_main", ",b"}, TdText::StackRangeBad},
        {{"--proc_stack_proc", "a,"}, TdText::StackRangeBad},
        {{"--proc_stack_main_s"}, TdText::OptionNeedsValue},
        {{"--proc_generic_plugin_cmdline"}, TdText::OptionNeedsValue},
        {{"--drv_vector_table_base"}, TdText::VectorTableBaseEmpty},
        {{"--drv_verify_download", "some"}, TdText::VerifyDownloadBad},
        {{"--drv_communication"}, TdText::CommunicationEmpty},
        {{"--drv_communication_log="}, TdText::CommunicationLogEmpty},
        {{"--drv_interface_speed"}, TdText::InterfaceSpeedEmpty},
        {{"--drv_swo_clock_setup", "72000000,2000000"}, TdText::SwoClockSetupBad},
        {{"--drv_swo_clock_setup"}, TdText::SwoClockSetupBad},
        {{"--drv_catch_exceptions"}, TdText::CatchExceptionsBad},
        {{"--drv_catch_exceptions", "zz"}, TdText::CatchExceptionsBad},
        {{"--drv_catch_exceptions", "800"}, TdText::CatchExceptionsTooLarge},
        {{"--drv_default_breakpoint", "x"}, TdText::DefaultBreakpointBad},
        {{"--drv_default_breakpoint", "3"}, TdText::DefaultBreakpointTooLarge},
        {{"--drv_restore_breakpoints"}, TdText::RestoreBreakpointsEmpty},
        {{"--drv_mtb_regbase"}, TdText::MtbRegBaseEmpty},
        {{"--drv_mtb_dwtregbase"}, TdText::MtbDwtRegBaseEmpty},
        {{"--drv_mtb_minramaddr"}, TdText::MtbMinRamAddrEmpty},
        {{"--drv_mtb_maxramaddr"}, TdText::MtbMaxRamAddrEmpty},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.words.front());
        TdEmuTargetInfo info;
        const std::string shown = ErrorOf([&] { info.ParseOptions(c.args.argc(), c.args.argv()); });
        EXPECT_NE(shown.find(LoadStr(c.text)), std::string::npos) << shown;
    }
}

TEST_F(Options, InterfaceSpeedRange)
{
    struct Case
    {
        const char* value;
        uint32_t speed;      // when accepted
        std::string refusal; // a part of the message, else empty
    };
    // Numeric speeds are accepted from 1 to 100000. "auto" is stored as 0 and "adaptive" as
    // 0xFFFF. The values 0 and 100001 get a range message naming the value, and a non-number gets
    // InterfaceSpeedBad formatted with the option name.
    const Case cases[] = {
        {"100000", 100000, ""},
        {"1", 1, ""},
        {"auto", 0, ""},
        {"adaptive", 0xFFFF, ""},
        {"100001", 0, "interface speed 100001 is out of range"},
        {"0", 0, "interface speed 0 is out of range"},
        {"fast", 0, (ResFormat(TdText::InterfaceSpeedBad) % "--drv_interface_speed").Str()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        TdEmuTargetInfo info;
        const Args args{"--drv_interface_speed", c.value};
        const std::string shown = ErrorOf([&] { info.ParseOptions(args.argc(), args.argv()); });
        // An empty refusal means the parse must show nothing and store the expected speed.
        if (c.refusal.empty())
        {
            EXPECT_EQ(shown, "");
            EXPECT_EQ(info.interfaceSpeed, c.speed);
        }
        else
            EXPECT_NE(shown.find(c.refusal), std::string::npos) << shown;
    }
}

TEST_F(Options, AcceptedOptionsSetTheirFields)
{
    TdEmuTargetInfo info;
    // The core name here is in lower case and the FPU name in mixed case; both are accepted. Both
    // -p and --proc_device_desc_file are given, and both reset options are given, so the checks
    // below show which of each pair takes effect.
    const Args args{"--cpu",
                    "cortex-m33",
                    "--fpu=VFPv5_SP",
                    "--device",
                    "ZX32F1",
                    "--semihosting",
                    "--proc_debug_semihosting",
                    "-p",
                    "/dev/a.ddf",
                    "--proc_device_desc_file",
                    "/dev/b.ddf",
                    "--proc_stack_main",
                    "0x20000000,0x20001000",
                    "--proc_stack_main_ns",
                    "--proc_stack_irq",
                    "IRQ_TOP",
                    "--proc_generic_plugin_cmdline",
                    "x y",
                    "--proc_disable_bitband",
                    "--proc_disable_exception_remapper",
                    "--drv_reset_to_pgm_start",
                    "--drv_reset_to_cpu_start",
                    "--drv_vector_table_base",
                    "__vector_table",
                    "--drv_suppress_download",
                    "--drv_verify_download",
                    "--drv_disable_device_macros",
                    "--drv_communication",
                    "USB:1",
                    "--drv_communication_log",
                    "/tmp/com.log",
                    "--drv_interface",
                    "SWD",
                    "--drv_swo_clock_setup",
                    "72000000,2000000,0",
                    "--drv_catch_exceptions",
                    "7FF",
                    "--drv_default_breakpoint",
                    "2",
                    "--drv_restore_breakpoints",
                    "main",
                    "--drv_mtb_regbase",
                    "0x41006000",
                    "--drv_mtb_dwtregbase",
                    "010",
                    "--drv_mtb_minramaddr",
                    "536870912"};
    EXPECT_EQ(info.ParseOptions(args.argc(), args.argv()), 0);
    EXPECT_EQ(info.coreFlags, 0x1b8bfu);
    EXPECT_EQ(info.coreSubtype, 2u);
    EXPECT_EQ(info.coreName, "cortex-m33");
    EXPECT_EQ(info.fpuCode, 17);
    EXPECT_EQ(info.deviceName, "ZX32F1");
    EXPECT_EQ(info.semihostingMode, TdTargetInfo::ModeOn);
    EXPECT_TRUE(info.debugSemihosting);
    EXPECT_EQ(info.deviceDescriptionFile, "/dev/a.ddf") << "-p wins";
    EXPECT_TRUE(info.deviceDescriptionGiven);
    // The ranges come out in the order IRQ, main, main non-secure, not in command-line order. A
    // single-value range such as IRQ_TOP is used as both its start and its end.
    ASSERT_EQ(info.stackRanges.size(), 3u);
    EXPECT_EQ(info.stackRanges[0].kindName, "IRQ_STACK");
    EXPECT_EQ(info.stackRanges[0].start, "IRQ_TOP");
    EXPECT_EQ(info.stackRanges[0].end, "IRQ_TOP");
    EXPECT_EQ(info.stackRanges[1].kindName, "MAIN_STACK");
    EXPECT_EQ(info.stackRanges[2].kindName, "MAIN_STACK_NS");
    EXPECT_EQ(info.stackRanges[2].end, "0x20001000") << "the non-secure stack takes the main stack's value";
    EXPECT_EQ(info.genericPluginCommandLine, "x y");
    EXPECT_FALSE(info.bitBandEnabled);
    EXPECT_FALSE(info.exceptionRemapperEnabled);
    // With --drv_reset_to_pgm_start and --drv_reset_to_cpu_start both given, the result is reset
    // to CPU start.
    EXPECT_FALSE(info.resetToProgramStart);
    EXPECT_EQ(info.vectorTableBase, "__vector_table");
    EXPECT_TRUE(info.suppressDownload);
    // --drv_verify_download with no value selects verifying everything.
    EXPECT_TRUE(info.verifyAll);
    EXPECT_FALSE(info.deviceMacrosEnabled);
    EXPECT_EQ(info.communication, "USB:1");
    EXPECT_EQ(info.communicationLog, "/tmp/com.log");
    EXPECT_EQ(info.interface, TdEmuTargetInfo::Swd);
    EXPECT_EQ(info.swoClockSetup[0], 72000000u);
    EXPECT_EQ(info.swoClockSetup[1], 2000000u);
    EXPECT_EQ(info.catchExceptions, 0x7FFu);
    EXPECT_EQ(info.defaultBreakpointKind, 2u);
    EXPECT_EQ(info.restoreBreakpointsLocation, "main");
    uint32_t value = 0;
    // Each MTB getter returns whether its option was given and parses the number with its base
    // prefix. 0x41006000 is read as hex, 010 as octal, and 536870912 as decimal, which equals
    // 0x20000000.
    EXPECT_TRUE(info.GetMtbRegBase(value));
    EXPECT_EQ(value, 0x41006000u);
    EXPECT_TRUE(info.GetMtbDwtRegBase(value));
    EXPECT_EQ(value, 8u) << "a leading 0 reads as octal";
    EXPECT_TRUE(info.GetMtbMinRamAddr(value));
    EXPECT_EQ(value, 0x20000000u);
    value = 77;
    EXPECT_FALSE(info.GetMtbMaxRamAddr(value));
    EXPECT_EQ(value, 77u) << "an option not given leaves the value alone";
}

TEST_F(Options, SemihostingAndVerifyAndInterfaceValues)
{
    struct Case
    {
        Args args;
        int semihosting;
        bool verifyAll;
        bool verifyBoundaries;
        int interface;
    };
    // Each command line sets one of the fields, and the others are expected to keep their
    // defaults. The interface is compared as a plain number: cjtag gives 2 and AUTO gives 3.
    const Case cases[] = {
        {{"--semihosting=none"}, TdTargetInfo::ModeNone, false, false, 0},
        {{"--semihosting", "zel_breakpoint"}, TdTargetInfo::ModeLibrarySymbol, false, false, 0},
        {{"--semihosting", "on"}, TdTargetInfo::ModeOn, false, false, 0},
        {{"--drv_verify_download", "all"}, TdTargetInfo::ModeAbsent, true, false, 0},
        {{"--drv_verify_download=boundaries"}, TdTargetInfo::ModeAbsent, false, true, 0},
        {{"--drv_interface", "cjtag"}, TdTargetInfo::ModeAbsent, false, false, 2},
        {{"--drv_interface", "AUTO"}, TdTargetInfo::ModeAbsent, false, false, 3},
        {{"--drv_interface", "Swd"}, TdTargetInfo::ModeAbsent, false, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.words.front());
        TdEmuTargetInfo info;
        EXPECT_EQ(info.ParseOptions(c.args.argc(), c.args.argv()), 0);
        EXPECT_EQ(info.semihostingMode, c.semihosting);
        EXPECT_EQ(info.verifyAll, c.verifyAll);
        EXPECT_EQ(info.verifyBoundaries, c.verifyBoundaries);
        EXPECT_EQ(info.interface, c.interface);
    }
}

TEST_F(Options, ByteOrderByCoreAndOptions)
{
    struct Case
    {
        Args args;
        bool instructionsBig;
        bool dataBig;
    };
    // The single letters b and l are accepted for big and little. --BE8 keeps instructions
    // little-endian in either case, while --BE32 forces both instructions and data to big-endian,
    // even on a byte-invariant core.
    const Case cases[] = {
        {{"--endian", "big"}, true, true},
        {{"--endian=b", "--cpu", "ARM926EJ-S"}, true, true},
        {{"--endian", "little", "--cpu", "Cortex-R4"}, false, false},
        {{"--endian", "l"}, false, false},
        {{"--endian", "big", "--BE8"}, false, true},
        {{"--endian", "big", "--cpu", "ARM1176JZ-S", "--be8"}, false, true},
        // Cores of architecture 7 and the M, R and A profiles are byte-invariant big-endian.
        {{"--endian", "big", "--cpu", "Cortex-R5"}, false, true},
        {{"--endian", "big", "--cpu", "Cortex-A9"}, false, true},
        {{"--endian", "big", "--cpu", "Cortex-M0"}, false, true},
        {{"--endian", "big", "--cpu", "Cortex-R5", "--BE32"}, true, true},
        {{"--endian", "big", "--cpu", "Cortex-R5", "--be32"}, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(
            testing::PrintToString(std::vector<std::string>(c.args.words.begin(), c.args.words.end())));
        TdEmuTargetInfo info;
        EXPECT_EQ(info.ParseOptions(c.args.argc(), c.args.argv()), 0);
        EXPECT_EQ(info.instructionsBigEndian, c.instructionsBig);
        EXPECT_EQ(info.dataBigEndian, c.dataBig);
    }
}

TEST_F(Options, SettingsFileIsNamedAfterTheImage)
{
    struct Case
    {
        const char* image;
        const char* settings;
    };
    // /work/.hidden is cut at its leading dot, which leaves just ".ini" as the file name.
    // Backslashes also count as folder separators, so the dot search starts after the last one.
    const Case cases[] = {
        {"/work/app.v2.out", "/work/app.ini"}, // cut at the first dot of the file name
        {"/work/app.out", "/work/app.ini"},
        {"/my.project/app", "/my.project/app.ini"}, // a dot in a folder name does not count
        {"/my.project/app.v2.out", "/my.project/app.ini"},
        {"/work/.hidden", "/work/.ini"},
        {"app.elf", "app.ini"},
        {"C:\\work\\app.out", "C:\\work\\app.ini"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.image);
        TdEmuTargetInfo info;
        info.SetImagePath(c.image);
        EXPECT_EQ(info.GetImagePath(), c.image);
        EXPECT_EQ(info.GetSettingsPath(), c.settings);
    }
}

TEST_F(Options, DriverTypeNamesAndTitles)
{
    struct Case
    {
        int id;
        const char* key;
        uint32_t title;
    };
    // Driver ids 10 and 7 have their own key and title, and the other ids shown fall back to
    // Unknown. DriverTitleText must agree with the title of the info just set.
    const Case cases[] = {{10, "StLinkDriver", TdText::TitleStLinkDriver},
                          {7, "JLinkDriver", TdText::TitleJLinkDriver},
                          {0, "Unknown", TdText::TitleUnknownDriver},
                          {3, "Unknown", TdText::TitleUnknownDriver}};
    for (const Case& c : cases)
    {
        TdEmuTargetInfo info;
        info.SetDriverType(c.id);
        EXPECT_EQ(info.GetDriverKeyName(), c.key);
        EXPECT_EQ(info.GetDriverTitle(), LoadStr(c.title));
        EXPECT_EQ(DriverTitleText(), LoadStr(c.title));
    }
}

TEST_F(Options, MtbBufferFitsTheLargestAlignedBlock)
{
    struct Case
    {
        uint32_t start;
        uint32_t size;
        bool fits;
        uint32_t blockStart;
        uint32_t blockSize;
        bool warned;
    };
    // The range 0x20000400 + 0x3000 ends at 0x20003400. The block chosen is 0x1000 bytes at
    // 0x20001000, because a 0x2000 block at 0x20002000 would end past that range. The 0x400000
    // case yields only 0x100000 and warns. The odd 0x1E range at 0x20000001 fits no block.
    const Case cases[] = {
        {0x20000400, 0x3000, true, 0x20001000, 0x1000, true},
        {0x20000000, 0x1000, true, 0x20000000, 0x1000, false},
        {0x20000000, 0x400000, true, 0x20000000, 0x100000, true},
        {0x20000001, 0x1E, false, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        // The warning is a line of the host's log.
        KernelSim kernel;
        // A fresh kernel is bound for each case so that LogLines holds only the lines of that
        // case.
        ASSERT_EQ(BindKernel(kernel.Table()), 0);
        uint32_t start = 0;
        uint32_t size = 0;
        EXPECT_EQ(TdEmuTargetInfo::FitMtbBuffer(c.start, c.size, start, size, true), c.fits);
        if (c.fits)
        {
            EXPECT_EQ(start, c.blockStart);
            EXPECT_EQ(size, c.blockSize);
        }
        bool warned = false;
        for (const KsLogLine& line : kernel.Model().LogLines())
            warned |= line.kind == 2 && line.text.find("does not match MTB buffer") != std::string::npos &&
                      line.text.find("0x20000400 - 0x20003400") != std::string::npos;
        // The warning text is only looked for with the first case's range, so cases warning about
        // other ranges count as not warned here.
        EXPECT_EQ(warned, c.warned && c.start == 0x20000400) << "the range's start and end are named";
    }
}

TEST_F(Options, NotificationsMoveTheSemihostingDecision)
{
    // The override lets the test decide whether the application symbol exists.
    struct Probe : TdEmuTargetInfo
    {
        bool symbol = false;
        bool HasApplicationSymbol(const char*) override { return symbol; }
    };
    Probe info;
    const Args args{"--cpu", "Cortex-M3"};
    info.ParseOptions(args.argc(), args.argv());
    // On Cortex-M3 with no semihosting option, notification 8 enables BKPT semihosting, but only
    // provisionally.
    info.OnNotify(8);
    EXPECT_TRUE(info.IsSemihostingEnabled());
    EXPECT_EQ(info.GetSemihostingKind(), TdTargetInfo::KindBkpt);
    EXPECT_TRUE(info.IsBkptSemihosting());
    EXPECT_EQ(info.semihostingState, TdTargetInfo::Provisional);
    info.symbol = true;
    // With the symbol present, notification 7 switches to the library symbol and marks the
    // decision final. Clearing the symbol afterwards must not undo it.
    info.OnNotify(7);
    EXPECT_EQ(info.GetSemihostingKind(), TdTargetInfo::KindLibrarySymbol);
    EXPECT_EQ(info.semihostingState, TdTargetInfo::Final);
    info.symbol = false;
    EXPECT_EQ(info.GetSemihostingKind(), TdTargetInfo::KindLibrarySymbol) << "a final decision stays";

    Probe missing;
    const Args library{"--cpu", "ARM7TDMI", "--semihosting", "zel_breakpoint"};
    missing.ParseOptions(library.argc(), library.argv());
    // With library semihosting requested and the symbol absent, notification 7 disables
    // semihosting and shows a message naming __zel_semihosting.
    missing.OnNotify(7);
    EXPECT_FALSE(missing.IsSemihostingEnabled());
    EXPECT_NE(ShownMessages::Instance().All().find("__zel_semihosting"), std::string::npos);
}

// ---- core table ----

TEST_F(Options, CoreNamesAreFoundIgnoringCaseOnly)
{
    struct Case
    {
        const char* name;
        const char* row;
    };
    // Lookup ignores letter case but nothing else, so a trailing space or an empty name finds no
    // row. An architecture name such as 7-m finds its own row.
    const Case cases[] = {{"cortex-m3", "Cortex-M3"},  {"CORTEX-M3", "Cortex-M3"},
                          {"Cortex-M3 ", nullptr},     {"7-m", "7-M"},
                          {"xscale", "XScale"},        {"", nullptr},
                          {"Cortex-M0+", "Cortex-M0+"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TdCoreRow* row = FindCore(c.name);
        if (!c.row)
            EXPECT_EQ(row, nullptr);
        else
        {
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->name, c.row);
        }
    }
    int rows = 0;
    // The table ends at a row with a null name. 73 rows come before it, so adding or removing a
    // row changes this count.
    for (const TdCoreRow* row = CoreTableRows(); row->name; ++row)
        ++rows;
    EXPECT_EQ(rows, 73);
}

TEST_F(Options, CorePredicates)
{
    struct Case
    {
        const char* core;
        bool m0Plus, m0OrM0Plus, m1, m3, m4, m7, m33, arm7, arm9, arm9e, mProfile;
    };
    // SC000 counts as M0 and SC300 counts as M3. Cortex-MS1 is M-profile but not M1, ARM1156T2-S
    // is not M-profile, XScale counts as ARM9E and ARM920T counts as ARM9.
    const Case cases[] = {
        {"Cortex-M0+", true, true, false, false, false, false, false, false, false, false, true},
        {"Cortex-M0", false, true, false, false, false, false, false, false, false, false, true},
        {"SC000", false, true, false, false, false, false, false, false, false, false, true},
        {"SC300", false, false, false, true, false, false, false, false, false, false, true},
        {"Cortex-M1", false, false, true, false, false, false, false, false, false, false, true},
        {"Cortex-MS1", false, false, false, false, false, false, false, false, false, false, true},
        {"Cortex-M4", false, false, false, false, true, false, false, false, false, false, true},
        {"ARM1156T2-S", false, false, false, false, false, false, false, false, false, false, false},
        {"Cortex-M7", false, false, false, false, false, true, false, false, false, false, true},
        {"Cortex-M33", false, false, false, false, false, false, true, false, false, false, true},
        {"ARM7TDMI-S", false, false, false, false, false, false, false, true, false, false, false},
        {"ARM920T", false, false, false, false, false, false, false, false, true, false, false},
        {"XScale", false, false, false, false, false, false, false, false, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.core);
        TdEmuTargetInfo info;
        const Args args{"--cpu", c.core};
        info.ParseOptions(args.argc(), args.argv());
        EXPECT_EQ(info.IsCortexM0Plus(), c.m0Plus);
        EXPECT_EQ(info.IsCortexM0OrM0Plus(), c.m0OrM0Plus);
        EXPECT_EQ(info.IsCortexM1(), c.m1);
        EXPECT_EQ(info.IsCortexM3(), c.m3);
        EXPECT_EQ(info.IsCortexM4(), c.m4);
        // There is no column of its own for this predicate; it must equal the M3 column OR the M4
        // column.
        EXPECT_EQ(info.IsCortexM3OrM4(), c.m3 || c.m4);
        EXPECT_EQ(info.IsCortexM7(), c.m7);
        EXPECT_EQ(info.IsCortexM33(), c.m33);
        EXPECT_EQ(info.IsArm7(), c.arm7);
        EXPECT_EQ(info.IsArm9(), c.arm9);
        EXPECT_EQ(info.IsArm9E(), c.arm9e);
        EXPECT_EQ(info.IsMProfile(), c.mProfile);
    }
}

TEST_F(Options, FpuNames)
{
    struct Case
    {
        const char* name;
        uint32_t code;
    };
    // Names match in any case, and SOFT and none both give 1. The neon variants add 0x10000 to the
    // base code: vfpv3neon is 0x10000 + 14 and vfpv4neon is 0x10000 + 16. A bare neon gives 0.
    const Case cases[] = {{"SOFT", 1},      {"none", 1},       {"VFP1", 2},
                          {"vfp9-s", 6},    {"vfpv3_d16", 14}, {"vfpv3neon", 0x1000E},
                          {"vfpv4_sp", 16}, {"vfpv5_d16", 18}, {"vfpv4neon", 0x10010},
                          {"neon", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(FpuCode(c.name), c.code) << c.name;
}

} // namespace
