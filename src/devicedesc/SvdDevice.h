#pragma once
// The process-wide SVD device model and what the driver asks of it: the interrupt list and
// one text per register and field.
#include "devicedesc/SvdModel.h"

#include <cstdint>
#include <string>

class SvdDevice
{
public:
    SvdDevice();
    ~SvdDevice();
    SvdDevice(const SvdDevice&) = delete;
    SvdDevice& operator=(const SvdDevice&) = delete;

    // Builds the model from an SVD file, dropping the previous one. True when the file was
    // read as XML (also when its root is not "device", which leaves the model empty). False,
    // with an empty model, also when memory ran out; that is reported as a warning.
    bool Load(const std::string& fileName);

    uint32_t InterruptCount() const;
    // "<name> 0x<value>" with at least two hexadecimal digits; empty beyond the count.
    std::string InterruptText(uint32_t index) const;

    void SetName(const std::string& name);
    bool HasName() const;

    // Registers, plus their fields when `withFields` is set.
    uint32_t RegisterCount(bool withFields) const;
    bool RegisterText(uint32_t index, SvdRegisterText& text, bool withFields) const;

    const SvdModel& Model() const { return model_; }

private:
    SvdModel model_;
};

// The process-wide device model, created on first use.
SvdDevice& GetDeviceDescription();

// False for an empty name and for names ending in ".ddf" or ".sfr" (any case); true otherwise.
bool SvdIsSvdFileName(const std::string& fileName);
