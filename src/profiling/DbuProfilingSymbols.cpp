#include "profiling/DbuProfilingSymbols.h"

#include "kernelapi/DkContext.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbolLookup.h"

namespace
{

// A symbol's names, and its location when the kernel gives one.
DbuProfilingSymbol DescribeProfilingSymbol(const DkSymbol& symbol)
{
    DbuProfilingSymbol described;
    described.symbol = symbol;
    described.qualifiedName = symbol.GetQualifiedName();
    described.name = symbol.GetName();
    if (symbol.GetHandle() != 0)
        described.hasLocation = symbol.GetLocation(described.location);
    return described;
}

class KernelSymbolSource : public DbuProfilingSymbolSource
{
public:
    std::vector<DbuProfilingSymbol> Functions() override
    {
        std::vector<DkFunctionSymbol> symbols;
        GetAllFunctionSymbols(symbols);
        std::vector<DbuProfilingSymbol> functions;
        functions.reserve(symbols.size());
        for (const DkFunctionSymbol& symbol : symbols)
        {
            DbuProfilingSymbol& function = functions.emplace_back(DescribeProfilingSymbol(symbol));
            // A function the kernel lists without a handle of its own stands where the
            // application's "exit" label does.
            if (symbol.GetHandle() == 0)
            {
                const DkAsmLabelSymbol exitLabel = LookupAsmLabel("exit", GetStackContext(0));
                if (exitLabel.GetHandle() != 0)
                    function.hasLocation = exitLabel.GetLocation(function.location);
            }
        }
        return functions;
    }

    std::vector<DbuProfilingCodeRange> CodeRanges() override
    {
        std::vector<DkCodeRange> kernelRanges;
        EnumerateCodeRanges(kernelRanges);
        std::vector<DbuProfilingCodeRange> ranges;
        ranges.reserve(kernelRanges.size());
        for (const DkCodeRange& kernelRange : kernelRanges)
        {
            DbuProfilingCodeRange& range = ranges.emplace_back();
            range.start = kernelRange.start.address;
            range.end = kernelRange.end.address;
            for (const DkFunctionSymbol& function : kernelRange.functions)
                range.functions.push_back(DescribeProfilingSymbol(function));
        }
        return ranges;
    }

    std::vector<DbuProfilingSymbol> CodeLabels() override
    {
        std::vector<DkAsmLabelSymbol> symbols;
        GetAllAsmLabels(symbols);
        std::vector<DbuProfilingSymbol> labels;
        for (const DkAsmLabelSymbol& symbol : symbols)
        {
            // Storage class 1 marks a label that is not code.
            if (symbol.GetStorage() == 1)
                continue;
            DbuProfilingSymbol label = DescribeProfilingSymbol(symbol);
            if (label.hasLocation)
                labels.push_back(std::move(label));
        }
        return labels;
    }
};

} // namespace

DbuProfilingSymbolSource& KernelProfilingSymbols()
{
    static KernelSymbolSource source;
    return source;
}
