#pragma once
// A provider wrapped so that every newly arrived code address also goes into a code-coverage
// store: the decorator forwards the whole interface to the provider it wraps and feeds the items
// that the change reports (GetChanges, and the kernel's notification 0) say are new. It owns the
// provider it was given, or borrows one whose owner keeps it longer than the decorator (a
// session's provider, which the per-core registry owns).
#include "kernelapi/DkNotifySubscriber.h"
#include "trace/DbuProfilingLink.h"
#include "trace/DbuTraceDataProvider.h"

#include <memory>
#include <mutex>

class DbuTraceDataProviderWithCodeCoverage : public DbuTraceDataProvider, public DkNotifySubscriber
{
public:
    explicit DbuTraceDataProviderWithCodeCoverage(std::unique_ptr<DbuTraceDataProvider> wrapped);
    explicit DbuTraceDataProviderWithCodeCoverage(DbuTraceDataProvider& borrowed);
    ~DbuTraceDataProviderWithCodeCoverage() override;

    int32_t GetItemCount() override { return wrapped_->GetItemCount(); }
    bool ReadItem(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                  bool* notCode) override
    {
        return wrapped_->ReadItem(index, location, cells, notCode);
    }
    DbuTraceProviderTraits GetTraits() override { return wrapped_->GetTraits(); }
    void Clear() override { wrapped_->Clear(); }
    int32_t GetChanges(int32_t* added, int32_t* removed) override;
    bool IsAvailable() override { return wrapped_->IsAvailable(); }
    bool IsCaptureOn() override { return wrapped_->IsCaptureOn(); }
    bool SetCaptureOn(bool on) override { return wrapped_->SetCaptureOn(on); }
    bool IsCaptureApplied() override { return wrapped_->IsCaptureApplied(); }
    bool ReapplyCapture(bool force) override { return wrapped_->ReapplyCapture(force); }
    DkLocationRemapper* GetRemapper() override { return wrapped_->GetRemapper(); }
    bool MoveRemapperToItem(int32_t index) override { return wrapped_->MoveRemapperToItem(index); }
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override
    {
        return wrapped_->GetColumns(columns);
    }
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string* scratch,
                         int32_t* scratchValue) override
    {
        wrapped_->GetColumnLayout(options, instructionColumn, scratch, scratchValue);
    }
    bool HasFunctionTrace() override { return wrapped_->HasFunctionTrace(); }
    int32_t GetItemCallKind(int32_t index) override { return wrapped_->GetItemCallKind(index); }
    DkSymbol FindFunctionSymbol(const DkLocation& location) override
    {
        return wrapped_->FindFunctionSymbol(location);
    }
    bool IsSymbolNameExcluded(const std::string& name) override
    {
        return wrapped_->IsSymbolNameExcluded(name);
    }
    int32_t NextCodeItem(int32_t index) override { return wrapped_->NextCodeItem(index); }
    int32_t PrevCodeItem(int32_t index) override { return wrapped_->PrevCodeItem(index); }
    bool IsFindSuppressed() override { return wrapped_->IsFindSuppressed(); }
    bool SaveTrace() override { return wrapped_->SaveTrace(); }
    bool OpenSettingsDialog() override { return wrapped_->OpenSettingsDialog(); }
    void StoreSettings(UxPersistentStorage& storage) override { wrapped_->StoreSettings(storage); }
    void LoadSettings(UxPersistentStorage& storage) override { wrapped_->LoadSettings(storage); }

    // Kernel notification 0: feeds what arrived and keeps the counts for the next GetChanges.
    void Notify(uint8_t code) override;

    // The coverage's session file for the host: saving first feeds what the provider holds now
    // (kept as pending for the next GetChanges, as a notification keeps it), unless a load has
    // taken its place since and no trace came after; loading replaces the ranges.
    int16_t SaveCoverage();
    int16_t LoadCoverage();

    DbuCodeCoverageApi& Coverage() { return *coverage_; }
    DbuTraceDataProvider& Wrapped() { return *wrapped_; }

private:
    // Feeds the code items [from, to) to the coverage store.
    void Feed(int32_t from, int32_t to);
    // While enabled: feeds the wrapped provider's changes, keeping them for the next GetChanges.
    void FeedChangesAsPending();

    std::unique_ptr<DbuTraceDataProvider> owned_;
    DbuTraceDataProvider* wrapped_;
    std::unique_ptr<DbuCodeCoverageApi> coverage_;
    // GetChanges comes from the host's UI thread, notifications from the kernel's; the coverage's
    // own operations run under it too.
    std::mutex mutex_;
    int32_t covered_ = 0;
    int32_t pendingAdded_ = 0;
    int32_t pendingRemoved_ = 0;
    bool pendingReset_ = false;
    // A load took the place of the trace held then; the next notification of trace ends it.
    bool heldTraceLoadedOver_ = false;
};

// The decorator over `provider`, which it owns from then on.
std::unique_ptr<DbuTraceDataProviderWithCodeCoverage>
CreateCodeCoverageProvider(std::unique_ptr<DbuTraceDataProvider> provider);
// The provider wrapped by the live decorator, and its coverage store; null when there is none.
DbuTraceDataProvider* GetCodeCoverageTraceProvider();
DbuCodeCoverageApi* GetTraceCodeCoverage();
