// Parameters and locals where the program really stopped: the test program and the test
// firmware run on the simulated board, without and with optimisation, to a line, and the
// model reads their variables there. The values follow from what the program computed; where
// the compiler kept a variable nowhere, the model says it has been optimised out, as other
// debuggers do.
#include "ImageModelFixture.h"
#include "SimulatedStop.h"
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImContext.h"
#include "image/ImExpression.h"

#include <optional>

namespace
{

// Where the program stops on a source line: where a breakpoint on the line lands (its first
// statement beginning), or the last code of the line.
enum class Where
{
    LineStart,
    LastCodeOfLine,
    FunctionEntry,
};

struct VariableCheck
{
    const char* expression;
    // What the model shows without and with optimisation; null where the program gives no
    // defined value to compare with (a local before the code that sets it, at -O0).
    const char* unoptimised;
    const char* optimised;
};

struct Stop
{
    std::string source; // marker text, or the function's name
    Where where;
    std::vector<VariableCheck> checks;
};

struct Build
{
    const char* label;
    const char* elf;
    bool optimised;
};

struct Program
{
    std::vector<Build> builds;
    std::string sourcePath;
};

class StoppedProgram
{
public:
    StoppedProgram(const char* elf, const std::string& sourcePath, const Stop& stop)
    {
        std::string error;
        m_image = ImImage::Load(elf, error);
        if (m_image == nullptr)
            throw std::runtime_error(error);
        m_stop = std::make_unique<SimulatedStop>(elf, StopAddress(sourcePath, stop), m_registers);
        m_context = std::make_unique<ImContext>(m_image.get(), m_registers, *m_stop);
    }

    std::string Evaluate(const std::string& text) const
    {
        std::string error;
        auto expression = ImExpression::Parse(text, m_image.get(), error);
        ImValue value;
        std::string out;
        if (expression == nullptr || !expression->Evaluate(*m_context, value, error) ||
            !m_context->Format(value, ImFormat::Natural, out, error))
            return "error: " + error;
        return out;
    }

    ImContext& Context() const { return *m_context; }
    const ImImage& Image() const { return *m_image; }

private:
    uint64_t StopAddress(const std::string& sourcePath, const Stop& stop) const
    {
        if (stop.where == Where::FunctionEntry)
            return m_image->Symbol(m_image->Lookup(stop.source, ImSymFunction))->address;
        const uint32_t line = LineContainingIn(sourcePath, stop.source);
        if (line == 0)
            throw std::runtime_error("no line with " + stop.source);
        const std::string file = sourcePath.substr(sourcePath.rfind('/') + 1);
        std::optional<uint64_t> address;
        for (ImStatementId id : m_image->StatementsAtSource(file, line))
        {
            const ImStatement* statement = m_image->Statement(id);
            if (statement->end == statement->start)
                continue;
            if (stop.where == Where::LineStart && statement->isStepPoint &&
                (!address || statement->start < *address))
                address = statement->start;
            if (stop.where == Where::LastCodeOfLine && (!address || statement->start > *address))
                address = statement->start;
        }
        if (!address)
            throw std::runtime_error("no code on the line with " + stop.source);
        return *address;
    }

    ImRegisterSet m_registers{ImCoreProfile::CortexM, false};
    std::unique_ptr<ImImage> m_image;
    std::unique_ptr<SimulatedStop> m_stop;
    std::unique_ptr<ImContext> m_context;
};

void CheckAllStops(const Program& program, const std::vector<Stop>& stops)
{
    for (const Build& build : program.builds)
    {
        for (const Stop& stop : stops)
        {
            SCOPED_TRACE(std::string(build.label) + " at " + stop.source);
            StoppedProgram stopped(build.elf, program.sourcePath, stop);
            for (const VariableCheck& check : stop.checks)
            {
                const char* expected = build.optimised ? check.optimised : check.unoptimised;
                if (expected != nullptr)
                {
                    EXPECT_EQ(stopped.Evaluate(check.expression), expected) << check.expression;
                }
            }
        }
    }
}

std::string Marker(const char* name)
{
    return std::string("@") + name + " ";
}

// The optimised program twice: with DWARF 5 location lists (.debug_loclists) and DWARF 4 ones
// (.debug_loc).
const Program kTestProgram{{{"-O0", ZEL_IMAGEMODEL_PROGRAM_O0_ELF, false},
                            {"-O1", ZEL_IMAGEMODEL_PROGRAM_O1_ELF, true},
                            {"-O1 DWARF 4", ZEL_IMAGEMODEL_PROGRAM_O1_DWARF4_ELF, true}},
                           ZEL_IMAGEMODEL_PROGRAM_SOURCE};
const Program kFirmware{{{"-O0", ZEL_FIRMWARE_O0_ELF, false}, {"-O1", ZEL_FIRMWARE_ELF, true}},
                        std::string(ZEL_FIRMWARE_SOURCE_DIR) + "/main.c"};

} // namespace

// Arguments in registers and in two registers, locals in registers, in pieces, folded into
// constants or computed: each reads as what the program computed.
TEST(ProgramVariables, ParametersAndLocalsReadAsTheProgramComputedThem)
{
    const std::vector<Stop> stops = {
        {Marker("count_add"),
         Where::LineStart,
         {{"step", "2", "2"}, {"calls", "0", "0"}, {"step + calls", "2", "2"}}},
        {Marker("widen_store"),
         Where::LineStart,
         {{"wide", "1234605616436508552", "1234605616436508552"},
          {"shift", "4", "4"},
          {"moved", "77162851027281784", "77162851027281784"},
          {"moved == wide >> shift", "1", "1"}}},
        {Marker("split_store"),
         Where::LineStart,
         {{"q", "{lo = 4, hi = 7}", "{lo = 4, hi = 7}"}, {"q.lo * q.hi", "28", "28"}, {"k", "3", "3"}}},
        {Marker("fixed_store"),
         Where::LineStart,
         {{"limit", "12", "12"}, {"local", "15", "15"}, {"local - limit", "3", "3"}}},
        {Marker("scale_store"), Where::LineStart, {{"factor", "2.5", "2.5"}, {"x * factor", "3.75", "3.75"}}},
        {Marker("main_done"), Where::LineStart, {{"p", "{lo = 1, hi = 2}", "{lo = 1, hi = 2}"}}},
    };
    CheckAllStops(kTestProgram, stops);
}

// Of two locals of one name, the one whose block holds the PC is seen.
TEST(ProgramVariables, ALocalOfAnInnerBlockIsSeenInItsBlockOnly)
{
    const std::vector<Stop> stops = {
        {Marker("blocks_first"), Where::LineStart, {{"part", "5", "5"}, {"total", "0", "0"}}},
        {Marker("blocks_second"), Where::LineStart, {{"part", "12", "12"}, {"total", "5", "5"}}},
        {"main",
         Where::FunctionEntry,
         {{"part", "error: unknown symbol 'part'", "error: unknown symbol 'part'"}}},
    };
    CheckAllStops(kTestProgram, stops);
}

// Where the optimised program no longer keeps a variable, or keeps only a part of it, that part
// reads as optimised out and any use of it fails; sizeof still knows its type.
TEST(ProgramVariables, WhatTheCompilerDroppedReadsAsOptimisedOut)
{
    const std::vector<Stop> stops = {
        {Marker("widen_end"),
         Where::LastCodeOfLine,
         {{"moved", "77162851027281784", "77162851027281784"},
          {"wide", "1234605616436508552", "<optimized out>"},
          {"wide + 1", "1234605616436508553", "error: value has been optimized out"}}},
        {Marker("split_end"),
         Where::LastCodeOfLine,
         {{"q", "{lo = 4, hi = 7}", "{lo = <optimized out>, hi = 7}"},
          {"q.hi", "7", "7"},
          {"q.lo", "4", "<optimized out>"},
          {"q.lo + 1", "5", "error: value has been optimized out"}}},
        {"Fixed",
         Where::FunctionEntry,
         {{"n", nullptr, "3"},
          {"local", nullptr, "<optimized out>"},
          {"local * 2", nullptr, "error: value has been optimized out"},
          {"&local", nullptr, "error: cannot take the address of a value that is not in memory"},
          {"sizeof(local)", "4", "4"},
          {"sizeof local == sizeof(int)", "1", "1"}}},
    };
    CheckAllStops(kTestProgram, stops);
}

// The firmware's main loop: the optimised build keeps `next` in a register for part of the body
// and passes it to Accumulate in another.
TEST(ProgramVariables, TheFirmwaresLoopVariablesReadAsItComputedThem)
{
    const std::vector<Stop> stops = {
        {"int32_t next = g_counter + 1;", Where::LineStart, {{"next", nullptr, "<optimized out>"}}},
        {"g_counter = next;", Where::LineStart, {{"next == g_counter + 1", "1", "1"}}},
        {"g_watched = (uint32_t)next;", Where::LineStart, {{"next == g_counter", "1", "1"}}},
        {"g_calls++;", Where::LineStart, {{"value == (uint32_t)g_counter", "1", "1"}}},
    };
    CheckAllStops(kFirmware, stops);
}

// A variable in a register is a place of its own: writing it writes the register, and asking for
// its address says why there is none.
TEST(ProgramVariables, AVariableInARegisterIsWrittenThroughTheRegister)
{
    const Stop stop{Marker("split_store"), Where::LineStart, {}};
    for (const char* elf : {ZEL_IMAGEMODEL_PROGRAM_O0_ELF, ZEL_IMAGEMODEL_PROGRAM_O1_ELF})
    {
        SCOPED_TRACE(elf);
        StoppedProgram stopped(elf, ZEL_IMAGEMODEL_PROGRAM_SOURCE, stop);
        ImContext& context = stopped.Context();
        ImValue k;
        std::string error;
        ASSERT_TRUE(context.SymbolValue(context.LookupSymbol("k", ImSymCVariable), k, error)) << error;
        ASSERT_TRUE(k.hasLocation);
        ASSERT_TRUE(context.Assign(k, ImValue::FromInteger(context.Types().Int(), 9, 4), error)) << error;
        EXPECT_EQ(stopped.Evaluate("k"), "9");
        DkLocation where{};
        ASSERT_TRUE(context.SymbolLocation(context.LookupSymbol("k", ImSymCVariable), where));
        if (elf == std::string(ZEL_IMAGEMODEL_PROGRAM_O1_ELF))
        {
            EXPECT_EQ(where.zone, ImZoneRegisters);
            EXPECT_EQ(stopped.Evaluate("&k"), "error: cannot take the address of a register");
            uint64_t r1 = 0;
            ASSERT_TRUE(context.ReadRegister("R1", r1));
            EXPECT_EQ(r1, 9u);
        }
        else
        {
            EXPECT_EQ(where.zone, ImZoneMemory);
        }
    }
}
