#pragma once
// Small SVD documents for the model tests.
#include "DeviceDescTestSupport.h"
#include "devicedesc/SvdDevice.h"

#include <string>
#include <vector>

// A device element around `peripherals` (the inside of <peripherals>), with `deviceExtra`
// (cpu, size, resetValue ...) after addressUnitBits. `addressUnitBits` "" leaves it out.
inline std::string SvdDocument(const std::string& peripherals, const std::string& deviceExtra = "",
                               const std::string& addressUnitBits = "8")
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device schemaVersion=\"1.3\">\n<name>TEST</name>\n";
    if (!addressUnitBits.empty())
        text += "<addressUnitBits>" + addressUnitBits + "</addressUnitBits>\n";
    text += deviceExtra + "\n<peripherals>\n" + peripherals + "\n</peripherals>\n</device>\n";
    return text;
}

// Loads the text into the process-wide model through a scratch file.
inline const SvdModel& LoadSvdText(const TempDir& dir, const std::string& text,
                                   const std::string& name = "test.svd")
{
    SvdDevice& device = GetDeviceDescription();
    device.Load(dir.Write(name, text));
    return device.Model();
}

inline std::vector<const SvdRegister*> RegistersOf(const SvdPeripheral& peripheral)
{
    std::vector<const SvdRegister*> registers;
    for (const auto& reg : peripheral.registers)
        registers.push_back(reg.get());
    return registers;
}

inline const SvdPeripheral* FindPeripheral(const SvdModel& model, const std::string& name)
{
    const auto found = model.peripheralIndex.find(name);
    return found == model.peripheralIndex.end() ? nullptr : found->second;
}

inline std::vector<std::string> InterruptTexts()
{
    std::vector<std::string> texts;
    const SvdDevice& device = GetDeviceDescription();
    for (uint32_t i = 0; i < device.InterruptCount(); ++i)
        texts.push_back(device.InterruptText(i));
    return texts;
}

// Every register and field text, in order.
inline std::vector<SvdRegisterText> AllRegisterTexts(bool withFields)
{
    std::vector<SvdRegisterText> texts;
    const SvdDevice& device = GetDeviceDescription();
    SvdRegisterText text;
    for (uint32_t i = 0; device.RegisterText(i, text, withFields); ++i)
        texts.push_back(text);
    return texts;
}

inline std::vector<std::string> RegisterTextNames(bool withFields)
{
    std::vector<std::string> names;
    for (const SvdRegisterText& text : AllRegisterTexts(withFields))
        names.push_back(text.name);
    return names;
}
