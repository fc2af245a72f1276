#pragma once
// The host's terminal I/O window: the target's terminal output as the driver hands it to the
// host (the library-support provider function a host registers with its kernel). It keeps
// everything written, and the host that shows it takes what came since it last looked.
//
// The driver writes from its own threads (the run wait of the execution thread, the SWO
// engine), the host reads on its user-interface thread.
#include <cstdint>
#include <mutex>
#include <string>

class KsTerminal
{
public:
    void Write(const uint8_t* bytes, uint32_t count);
    // Everything written so far.
    std::string Text() const;
    // What was written since the last call.
    std::string TakeNew();
    // The target starts anew (a download, a reset): a line the program before left unfinished
    // ends here, so that the next program's text starts a line of its own.
    void EndLine();

    // The provider function a host registers with its kernel (DkLibSupportWriteFn): writes to
    // the terminal of the current kernel stand-in; -1 when there is none.
    static int32_t HostWrite(const uint8_t* bytes, uint32_t count);

private:
    mutable std::mutex mutex_;
    std::string text_;
    size_t taken_ = 0;
};
