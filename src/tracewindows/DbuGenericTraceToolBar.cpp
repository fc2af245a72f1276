/*
 * Serves generic trace tool bars to a front end through numeric handles. CallGenericTraceToolBar
 * creates tool bars, forwards button queries to them and destroys them, all kept in a
 * mutex-guarded map. JLinkGenericTraceToolBar is the only kind it creates: a single button that
 * reports the full-trace feature manager. Each new tool bar looks that manager up again and stores
 * it in a pointer shared by all of them.
 */
#include "tracewindows/DbuGenericTraceToolBar.h"

#include "runtime/DbuFeatureManager.h"
#include "trace/DbuTraceProviderRegistry.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

// Shared by every generic tool bar; valid for the session.
DbuFeatureManager*& FullTraceManager()
{
    // Overwritten by each tool bar constructed; null when the lookup found no manager.
    static DbuFeatureManager* manager = nullptr;
    return manager;
}

// The tool bars the front end holds, by handle.
struct Handles
{
    std::mutex mutex;
    std::map<uint32_t, std::unique_ptr<DbuGenericTraceToolBar>> live;
    // The next handle to hand out, counting up from 1.
    uint32_t next = 1;
};

Handles& TheHandles()
{
    static Handles handles;
    return handles;
}

} // namespace

JLinkGenericTraceToolBar::JLinkGenericTraceToolBar()
{
    FullTraceManager() = FindFeatureManager(FullTraceFeatureName(0, false));
}

int32_t JLinkGenericTraceToolBar::GetButtonCount()
{
    return 1;
}

std::string JLinkGenericTraceToolBar::GetButtonName(int32_t)
{
    return "ETM";
}

bool JLinkGenericTraceToolBar::IsButtonOn(int32_t)
{
    DbuFeatureManager* manager = FullTraceManager();
    return manager && manager->IsOn();
}

// Enabled exactly when on, so a missing manager leaves the button both off and disabled.
bool JLinkGenericTraceToolBar::IsButtonEnabled(int32_t button)
{
    return IsButtonOn(button);
}

// One line per entry that is on, each preceded by a newline, so a non-empty tooltip starts with a
// newline; empty without a manager.
std::string JLinkGenericTraceToolBar::GetButtonTooltip(int32_t)
{
    std::string text;
    DbuFeatureManager* manager = FullTraceManager();
    if (!manager)
        return text;
    std::vector<FeatureMapping> entries;
    manager->CollectEntries(entries);
    for (const FeatureMapping& entry : entries)
        if (entry.on)
            text += "\n" + entry.displayText;
    return text;
}

void JLinkGenericTraceToolBar::OnButton(int32_t) {}

// The whole call, including the tool bar's own methods, runs under the handles lock. kCreate
// ignores handle and button. Any other call on an unknown handle returns the reply untouched, and
// an unknown call id on a known handle answers with ok false.
GenericTraceToolBarReply CallGenericTraceToolBar(int32_t callId, uint32_t handle, int32_t button)
{
    namespace Call = GenericTraceToolBarCall;
    Handles& handles = TheHandles();
    std::unique_lock lock(handles.mutex);
    GenericTraceToolBarReply reply;
    if (callId == Call::kCreate)
    {
        const uint32_t created = handles.next++;
        handles.live.emplace(created, std::make_unique<JLinkGenericTraceToolBar>());
        reply.ok = true;
        reply.number = created;
        return reply;
    }
    auto found = handles.live.find(handle);
    if (found == handles.live.end())
        return reply;
    DbuGenericTraceToolBar& bar = *found->second;
    reply.ok = true;
    switch (callId)
    {
    case Call::kIsButtonEnabled:
        reply.number = bar.IsButtonEnabled(button) ? 1 : 0;
        break;
    case Call::kOnButton:
        bar.OnButton(button);
        break;
    case Call::kIsButtonOn:
        reply.number = bar.IsButtonOn(button) ? 1 : 0;
        break;
    case Call::kGetButtonTooltip:
        reply.text = bar.GetButtonTooltip(button);
        break;
    case Call::kGetButtonName:
        reply.text = bar.GetButtonName(button);
        break;
    case Call::kGetButtonCount:
        reply.number = bar.GetButtonCount();
        break;
    // Erasing destroys the tool bar; bar is not touched afterwards.
    case Call::kDestroy:
        handles.live.erase(found);
        break;
    default:
        reply.ok = false;
        break;
    }
    return reply;
}
