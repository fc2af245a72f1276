/*
 * Connects the kernel's task callbacks to one registered DkTaskProvider. Constructing a provider
 * registers it with the kernel, stores it in currentProvider and points the task callbacks at one
 * static TaskEntries object. Destruction unregisters it and clears the pointer only if it still
 * names that provider. TaskEntries forwards each callback either to currentProvider or to the
 * DkTaskContext behind the opaque pointer the kernel passes back, turning vectors into plain
 * arrays and item records.
 */
#include "kernelapi/DkTaskProvider.h"

#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <memory>

namespace
{

// Set by each constructor, so the latest provider wins; only that same provider's destructor
// clears it.
DkTaskProvider* currentProvider = nullptr;

DkTaskContext* AsContext(void* object)
{
    // The void pointers are the ones GetTaskContext handed out, which are DkTaskContext pointers.
    return static_cast<DkTaskContext*>(object);
}

// Answers the task entries for the current provider. The entries other than the release of a
// context are called only while a provider is registered.
class TaskEntries final : public DkTaskCallbackTarget
{
public:
    int32_t GetTaskList(uint32_t& count, uint32_t*& tasks) override
    {
        std::vector<uint32_t> ids;
        const DkStatus status =
            currentProvider ? currentProvider->GetTaskList(ids) : DkStatus{DkFailedReported};
        // On a provider failure its status is returned and count and tasks are left unchanged.
        if (status != DkOk)
            return status;
        // Released by FreeTaskList, also when empty.
        std::unique_ptr<uint32_t[]> array = std::make_unique<uint32_t[]>(ids.size());
        std::copy(ids.begin(), ids.end(), array.get());
        count = static_cast<uint32_t>(ids.size());
        // Ownership passes out until the pointer comes back to FreeTaskList, which deletes it as
        // an array.
        tasks = array.release();
        return DkOk;
    }
    void FreeTaskList(uint32_t* tasks) override { std::unique_ptr<uint32_t[]> released(tasks); }
    std::string GetTaskName(uint32_t task) override
    {
        return currentProvider ? currentProvider->GetTaskName(task) : std::string();
    }
    uint32_t GetCurrentTask() override { return currentProvider ? currentProvider->GetCurrentTask() : 0; }
    bool IsCurrentTask(uint32_t task) override
    {
        return currentProvider && currentProvider->IsCurrentTask(task);
    }
    void* GetTaskContext(uint32_t task) override
    {
        return currentProvider ? currentProvider->GetTaskContext(task) : nullptr;
    }
    void FreeTaskContext(void* context) override
    {
        if (currentProvider)
            currentProvider->FreeTaskContext(AsContext(context));
        else
            delete AsContext(context);
    }
    uint32_t TaskContextValue(void* context) override
    {
        return context ? AsContext(context)->GetContextValue() : 0;
    }

    // The texts handed out stay valid until the next request for items.
    int32_t TaskContextItems(void* context, std::vector<DkTaskContextItemRecord>& records) override
    {
        // Clearing first ends the life of texts from the previous request, even when this request
        // fails.
        items_.clear();
        if (!context)
            return DkFailedReported;
        const DkStatus status = AsContext(context)->GetContextItems(items_);
        if (status != DkOk)
            return status;
        for (const DkTaskContextItem& item : items_)
        {
            DkTaskContextItemRecord record{};
            record.kind = item.kind;
            record.first = {item.first.zone, 0, item.first.address};
            record.second = {item.second.zone, 0, item.second.address};
            record.text = item.text.c_str();
            record.value = item.value;
            // Types outside 1 to 6 are sent as 0; for example, 7 becomes 0.
            record.type = item.type >= 1 && item.type <= 6 ? item.type : 0;
            // Records are appended, so entries already in the caller's vector are kept.
            records.push_back(record);
        }
        return DkOk;
    }
    int32_t TaskContextLocation(uint32_t value, DkLocation& out, void* context) override
    {
        if (!context)
            return DkFailedReported;
        DkLocation location{0, 0, 0};
        const DkStatus status = AsContext(context)->GetContextLocation(value, location);
        if (status == DkOk)
            out = {location.zone, out.reserved, location.address};
        return status;
    }
    int32_t TaskContextTest(uint32_t first, uint32_t second, void* context) override
    {
        // A null context answers 0 without calling any provider.
        return context && AsContext(context)->TestContext(first, second) ? 1 : 0;
    }

private:
    std::vector<DkTaskContextItem> items_;
};

TaskEntries& Entries()
{
    // One function-local instance serves every provider, so items_ is shared between them.
    static TaskEntries entries;
    return entries;
}

} // namespace

DkTaskProvider::DkTaskProvider()
{
    if (const auto add = KernelOp<DkKopFn_TaskProvider_Register>(DkKop_TaskProvider_Register))
        add(KernelClientId);
    currentProvider = this;
    // Each new provider installs the same shared TaskEntries as the callback target.
    SetTaskCallbackTarget(&Entries());
}

DkTaskProvider::~DkTaskProvider()
{
    if (const auto remove = KernelOp<DkKopFn_TaskProvider_Unregister>(DkKop_TaskProvider_Unregister))
        remove();
    // The check keeps an older provider's destruction from clearing the pointer to a newer one.
    if (currentProvider == this)
        currentProvider = nullptr;
}

DkTaskProvider* DkTaskProvider::Current()
{
    return currentProvider;
}
