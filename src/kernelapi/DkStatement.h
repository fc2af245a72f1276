#pragma once
// Statements and step points of the application (kernel handles the driver owns and frees),
// the code ranges with their functions, and the queries that map locations and source
// positions to them.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"
#include "kernelapi/DkShared.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/DkType.h"

#include <cstdint>
#include <vector>

class DkStatement
{
public:
    DkStatement();
    // Takes the handle (reading its information when not 0); the driver frees it and the two
    // file texts of the information with the last reference.
    explicit DkStatement(DkHandle handle);
    DkStatement(const DkStatement& other);
    DkStatement& operator=(const DkStatement& other);
    ~DkStatement();

    DkHandle GetHandle() const;
    uint32_t GetKind() const; // 0..12
    bool GetFlag() const;
    DkLocation GetLocation() const;
    // False, out unchanged, when either file text is missing.
    bool GetSourceRange(DkSourceRange& out) const;
    DkFunctionSymbol GetFunction() const;
    DkFunctionSymbol GetFunctionSymbol() const;
    DkAsmLabelSymbol GetLabelSymbol() const;
    DkFunctionType GetFunctionType() const;
    DkStatement GetNext(DkLocation* out) const;
    DkStatement Op390() const;
    DkTypeFormat Op394() const;
    std::vector<DkStatement> GetStatements() const;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

class DkStepPoint
{
public:
    explicit DkStepPoint(DkHandle handle = 0);
    DkStepPoint(const DkStepPoint& other);
    DkStepPoint& operator=(const DkStepPoint& other);
    ~DkStepPoint();

    DkHandle GetHandle() const;
    DkStatement GetStatement() const;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

struct DkCodeRange
{
    DkLocation start{};
    DkLocation end{};
    std::vector<DkFunctionSymbol> functions;
};

// 16-bit statuses; out is untouched on failure.
DkStatus LocationToStepPoints(const DkLocation& at, std::vector<DkStepPoint>& out);
DkStatus LocationToStatements(const DkLocation& at, std::vector<DkStatement>& out);
DkStatus SourceToStatements(const DkSourcePosition& position, std::vector<DkStatement>& out);
// Appends every code range; answers the number of ranges in out.
uint32_t EnumerateCodeRanges(std::vector<DkCodeRange>& out);
