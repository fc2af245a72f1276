#pragma once
// The target as the kernel stand-in knows it: the image model (zones, registers, the
// application image, values, expressions, the stack-level-0 context) over the memory route (a
// store that tests fill, or the attached driver's memory entries), and the handles the
// stand-in hands the driver for its objects.
#include "abi/DkRecords.h"
#include "image/ImExpression.h"
#include "image/ImModel.h"
#include "image/ImSparseMemory.h"
#include "image/ImValue.h"
#include "kernel/model/KsMemoryRoute.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

class KsOwnership;

class KsTargetModel
{
public:
    explicit KsTargetModel(KsOwnership& ownership);

    // The application image, its initial contents put into the store as if it had been
    // downloaded and started; false with an error text when it cannot be read.
    bool LoadImage(const std::string& path, std::string& error);
    // The image's symbols, types and line tables only; the target's memory is left alone.
    bool LoadSymbols(const std::string& path, std::string& error);
    void UnloadSymbols();
    void SetCore(ImCoreProfile profile, bool withFpu);
    // Kernel operations, called from any of the driver's threads, read the image, its context and
    // the registers while they run; loading a program's symbols and changing the core replace
    // them. Each operation holds this (shared) while it runs, a replacement holds it alone, so
    // that no operation sees an image half replaced or one already freed. Shared holds taken again
    // on a thread that holds one already, and by other threads while a replacement waits, are
    // granted (the system's reader-first lock), so a nested operation never waits for itself.
    std::shared_lock<std::shared_mutex> HoldImage() const
    {
        return std::shared_lock<std::shared_mutex>(imageMutex_);
    }
    ImModel& Model() { return model_; }
    // The store behind the model while no driver is attached.
    ImSparseMemory& Memory() { return route_.Store(); }
    KsMemoryRoute& Route() { return route_; }
    ImImage* Image() const { return model_.Image(); }
    ImContext& Context() const { return model_.Context(); }
    ImTypeTable& Types() const { return model_.Context().Types(); }

    // The borrowed contexts: current, current execution and stack level 0 are one frame.
    static constexpr DkHandle kCurrentContext = 1;
    bool IsContext(DkHandle context) const;
    // An owned context; `remapper` (may be null) is the driver's object of a remapped context.
    DkHandle CreateContext(void* remapper);
    bool FreeContext(DkHandle context);
    void* RemapperOf(DkHandle context) const;

    // Values: made on request, filled by evaluations and symbol reads.
    DkHandle CreateValue();
    // The handle of a value the stand-in hands over (the driver frees it).
    DkHandle IssueValue(const ImValue& value);
    bool FreeValue(DkHandle value);
    ImValue* Value(DkHandle value);

    DkHandle AddExpression(std::unique_ptr<ImExpression> expression);
    bool FreeExpression(DkHandle expression);
    const ImExpression* Expression(DkHandle expression) const;

    // Statements and step points handed to the driver name a statement of the line table.
    DkHandle IssueStatement(ImStatementId statement, bool stepPoint);
    bool FreeStatement(DkHandle handle, bool stepPoint);
    ImStatementId StatementOf(DkHandle handle, bool stepPoint) const;

    // Kernel lists consumed by a copy operation: the handles they carry.
    void* IssueList(std::vector<DkHandle> handles, const std::string& kind);
    std::optional<std::vector<DkHandle>> TakeList(void* list, const std::string& kind);

    // What Context_Op350 reports: its records (the kernel writes at most 16) and the count it
    // claims, which a faulty kernel may give larger than what it wrote.
    void SetContextItems(std::vector<DkContextItemRecord> items, std::optional<uint32_t> claimedCount = {});
    uint32_t WriteContextItems(DkContextItemRecord* out) const;

private:
    KsOwnership& ownership_;
    mutable std::shared_mutex imageMutex_;
    mutable std::recursive_mutex mutex_;
    KsMemoryRoute route_;
    ImModel model_;
    std::map<DkHandle, void*> contexts_;
    std::map<DkHandle, ImValue> values_;
    std::map<DkHandle, std::unique_ptr<ImExpression>> expressions_;
    std::map<DkHandle, ImStatementId> statements_;
    std::map<DkHandle, ImStatementId> stepPoints_;
    std::map<const void*, std::vector<DkHandle>> lists_;
    std::vector<DkContextItemRecord> contextItems_;
    std::optional<uint32_t> claimedItemCount_;
};
