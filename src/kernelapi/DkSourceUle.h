#pragma once
// A location expression of a source position (file, line, column), optionally bound to one
// function.
#include "kernelapi/DkUle.h"

#include <vector>

class DkSourcePosition;
class DkStatement;

struct DkUleSourcePosition
{
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
};

class DkSourceUle : public DkUle
{
public:
    DkSourceUle() = default;
    explicit DkSourceUle(DkHandle handle) : DkUle(handle) {}
    explicit DkSourceUle(const DkUleSourcePosition& position);
    // An expression at another position that keeps the model's size and function binding.
    DkSourceUle(const DkUle& model, const DkUleSourcePosition& position);
    ~DkSourceUle() override = default;
    DkSourceUle(const DkSourceUle&) = default;
    DkSourceUle& operator=(const DkSourceUle&) = default;

    DkUleSourcePosition GetPosition() const;
    bool MatchFunction(const std::string& qualifiedName) const { return MatchFunctionName(qualifiedName); }
    bool MatchFunction(const DkFunctionSymbol& function) const;
    // Appends the statements of the position, in the kernel's order; true when there are any.
    bool GetStatements(std::vector<DkStatement>& out) const;
};

// One source expression per distinct function with code at the position, bound to it; a single
// expression comes back unbound. Answers the number of elements in out.
size_t ResolveSource(const DkSourcePosition& position, std::vector<DkSourceUle>& out);
