#pragma once
// The engine of an off-chip ETM whose trace port the probe captures (ARM7, ARM9 and ARM10
// class cores): keeps the ETM register image and the trace settings in the per-project
// settings file, learns what the ETM offers, programs ETM and capture when the target starts,
// stops the capture when it stops, and then fetches the probe's new regions into buffers for
// the provider's queue; the provider's worker hands each buffer back to Decode.
#include "driver/TdTraceEngines.h"
#include "trace/etm/TdAnonymousTraceBuffer.h"
#include "trace/etm/TdEtmDecoder.h"
#include "trace/etm/TdEtmListing.h"
#include "trace/etm/TdEtmProbePort.h"
#include "trace/etm/TdEtmTypes.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

class TdJTagTraceETM final : public TdTraceEtmEngine
{
public:
    // Samples a single probe read asks for at most.
    static constexpr uint32_t kReadChunk = 0x10000;

    explicit TdJTagTraceETM(TdEtmProbePort& port = TdEtmFacadePort(),
                            TdEtmCodeView& code = TdEtmProcessCodeView());

    // TdTraceEngine
    void Initialize() override;
    void Shutdown() override;
    void RunConfigureMacro() override;
    void Start() override;
    void Stop() override;
    // `stop` is the run loop's stop flag, which only travels with the buffers.
    int FetchAfterStop(uint32_t unused, uint32_t stop) override;
    void ResetBuffer() override;
    bool IsExceptionEntryAddress(uint32_t) override { return false; }
    void ClearResources() override;
    void AddStartComparator(uint32_t comparator, uint32_t flags) override;
    void AddStopComparator(uint32_t comparator, uint32_t flags) override;
    void AddEnableComparator(uint32_t comparator, uint32_t flags, bool range) override;
    // TdTraceEtmEngine
    void SetAddressComparator(uint32_t index, uint32_t address, uint32_t access, uint32_t sizeKind) override;
    void ClearAddressComparator(uint32_t index) override;
    void SetDataComparator(uint32_t index, uint32_t value, uint32_t mask) override;
    void ClearDataComparator(uint32_t index) override;

    // Decodes one buffer on the provider's worker and hands its fragments to the fragment
    // sink; other buffer kinds are ignored.
    void Decode(std::unique_ptr<DbuAnonymousTraceBuffer> buffer);

    // The provider's queue, which takes each fetched buffer.
    void SetBufferSink(std::function<void(std::unique_ptr<TdAnonymousTraceBuffer>)> sink);
    // The provider's store, which takes each decoded fragment.
    void SetFragmentSink(std::function<void(TdEtmDecodedFragment&&)> sink);
    // Called after every decoded buffer (the trace save's new-data flag).
    void SetDecodedListener(std::function<void()> listener);
    void SetDisassembler(TdEtmDisassembler disassemble) { disassemble_ = std::move(disassemble); }

    bool IsActive() const { return active_; }
    TdJTagTraceSettings& Settings() { return settings_; }
    TdEtmRegisterImage& Image() { return image_; }
    const TdEtmCapabilities& Capabilities() const { return capabilities_; }
    // The regions the probe reported, newest first.
    const std::list<TdTraceRegion>& Regions() const { return regions_; }
    uint32_t TriggerWord(size_t index) const { return triggers_[index]; }
    // The signature the ETM found at initialisation has.
    std::string BuildSignature() const;

    // Listing of one stored entry.
    bool GetEntry(const TdEtmEntry& entry, uint32_t itemNumber, DkLocation* location,
                  std::vector<std::string>* cells, bool* notPc);
    std::string FormatListing(const TdEtmEntry& entry, uint32_t itemNumber, int mode, bool& valid,
                              uint32_t& address);

private:
    enum Trigger : size_t
    {
        StartStopMask,
        StartStopFlags,
        RangeMask,
        RangeFlags,
        SingleMask,
        SingleFlags
    };

    void LoadSettings();
    void SaveSettings();
    void DeriveCapabilities();
    void ResetImage();
    void ResizeArrays();
    uint32_t CaptureFormat() const;
    void ProgramRegisters();
    uint32_t UpdateRegions();
    TdTraceRegionProperties RegionProperties(uint32_t index);
    void FetchRegion(TdTraceRegion& region, bool continuation, bool stop);
    void ResetDecoderPositions();

    TdEtmProbePort& port_;
    TdEtmCodeView& code_;
    TdJTagTraceSettings settings_;
    TdEtmRegisterImage image_;
    TdEtmCapabilities capabilities_;
    std::list<TdTraceRegion> regions_;
    uint32_t triggers_[6] = {};
    bool captureRunning_ = false;
    bool fetchPending_ = false;
    bool active_ = false;
    bool arraysSized_ = false;

    // The worker decodes while the host's thread may start the next capture: the lock keeps a
    // resize or reset of the decoder from landing in the middle of a buffer, and hands the
    // worker the decoder's view of the control register.
    std::mutex decodeMutex_;
    TdEtmDecoder decoder_;
    TdEtmDecoderConfig decoderConfig_;
    std::function<void(std::unique_ptr<TdAnonymousTraceBuffer>)> bufferSink_;
    std::function<void(TdEtmDecodedFragment&&)> fragmentSink_;
    std::function<void()> decodedListener_;
    TdEtmDisassembler disassemble_ = TdEtmDisassembleAt;
};

// The library's one ETM engine, on the probe-driver facade.
TdJTagTraceETM& TheEtmEngine();
