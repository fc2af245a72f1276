#pragma once
// Progress of a long operation that runs inside one host call: a small modeless dialog that
// opens only once the operation has lasted `delay` seconds, moves at most every 500 ms and may
// offer Cancel. Only inside the IDE is anything shown; elsewhere Step always answers false.
// Construct it before the loop, Step once per unit of work, Close after the loop and on every
// early exit.
#include <cstdint>
#include <memory>
#include <string>

class ProgressMonitor
{
public:
    // Dialog templates (with and without Cancel) and the progress control in them.
    static constexpr uint32_t kTemplatePlain = 5132;
    static constexpr uint32_t kTemplateCancellable = 5136;
    static constexpr int kProgressControlId = 11608;
    // The bar runs from 0 to this value.
    static constexpr int kBarRange = 1000;
    // The dialog moves at most this often.
    static constexpr int64_t kUpdateIntervalMs = 500;

    ProgressMonitor(const char* title, int64_t low, int64_t high, int32_t delaySeconds, int64_t stepInterval,
                    bool cancellable);
    ~ProgressMonitor();
    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Reports the current value; answers true once the user has pressed Cancel.
    bool Step(int64_t value);
    void Close();

    // Step on the monitor constructed last and not yet closed; false when there is none.
    static bool StepCurrentProgress(int64_t value);

private:
    struct State;
    std::unique_ptr<State> state_;
};
