#include "power/DbuDataSampleInstallation.h"

#include "driver/TdApplicationDownload.h"
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxBackgroundWork.h"
#include "norfra/UxUiQueue.h"
#include "power/DbuDataSampleManager.h"
#include "power/DbuDataSampleSetupWindowProvider.h"

#include <atomic>
#include <mutex>

namespace
{

// The session's validator: the sampler reads through the kernel's live access, which refuses
// what the target cannot give while it runs, and a failed read only shows as one.
class DbuSessionDataSampleValidator final : public DbuDataSampleValidator
{
public:
    bool IsSamplingAllowed(const DbuDataSampleLocation&, std::string&) override { return true; }
};

std::atomic<UxBackgroundWorkProbe> dataSampleEarlierWorkProbe{nullptr};

// Held while the manager is made or deleted and while the host asks whether its keeper converts.
std::mutex& DataSampleInstallationMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Kernel notifications from the library's load on: 7 the session started, 12 the plug-ins are
// about to be unloaded.
class DbuDataSampleSessionListener final : public DkNotifySubscriber
{
public:
    DbuDataSampleSessionListener() : DkNotifySubscriber(DkSubscribeLater{}) { Subscribe(); }
    ~DbuDataSampleSessionListener() override { Unsubscribe(); }

    void Notify(uint8_t code) override
    {
        if (code == kSessionStarted)
        {
            std::lock_guard lock(DataSampleInstallationMutex());
            // Made within this dispatch, the manager hears the same notification after this
            // listener: it loads the set-up entries and starts its sampler then.
            CreateDataSampleManager(&validator_);
        }
        else if (code == kPluginsUnloading)
        {
            std::lock_guard lock(DataSampleInstallationMutex());
            DestroyDataSampleManager();
        }
    }

private:
    static constexpr uint8_t kSessionStarted = 7;
    static constexpr uint8_t kPluginsUnloading = 12;
    DbuSessionDataSampleValidator validator_;
};

// The entries name places of the program just downloaded; the set-up list is the user-interface
// thread's.
void EvaluateDataSamplesAgain()
{
    UxPostToUiThread(
        []
        {
            DbuDataSampleManager* manager = GetDataSampleManager();
            if (!manager)
                return;
            manager->EvaluateEntriesAgain();
            if (DbuDataSampleSetupWindowProvider* window = DbuDataSampleSetupWindowProvider::Live())
                window->NormalUpdate(-1);
        });
}

} // namespace

bool AnyWorkOrDataSamplesUnderWay()
{
    const UxBackgroundWorkProbe earlier = dataSampleEarlierWorkProbe;
    if (earlier && earlier())
        return true;
    std::lock_guard lock(DataSampleInstallationMutex());
    const DbuDataSampleManager* manager = GetDataSampleManager();
    const DbuDataSampleKeeper* keeper = manager ? manager->Keeper() : nullptr;
    return keeper && keeper->PendingFragments() != 0;
}

void InstallDataSampling()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       static DbuDataSampleSessionListener listener;
                       AddApplicationDownloadHook(&EvaluateDataSamplesAgain);
                       dataSampleEarlierWorkProbe = UxGetBackgroundWorkProbe();
                       UxSetBackgroundWorkProbe(&AnyWorkOrDataSamplesUnderWay);
                   });
}
