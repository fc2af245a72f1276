// Feeds arbitrary bytes to the SVD reader and asks the model for every text it serves.
#include "FuzzScratch.h"
#include "devicedesc/SvdDevice.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string file = WriteFuzzFile("dev.svd", reinterpret_cast<const char*>(data), size);
    SvdDevice& device = GetDeviceDescription();
    device.Load(file);
    for (uint32_t i = 0; i < device.InterruptCount(); ++i)
        device.InterruptText(i);
    SvdRegisterText text;
    for (uint32_t i = 0; device.RegisterText(i, text, true); ++i)
        ;
    return 0;
}
