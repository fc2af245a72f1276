// The facade's trace hooks: each passes the run's events on to whichever trace engines the
// last connect made active, in the order ETM, MTB, SWO, ETM3, then the power sampler.
#include "driver/TdJtagFacade.h"
#include "driver/TdJtagFacadeState.h"
#include "runtime/GeFlashLoaderRun.h"

#include <atomic>

namespace
{

// Written only by SetTraceEngineProvider and read only by TraceEngineProvider; both use atomic
// store and load, so a reader sees either the old pointer or the new one.
std::atomic<TdTraceEngineProvider*> traceEngineProvider{nullptr};
std::atomic<bool> instructionTraceEnabled{false};

// The instruction-trace engines that are active, in hook order.
template <typename Action> void ForEachInstructionEngine(Action&& action)
{
    TdJtagFacadeState& state = FacadeState();
    // The cast gives the braced list a single element type, TdTraceEngine*, for ETM, MTB and ETM3
    // in that order; SWO and the power sampler are left out, so resource calls never reach them.
    for (TdTraceEngine* engine : {static_cast<TdTraceEngine*>(state.etm), state.mtb, state.etm3})
        if (engine)
            action(*engine);
}

// The probe samples power on its own clock: its sampling stops together with the target.
void StopProbeClockedPowerSampling()
{
    TdJtagFacadeState& state = FacadeState();
    // Stops only when a power engine exists, is switched on and the probe reports hi-speed
    // sampling; in every other case the sampler is left alone.
    if (state.power && state.power->IsSwitchedOn() && JtagIsHiSpeedPowerSampling())
        JtagPowerStop();
}

} // namespace

void SetTraceEngineProvider(TdTraceEngineProvider* provider)
{
    traceEngineProvider.store(provider);
}

TdTraceEngineProvider* TraceEngineProvider()
{
    return traceEngineProvider.load();
}

void SetInstructionTraceEnabled(bool on)
{
    instructionTraceEnabled.store(on);
}

bool IsInstructionTraceEnabled()
{
    return instructionTraceEnabled.load();
}

void JtagSetTraceSuspended(bool suspended)
{
    FacadeState().traceSuspended.store(suspended);
}

bool JtagTraceQuiet()
{
    // True while trace is suspended or the flash loader runs; configure, start, stop, fetch and
    // buffer reset then do nothing, and fetch returns 0.
    return FacadeState().traceSuspended.load() || GeFlashLoaderRunning();
}

void JtagTraceConfigure()
{
    // Configures every active engine except the power sampler, which configuration does not touch.
    if (JtagTraceQuiet())
        return;
    TdJtagFacadeState& state = FacadeState();
    if (state.etm)
        state.etm->RunConfigureMacro();
    if (state.mtb)
        state.mtb->RunConfigureMacro();
    if (state.swo)
        state.swo->RunConfigureMacro();
    if (state.etm3)
        state.etm3->RunConfigureMacro();
}

void JtagTraceStart()
{
    if (JtagTraceQuiet())
        return;
    TdJtagFacadeState& state = FacadeState();
    if (state.etm)
        state.etm->Start();
    if (state.mtb)
        state.mtb->Start();
    if (state.swo)
        state.swo->Start();
    if (state.etm3)
        state.etm3->Start();
    // Only the start hook starts the power sampler; stopping it goes through
    // StopProbeClockedPowerSampling instead.
    if (state.power)
        state.power->Start();
}

void JtagTraceStop()
{
    if (JtagTraceQuiet())
        return;
    TdJtagFacadeState& state = FacadeState();
    if (state.etm)
        state.etm->Stop();
    if (state.mtb)
        state.mtb->Stop();
    if (state.swo)
        state.swo->Stop();
    if (state.etm3)
        state.etm3->Stop();
    StopProbeClockedPowerSampling();
}

int JtagTraceFetch(uint32_t a, uint32_t b)
{
    if (JtagTraceQuiet())
        return 0;
    TdJtagFacadeState& state = FacadeState();
    // Each active engine overwrites the result, so the last one in hook order decides. An active
    // SWO engine resets it to 0: with ETM returning 5, SWO active and no ETM3, the hook returns 0,
    // while an active ETM3 still overrides that.
    int result = 0;
    if (state.etm)
        result = state.etm->FetchAfterStop(a, b);
    if (state.mtb)
        result = state.mtb->FetchAfterStop(a, b);
    if (state.swo)
    {
        state.swo->FetchAfterStop();
        result = 0;
    }
    if (state.etm3)
        result = state.etm3->FetchAfterStop(a, b);
    return result;
}

void JtagTraceResetBuffer()
{
    if (JtagTraceQuiet())
        return;
    TdJtagFacadeState& state = FacadeState();
    if (state.etm)
        state.etm->ResetBuffer();
    if (state.mtb)
        state.mtb->ResetBuffer();
    // The ETM3 buffer is reset only when a trace engine was also chosen; SWO and the power sampler
    // have no buffer reset here.
    if (state.etm3 && state.traceEngineChosen)
        state.etm3->ResetBuffer();
}

bool JtagTraceIsExceptionEntry(uint32_t address)
{
    TdJtagFacadeState& state = FacadeState();
    // ETM3 answers before MTB; with only ETM or SWO active, no address counts as an exception
    // entry.
    if (state.etm3)
        return state.etm3->IsExceptionEntryAddress(address);
    if (state.mtb)
        return state.mtb->IsExceptionEntryAddress(address);
    return false;
}

void JtagStopHiSpeedPowerSampling()
{
    StopProbeClockedPowerSampling();
}

void JtagInitPowerSampling()
{
    TdJtagFacadeState& state = FacadeState();
    if (state.power)
        state.power->Initialize();
}

int16_t JtagTraceClearResources()
{
    // Not subject to JtagTraceQuiet, unlike the run hooks, and it always returns 0.
    ForEachInstructionEngine([](TdTraceEngine& engine) { engine.ClearResources(); });
    return 0;
}

void JtagTraceAddStartResource(uint32_t comparator, uint32_t flags)
{
    ForEachInstructionEngine([&](TdTraceEngine& engine) { engine.AddStartComparator(comparator, flags); });
}

void JtagTraceAddStopResource(uint32_t comparator, uint32_t flags)
{
    ForEachInstructionEngine([&](TdTraceEngine& engine) { engine.AddStopComparator(comparator, flags); });
}

void JtagTraceAddFilterResource(uint32_t comparator, uint32_t flags, bool pair)
{
    ForEachInstructionEngine([&](TdTraceEngine& engine)
                             { engine.AddEnableComparator(comparator, flags, pair); });
}

void JtagTraceSetAddressComparator(uint32_t index, uint32_t address, uint32_t access, uint32_t sizeKind)
{
    // Address and data comparators are set and cleared on the ETM engine only; with no ETM the
    // call does nothing.
    if (TdTraceEtmEngine* etm = FacadeState().etm)
        etm->SetAddressComparator(index, address, access, sizeKind);
}

void JtagTraceClearAddressComparator(uint32_t index)
{
    if (TdTraceEtmEngine* etm = FacadeState().etm)
        etm->ClearAddressComparator(index);
}

void JtagTraceSetDataComparator(uint32_t index, uint32_t value, uint32_t mask)
{
    if (TdTraceEtmEngine* etm = FacadeState().etm)
        etm->SetDataComparator(index, value, mask);
}

void JtagTraceClearDataComparator(uint32_t index)
{
    if (TdTraceEtmEngine* etm = FacadeState().etm)
        etm->ClearDataComparator(index);
}

bool JtagTraceEngineChosen()
{
    return FacadeState().traceEngineChosen;
}

bool JtagSwoEngineChosen()
{
    return FacadeState().swoEngineChosen;
}

TdTraceEngine* JtagInstructionTraceEngine()
{
    TdJtagFacadeState& state = FacadeState();
    // Same precedence as the exception-entry check: ETM3, then MTB, then ETM, which yields null
    // when no instruction-trace engine is active.
    if (state.etm3)
        return state.etm3;
    if (state.mtb)
        return state.mtb;
    return state.etm;
}
