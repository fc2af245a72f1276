/*
 * Trims the name to 15 bytes, then sets it on the calling thread with pthread_setname_np.
 */
#include "norfra/UxProfilerThreadName.h"

#include <pthread.h>

#include <string>

namespace
{
constexpr size_t maxNameBytes = 15;
}

void UxSetProfilerThreadName(const char* name)
{
    if (name == nullptr)
        return;
    std::string text(name);
    if (text.size() > maxNameBytes)
    {
        // If byte 15 continues a character, the cut backs up to that character's lead byte, so the
        // whole character is dropped.
        size_t cut = maxNameBytes;
        // Never leave half a UTF-8 sequence at the end.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    pthread_setname_np(pthread_self(), text.c_str());
}
