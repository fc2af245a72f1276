// What trace decoding and the watch windows ask of the image model most often: the symbols at
// an address, the statement at an address, and an expression evaluated again and again.
#include "image/ImContext.h"
#include "image/ImExpression.h"
#include "image/ImImage.h"
#include "image/ImSparseMemory.h"
#include "image/ImZoneTable.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace
{

std::unique_ptr<ImImage> LoadImage(const char* path = ZEL_IMAGEMODEL_ELF)
{
    std::string error;
    auto image = ImImage::Load(path, error);
    if (image == nullptr)
        throw std::runtime_error(error);
    return image;
}

void BM_LoadImage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImage());
}
BENCHMARK(BM_LoadImage);

// Optimised code brings location lists, whose expressions are copied out as the image loads.
void BM_LoadOptimisedImage(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadImage(ZEL_IMAGEMODEL_PROGRAM_O1_ELF));
}
BENCHMARK(BM_LoadOptimisedImage);

// A watch on a parameter of optimised code: its location list is searched for the PC and the
// value put together from two registers, on every update of the watch window.
void BM_OptimisedParameterValue(benchmark::State& state)
{
    auto image = LoadImage(ZEL_IMAGEMODEL_PROGRAM_O1_ELF);
    ImSparseMemory memory;
    memory.LoadImage(*image);
    ImRegisterSet registers(ImCoreProfile::CortexM, false);
    const ImSymbolId widen = image->Lookup("Widen", ImSymFunction);
    memory.Put32(ImZoneRegisters, registers.Find("PC")->address,
                 static_cast<uint32_t>(image->Symbol(widen)->address));
    memory.Put32(ImZoneRegisters, registers.Find("R0")->address, 0x55667788);
    memory.Put32(ImZoneRegisters, registers.Find("R1")->address, 0x11223344);
    ImContext context(image.get(), registers, memory);
    const ImSymbolId wide = context.LookupSymbol("wide", ImSymCVariable);
    for (auto _ : state)
    {
        ImValue value;
        std::string text;
        std::string error;
        if (!context.SymbolValue(wide, value, error) ||
            !context.Format(value, ImFormat::Natural, text, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_OptimisedParameterValue);

// A backward scan over code, as the code-mode search does it.
void BM_SymbolsAtEachAddress(benchmark::State& state)
{
    auto image = LoadImage();
    for (auto _ : state)
    {
        size_t found = 0;
        for (uint64_t address = 0x8000; address < 0x9000; ++address)
            found += image->AtAddress(address).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 0x1000);
}
BENCHMARK(BM_SymbolsAtEachAddress);

void BM_StatementAtEachAddress(benchmark::State& state)
{
    auto image = LoadImage();
    for (auto _ : state)
    {
        size_t found = 0;
        for (uint64_t address = 0x8000; address < 0x8080; ++address)
            found += image->StatementsAt(address).size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * 0x80);
}
BENCHMARK(BM_StatementAtEachAddress);

void BM_EvaluateWatchExpression(benchmark::State& state)
{
    auto image = LoadImage();
    ImSparseMemory memory;
    memory.LoadImage(*image);
    ImRegisterSet registers(ImCoreProfile::CortexM, true);
    ImContext context(image.get(), registers, memory);
    std::string error;
    auto expression = ImExpression::Parse("g_record_ptr->corners[1].x + g_array[2] * 3", image.get(), error);
    if (expression == nullptr)
        throw std::runtime_error(error);
    for (auto _ : state)
    {
        ImValue value;
        std::string text;
        if (!expression->Evaluate(context, value, error) ||
            !context.Format(value, ImFormat::Natural, text, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_EvaluateWatchExpression);

} // namespace
