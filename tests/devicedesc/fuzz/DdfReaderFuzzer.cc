// Feeds arbitrary bytes to the device description reader as a device file and one file it
// may include ("b.ddf"); the two are separated by the first NUL byte.
#include "FuzzScratch.h"
#include "devicedesc/DbuDdfHandler.h"

#include <cstdint>
#include <cstring>

// Runs one input through the device description reader: the device file is loaded, the second file
// is added as an extra file, and then each query is walked until it returns false.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no mode byte and is skipped. A one-byte input still runs, with both files
    // empty.
    if (size == 0)
        return 0;
    // Only the lowest bit of the first byte is read. It picks the encoding mode, so both modes get
    // coverage.
    const bool utf8 = data[0] & 1;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t textSize = size - 1;
    const void* separator = std::memchr(text, 0, textSize);
    // Example: text "AB\0CD" gives firstSize 2 and secondOffset 3, so dev.ddf gets "AB" and b.ddf
    // gets "CD". With no NUL, secondOffset is textSize and b.ddf is written empty.
    const size_t firstSize = separator ? static_cast<const char*>(separator) - text : textSize;
    const std::string device = WriteFuzzFile("dev.ddf", text, firstSize);
    const size_t secondOffset = separator ? firstSize + 1 : textSize;
    WriteFuzzFile("b.ddf", text + secondOffset, textSize - secondOffset);

    DbuDdfHandler handler;
    handler.SetUtf8(utf8);
    handler.Load(device, true);
    const std::string extra = (FuzzScratchDir() / "b.ddf").string();
    handler.AddExtraFiles(1, &extra);

    std::string line;
    int32_t fileIndex = 0;
    DdfMemoryRange memory;
    DdfProtectRange protect;
    DdfResetRecord reset;
    const std::string* sfr = nullptr;
    for (uint32_t i = 0; handler.GetMemoryRange(i, memory, fileIndex); ++i)
        handler.GetMemoryLine(i, line, fileIndex);
    for (uint32_t i = 0; handler.GetProtectRange(i, protect, fileIndex); ++i)
        handler.GetProtectLine(i, line, fileIndex);
    // The 512 and 65536 caps bound these loops however many entries the handler reports. The reset
    // loop tests its cap after the call, so it also asks for index 65536.
    for (uint32_t i = 0; i < 512 && handler.GetInterrupt(i, line, fileIndex); ++i)
        ;
    for (uint32_t i = 0; handler.GetReset(i, reset) && i < 65536; ++i)
        ;
    for (uint32_t i = 0; handler.GetSfr(i, sfr, fileIndex); ++i)
        ;
    for (uint32_t i = 0; handler.GetWeakSfrDotted(i, line, fileIndex); ++i)
        ;
    handler.AnySfrs(device);
    handler.ReportIfNotFound();
    return 0;
}
