// What the MTB engine keeps and runs around a session: its settings in the project's settings
// file, the project's trace set-up macro, and the saved listing's lines and header.
#include "../common/ZelOwnProcess.h"

#include "disasm/DbuInstrInfoServices.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "trace/mtb/TdJTagTraceMTB.h"
#include "trace/mtb/TdMtbRecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// A target that holds no MTB: enough for what the engine does at session start and end.
class SessionTarget : public TdMtbTarget
{
public:
    uint32_t ReadWord(uint32_t) override { return 0; }
    void WriteWord(uint32_t, uint32_t) override {}
    bool ReadMemory(uint32_t, uint32_t, uint8_t*) override { return false; }
    uint32_t ReadPc() override { return 0; }
    void InvalidateCache() override {}
    void RunSetupMacro(const char* name) override { macros.push_back(name); }
    bool SettingsFile(std::string& path, std::string& section) override
    {
        if (settingsPath.empty())
            return false;
        path = settingsPath;
        section = "JLINK_ID";
        return true;
    }

    std::string settingsPath;
    std::vector<std::string> macros;
};

std::string SettingsPath()
{
    return (std::filesystem::path(testing::TempDir()) / ("mtb-settings-" + std::to_string(getpid()) + ".ini"))
        .string();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Engine
{
    explicit Engine(const std::string& path = {})
    {
        auto owned = std::make_unique<SessionTarget>();
        target = owned.get();
        target->settingsPath = path;
        engine = std::make_unique<TdJTagTraceMTB>(std::move(owned));
        engine->SetEngineChosen(true);
    }
    SessionTarget* target = nullptr;
    std::unique_ptr<TdJTagTraceMTB> engine;
};

// The three keys are read at session start from the driver's section (a value that does not
// parse takes its default), clamped, and written back at session end with every other line of
// the file kept.
TEST(MtbSettingsFile, IsReadAtStartAndWrittenBackAtTheEnd)
{
    struct Case
    {
        const char* name;
        const char* file;
        uint32_t bufferSize; // as applied
        uint32_t stall;
        uint32_t portSize;
    } cases[] = {
        {"values",
         "[JLINK_ID]\nTraceBufferSize=0x00002000\nTraceStallIfFIFOFull=0x00000001\n"
         "TracePortSize=0x00000004\n",
         0x2000, 1, 4},
        {"unparsable", "[JLINK_ID]\nTraceBufferSize=lots\nTraceStallIfFIFOFull=yes\nTracePortSize=4\n",
         0x10000, 0, 0},
        {"another section only", "[OTHER]\nTraceBufferSize=0x00002000\n", 0x10000, 0, 0},
        {"clamped up", "[JLINK_ID]\nTraceBufferSize=0x00000010\n", 256, 0, 0},
        {"clamped down", "[JLINK_ID]\nTraceBufferSize=0x10000000\n", 0x400000, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = SettingsPath();
        std::ofstream(path) << "[Other]\nkept=1\n" << c.file;
        Engine e(path);
        e.engine->Initialize();
        EXPECT_EQ(e.engine->Settings().traceBufferSize, c.bufferSize);
        EXPECT_EQ(e.engine->Settings().appliedSize, c.bufferSize);
        EXPECT_EQ(e.engine->Settings().traceStallIfFifoFull, c.stall);
        EXPECT_EQ(e.engine->Settings().tracePortSize, c.portSize);

        e.engine->Settings().traceBufferSize = 0x8000;
        e.engine->Shutdown();
        const std::string written = ReadAll(path);
        EXPECT_NE(written.find("[Other]\nkept=1\n"), std::string::npos) << written;
        EXPECT_NE(written.find("TraceBufferSize=0x00008000"), std::string::npos) << written;
        Engine next(path);
        next.engine->Initialize();
        EXPECT_EQ(next.engine->Settings().traceBufferSize, 0x8000u);
        std::filesystem::remove(path);
    }
}

// Without a settings file a user at the screen is told the settings are neither read nor kept;
// other uses go on with the defaults. An engine the connect did not choose does not look.
TEST(MtbSettingsFile, MissingFileIsAnErrorOnlyForAUserAtTheScreen)
{
    ZEL_IN_OWN_PROCESS();
    Engine quiet;
    UxSetUsingMode(UxUsingMode::Testing);
    EXPECT_NO_THROW(quiet.engine->Initialize());
    EXPECT_EQ(quiet.engine->Settings().traceBufferSize, 0x10000u);
    EXPECT_NO_THROW(quiet.engine->Shutdown());

    static std::vector<std::string> logged;
    SetHostLogWriter([](int, const std::string& text) { logged.push_back(text); });
    UxSetUsingMode(UxUsingMode::IDE);
    Engine shown;
    EXPECT_THROW(shown.engine->Initialize(), DbuErrorException);
    EXPECT_THROW(shown.engine->Shutdown(), DbuErrorException);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_NE(logged[0].find("has no settings file"), std::string::npos) << logged[0];
    Engine notChosen;
    notChosen.engine->SetEngineChosen(false);
    EXPECT_NO_THROW(notChosen.engine->Initialize());
    EXPECT_NO_THROW(notChosen.engine->Shutdown());
}

// Settings that cannot be written at session end are not dropped silently.
TEST(MtbSettingsFile, AFileThatCannotBeWrittenIsReported)
{
    ZEL_IN_OWN_PROCESS();
    static std::vector<std::string> logged;
    SetHostLogWriter([](int, const std::string& text) { logged.push_back(text); });
    UxSetUsingMode(UxUsingMode::Testing);
    const std::string path =
        (std::filesystem::path(testing::TempDir()) / "no-such-folder" / "project.ini").string();
    Engine e(path);
    e.engine->Initialize();
    e.engine->Shutdown();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("The trace settings could not be written to " + path + "."), std::string::npos)
        << logged[0];
}

// The project's set-up macro runs before a go only while trace is chosen and wanted.
TEST(MtbConfigureMacro, RunsOnlyWhileTraceIsChosenAndWanted)
{
    struct Case
    {
        bool chosen;
        bool enabled;
        bool secondEnabled;
        bool runs;
    } cases[] = {{true, true, false, true},
                 {true, false, true, true},
                 {true, false, false, false},
                 {false, true, false, false}};
    for (const Case& c : cases)
    {
        Engine e;
        e.engine->SetEngineChosen(c.chosen);
        e.engine->Settings().traceEnabled = c.enabled;
        e.engine->Settings().secondEnabled = c.secondEnabled;
        e.engine->RunConfigureMacro();
        EXPECT_EQ(e.target->macros,
                  c.runs ? std::vector<std::string>{"execConfigureTraceETM"} : std::vector<std::string>{})
            << c.chosen << c.enabled << c.secondEnabled;
    }
}

// Disassembly as the kernel gives it: the encoding, the mnemonic, the operands and a comment.
class ListingDisassembly : public DbuInstrInfoServices
{
public:
    DkZoneId ZoneForAddress(bool, uint64_t) override { return 0; }
    int16_t GetInstructionInfo(const DkLocation&, DbuKernelInstruction&) override { return -1; }
    uint32_t GetInstructionClass(const DkLocation&) override { return 0; }
    bool IsExceptionEntryLocation(const DkLocation&) override { return false; }
    bool FunctionStartsAt(uint64_t) override { return false; }
    bool StatementTextAt(const DkLocation&, std::string&) override { return false; }
    int16_t Disassemble(const DkLocation& location, const uint16_t (&)[4], std::string& text) override
    {
        if (location.address == 0x08000100)
            text = "0xB510    PUSH      {R4, LR}   ";
        else if (location.address == 0x08000102)
            text = "0x4A03    LDR       R2, [PC, #12]   ; [0x08000110] =0x20000000";
        else
            return -1;
        return 0;
    }
    std::string LocationText(const DkLocation&) override { return {}; }
    void ReadWord32(uint64_t, uint32_t&) override {}
    std::vector<DbuImageSection> ImageSections() override { return {}; }
};

// A saved line: in columns (form 3) or separated by tabs (form 6), the disassembly split into
// opcode, mnemonic, operands and comment; the window's cells (form 2) keep the opcode only.
TEST(MtbListing, SavedLinesSplitTheDisassemblyIntoItsColumns)
{
    ListingDisassembly disassembly;
    SetInstrInfoServices(&disassembly);
    TdMtbRecord plain;
    plain.address = 0x08000100;
    plain.time = 7;
    TdMtbRecord commented;
    commented.address = 0x08000102;
    commented.time = 8;
    TdMtbRecord unreadable;
    unreadable.address = 0x60000000;
    unreadable.time = 9;
    TdMtbRecord bad;
    bad.kind = TdMtbRecord::kBadRange;
    bad.noAddress = 1;
    bad.address = 0x08000200;
    bad.extra = 0x08400000;
    const TdMtbTimeFormat cycles;
    struct Case
    {
        const TdMtbRecord* record;
        int mode;
        std::string line;
    } cases[] = {
        {&plain, kMtbFormatColumns,
         "000012    000007        0x08000100  0xB510      PUSH     {R4, LR}                     "},
        {&plain, kMtbFormatTabs, "000012\t000007\t0x08000100\t0xB510\tPUSH\t{R4, LR}\t"},
        {&commented, kMtbFormatColumns,
         "000012    000008        0x08000102  0x4A03      LDR      R2, [PC, #12]                "
         "; [0x08000110] =0x20000000 ; "},
        {&commented, kMtbFormatTabs,
         "000012\t000008\t0x08000102\t0x4A03\tLDR\tR2, [PC, #12]\t; [0x08000110] =0x20000000 ; "},
        {&commented, kMtbFormatCells, "000012\t000008\t0x08000102\t0x4A03\t"},
        {&unreadable, kMtbFormatTabs, "000012\t000009\t0x60000000\t\t\t\t"},
        {&bad, kMtbFormatTabs,
         "000012\t000000\t\tTrace data error: no code path from 0x08000200 to 0x08400000\t\t\t"},
        {&plain, kMtbFormatPcOnly, ""},
    };
    for (const Case& c : cases)
    {
        uint32_t pc = 0;
        bool hasPc = false;
        EXPECT_EQ(FormatMtbRecord(*c.record, 12, c.mode, cycles, &pc, &hasPc), c.line) << "form " << c.mode;
        EXPECT_EQ(pc, c.record->address);
        EXPECT_EQ(hasPc, c.record->noAddress == 0);
    }
    SetInstrInfoServices(nullptr);
}

// The saved file's header: title and date, the column titles (time or cycles), and in columns
// the rule line under them.
TEST(MtbListing, HeaderNamesTheColumnsOfTheSavedLines)
{
    std::tm moment{};
    moment.tm_year = 126;
    moment.tm_mon = 11;
    moment.tm_mday = 4;
    moment.tm_hour = 9;
    moment.tm_min = 5;
    moment.tm_sec = 7;
    moment.tm_isdst = -1;
    const std::time_t when = std::mktime(&moment);
    EXPECT_EQ(
        FormatMtbHeader(kMtbFormatHeaderColumns, false, when),
        "Trace Fri Dec  4 09:05:07 2026\n\n"
        "#         Cycles        Address     Opcode      Mnemonic Instruction                  Comment\n"
        "+---------+-------------+-----------+-----------+--------+----------------------------+"
        "----------------------------------");
    EXPECT_EQ(
        FormatMtbHeader(kMtbFormatHeaderTabs, true, when),
        "\tTrace\t\tFri Dec  4 09:05:07 2026\n\n#\tTime\tAddress\tOpcode\tMnemonic\tInstruction\tComment");
    EXPECT_EQ(FormatMtbHeader(kMtbFormatColumns, true, when), "");
}

} // namespace
