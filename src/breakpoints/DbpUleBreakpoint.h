#pragma once
// Breakpoints placed by a location expression (a source position, an address or an
// expression). Applying one resolves the expression and enters one physical request per
// resolved location into the shared table; withdrawing takes them all out again. The kinds add
// only how a request is completed (FillRequest), their descriptor and their category.
#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpCondBreakpoint.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUleUserBreakpointBase.h"

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace Dbp
{

// The breakpoint's location: the kernel expression and the text it was last accepted from.
class UleHolder
{
public:
    // Replaces the expression; the text only when the parse succeeded (then true). A text that
    // does not parse leaves the holder without an expression and with the previous text.
    bool Parse(const std::string& text);
    void Set(const DkUle& expression);

    DkUle ule;
    std::string text;
};

// The request bookkeeping and description, shared by every descriptor type.
class UleBreakpointCore : public virtual UserBreakpoint, public virtual DkUleUserBreakpointBase
{
public:
    ~UleBreakpointCore() override;

    // Completes a new request for a resolved location: its type and kind-specific fields; it may
    // change the count.
    virtual void FillRequest(const DkLocation& location, PhysicalBreakRequest& request, uint32_t& count) = 0;
    virtual bool AddLocation(const DkLocation& location, uint32_t count);
    virtual bool RemoveRequests();
    virtual void WriteResourceLines(std::ostream& out);
    virtual void CollectResourceLines(std::vector<std::string>& lines);
    virtual uint32_t GetAccessKind() = 0;

    bool Apply() override;
    bool Withdraw() override { return RemoveRequests(); }
    DkUle GetUle() override { return location.ule; }
    bool SetUle(const DkUle& expression) override;
    uint32_t GetAccessType() override { return GetAccessKind(); }
    std::string GetText(int32_t flag) override;

    // The requests this breakpoint holds in the table.
    size_t RequestCount() const { return requests_.size(); }
    std::vector<const PhysicalBreakRequest*> Requests() const;

    UleHolder location;

protected:
    // The category's display name, " @ " and the location.
    std::string DescriptionHead();

private:
    std::vector<std::unique_ptr<PhysicalBreakRequest>> requests_;
};

template <typename D> class UleBreakpoint : public virtual BreakpointBase<D>, public virtual UleBreakpointCore
{
public:
    std::string GetText(int32_t flag) override { return UleBreakpointCore::GetText(flag); }
};

// The conditional form: a hit counts only when the task, the condition and the skip count let
// it, and the description names them.
template <typename D>
class CondUleBreakpoint : public virtual UleBreakpoint<D>, public virtual CondBreakpointMixin
{
public:
    std::string GetText(int32_t flag) override
    {
        std::ostringstream out;
        out << this->DescriptionHead();
        AppendTaskText(out, taskSpecific, taskId);
        AppendConditionText(out, condition);
        AppendActionText(out, action);
        if (flag != 0)
            this->WriteResourceLines(out);
        return out.str();
    }
    int32_t OnHit(int32_t core) override
    {
        if (!ShouldStop(core))
            return kResume;
        this->ReportHit(core);
        return kStopForUser;
    }
};

} // namespace Dbp
