/*
 * Keeps the target's image model over its memory route, plus the tables that map the handles given
 * to the driver onto contexts, values, expressions, statements, step points and lists. Each handle
 * or list pointer comes from KsOwnership first and is then entered into its map under the
 * recursive mutex. Free calls erase the entry and report whether it was known. Lookups answer null
 * or 0 for unknown handles. The four calls that replace the image or core take imageMutex_
 * exclusively before mutex_, so they wait until every HoldImage holder has finished.
 */
#include "kernel/model/KsTargetModel.h"

#include "kernel/KsOwnership.h"

#include <algorithm>

// route_ is declared before model_, so it is built first and model_ can be handed a reference to
// it. The core starts as Cortex-M without an FPU until SetCore changes it.
KsTargetModel::KsTargetModel(KsOwnership& ownership)
    : ownership_(ownership), model_(ImCoreProfile::CortexM, false, route_)
{
}

bool KsTargetModel::LoadImage(const std::string& path, std::string& error)
{
    // The exclusive image lock is taken before mutex_, the same order in all four replacing calls.
    // This keeps lock order consistent and lets the replacement wait for shared holders.
    const std::unique_lock image(imageMutex_);
    std::lock_guard lock(mutex_);
    if (!model_.LoadImage(path, error))
        return false;
    // The store is filled only after the model has read the image; on failure the store keeps its
    // previous contents.
    route_.Store().LoadImage(*model_.Image());
    return true;
}

bool KsTargetModel::LoadSymbols(const std::string& path, std::string& error)
{
    const std::unique_lock image(imageMutex_);
    std::lock_guard lock(mutex_);
    // This is the same model load as LoadImage but without copying initial contents into the
    // store, so target memory is not touched.
    return model_.LoadImage(path, error);
}

void KsTargetModel::UnloadSymbols()
{
    const std::unique_lock image(imageMutex_);
    std::lock_guard lock(mutex_);
    model_.UnloadImage();
}

void KsTargetModel::SetCore(ImCoreProfile profile, bool withFpu)
{
    const std::unique_lock image(imageMutex_);
    std::lock_guard lock(mutex_);
    model_.SetCore(profile, withFpu);
}

bool KsTargetModel::IsContext(DkHandle context) const
{
    std::lock_guard lock(mutex_);
    // kCurrentContext (1) counts as a context without ever being entered in contexts_.
    return context == kCurrentContext || contexts_.count(context) != 0;
}

DkHandle KsTargetModel::CreateContext(void* remapper)
{
    // The handle is issued before mutex_ is taken; the text names the kind of object for the
    // ownership ledger.
    const DkHandle handle = ownership_.IssueHandle("context");
    std::lock_guard lock(mutex_);
    contexts_[handle] = remapper;
    return handle;
}

bool KsTargetModel::FreeContext(DkHandle context)
{
    std::lock_guard lock(mutex_);
    return contexts_.erase(context) != 0;
}

void* KsTargetModel::RemapperOf(DkHandle context) const
{
    std::lock_guard lock(mutex_);
    const auto found = contexts_.find(context);
    // A context created with a null remapper gives the same null answer as an unknown handle.
    return found == contexts_.end() ? nullptr : found->second;
}

DkHandle KsTargetModel::CreateValue()
{
    return IssueValue(ImValue{});
}

DkHandle KsTargetModel::IssueValue(const ImValue& value)
{
    const DkHandle handle = ownership_.IssueHandle("value");
    std::lock_guard lock(mutex_);
    values_[handle] = value;
    return handle;
}

bool KsTargetModel::FreeValue(DkHandle value)
{
    std::lock_guard lock(mutex_);
    return values_.erase(value) != 0;
}

ImValue* KsTargetModel::Value(DkHandle value)
{
    std::lock_guard lock(mutex_);
    const auto found = values_.find(value);
    // The pointer refers into the map node, which stays put until FreeValue erases that handle.
    // The lock is released on return, so the caller uses the value unlocked.
    return found == values_.end() ? nullptr : &found->second;
}

DkHandle KsTargetModel::AddExpression(std::unique_ptr<ImExpression> expression)
{
    const DkHandle handle = ownership_.IssueHandle("expression");
    std::lock_guard lock(mutex_);
    expressions_[handle] = std::move(expression);
    return handle;
}

bool KsTargetModel::FreeExpression(DkHandle expression)
{
    std::lock_guard lock(mutex_);
    return expressions_.erase(expression) != 0;
}

const ImExpression* KsTargetModel::Expression(DkHandle expression) const
{
    std::lock_guard lock(mutex_);
    const auto found = expressions_.find(expression);
    return found == expressions_.end() ? nullptr : found->second.get();
}

DkHandle KsTargetModel::IssueStatement(ImStatementId statement, bool stepPoint)
{
    // Step points and statements come from the same issuing path but live in separate tables. A
    // handle freed or looked up with the other flag is not found.
    const DkHandle handle = ownership_.IssueHandle(stepPoint ? "step point" : "statement");
    std::lock_guard lock(mutex_);
    (stepPoint ? stepPoints_ : statements_)[handle] = statement;
    return handle;
}

bool KsTargetModel::FreeStatement(DkHandle handle, bool stepPoint)
{
    std::lock_guard lock(mutex_);
    return (stepPoint ? stepPoints_ : statements_).erase(handle) != 0;
}

ImStatementId KsTargetModel::StatementOf(DkHandle handle, bool stepPoint) const
{
    std::lock_guard lock(mutex_);
    const auto& table = stepPoint ? stepPoints_ : statements_;
    const auto found = table.find(handle);
    // Unknown handles answer statement id 0, which cannot be told apart from a stored id of 0.
    return found == table.end() ? 0 : found->second;
}

void* KsTargetModel::IssueList(std::vector<DkHandle> handles, const std::string& kind)
{
    // The kernel-side array is issued with uint32_t elements. The handles themselves are kept in
    // lists_ under the returned pointer.
    void* list = ownership_.IssueArray(sizeof(uint32_t), kind);
    std::lock_guard lock(mutex_);
    lists_[list] = std::move(handles);
    return list;
}

std::optional<std::vector<DkHandle>> KsTargetModel::TakeList(void* list, const std::string& kind)
{
    // The release goes to the ledger before the lookup, so it is recorded even for a pointer this
    // model never issued.
    ownership_.ReleaseArray(list, kind, "the list's copy operation");
    std::lock_guard lock(mutex_);
    const auto found = lists_.find(list);
    if (found == lists_.end())
        return std::nullopt;
    // The entry is moved out and erased, so a second TakeList on the same pointer answers nullopt.
    std::vector<DkHandle> handles = std::move(found->second);
    lists_.erase(found);
    return handles;
}

void KsTargetModel::SetContextItems(std::vector<DkContextItemRecord> items,
                                    std::optional<uint32_t> claimedCount)
{
    std::lock_guard lock(mutex_);
    contextItems_ = std::move(items);
    claimedItemCount_ = claimedCount;
}

uint32_t KsTargetModel::WriteContextItems(DkContextItemRecord* out) const
{
    std::lock_guard lock(mutex_);
    constexpr size_t kMostItems = 16;
    // For example, 20 stored records give 16 copied. With a claimed count of 25 the answer is 25,
    // otherwise 16. A null `out` copies nothing but still returns the count.
    const size_t written = std::min(contextItems_.size(), kMostItems);
    for (size_t index = 0; out && index < written; ++index)
        out[index] = contextItems_[index];
    return claimedItemCount_.value_or(static_cast<uint32_t>(written));
}
