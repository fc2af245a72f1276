/*
 * Holds the process-wide SVD model and answers the driver's queries about it. Load clears the
 * model, parses the file as XML and hands a "device" root to SvdModelBuilder. If memory runs out
 * while building, it keeps an empty model and warns. Register texts are numbered with all flat
 * registers first and then, when requested, all flat fields. Each text is composed on demand from
 * the register's peripheral, its enclosing clusters and its own names.
 */
#include "devicedesc/SvdDevice.h"

#include "devicedesc/DdfTextIds.h"
#include "devicedesc/DdfWarning.h"
#include "devicedesc/SvdModelBuilder.h"
#include "ximra/PxXmlFileLoader.h"

#include <cctype>
#include <cstdio>
#include <new>
#include <vector>

namespace
{

// The comparison runs while both texts have characters, then requires both to end together. So
// "Device" matches "device", but "dev" does not.
bool EqualNoCase(std::string_view left, const char* right)
{
    size_t i = 0;
    for (; i < left.size() && right[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(left[i])) !=
            std::tolower(static_cast<unsigned char>(right[i])))
            return false;
    return i == left.size() && !right[i];
}

// Address units of the device; files without addressUnitBits are counted in bytes (the
// builder has warned about them).
uint32_t AddressUnitBits(const SvdDeviceInfo& device)
{
    return device.addressUnitBits ? device.addressUnitBits : 8;
}

// The parts of a register's text that its fields share.
struct RegisterNaming
{
    std::string group;
    std::string name;
    std::string displayName;
    uint32_t address = 0;
    uint32_t size = 0;
};

// Composes the shared text of a register. The clusters are collected innermost first and inserted
// at the front, so the prefix reads outermost first. For example, peripheral UART, cluster CH,
// register DATA gives the name "UART_CH_DATA" when the peripheral is qualified, and the address
// base + cluster offset + register offset.
RegisterNaming NameRegister(const SvdRegister& reg)
{
    const SvdPeripheral& peripheral = *reg.peripheral;
    std::vector<const SvdCluster*> clusters;
    // The address is unsigned 32-bit, so sums past 0xFFFFFFFF wrap.
    for (const SvdCluster* cluster = reg.cluster; cluster; cluster = cluster->enclosing)
        clusters.insert(clusters.begin(), cluster);

    RegisterNaming naming;
    naming.group = peripheral.name;
    std::string clusterPrefix;
    naming.address = peripheral.baseAddress + reg.addressOffset;
    for (const SvdCluster* cluster : clusters)
    {
        clusterPrefix += cluster->name + "_";
        naming.address += cluster->addressOffset;
    }
    // A qualified peripheral gets its own name in front, since Qualify sets this flag when full
    // register names clash.
    if (peripheral.qualified)
    {
        naming.name = peripheral.name + "_" + clusterPrefix + reg.FullName();
        naming.displayName = clusterPrefix + reg.DisplayText();
    }
    else
    {
        naming.name = reg.FullName();
        naming.displayName = reg.DisplayText();
    }
    if (reg.hasAlternateGroup)
    {
        naming.name += "_" + reg.alternateGroup;
        naming.displayName += "_" + reg.alternateGroup;
    }
    // The register size is in bits and converts to address units. For example, 32 bits with 8-bit
    // units gives 4. A register with no size (0 bits), or one smaller than a unit, reports 1.
    naming.size = reg.size / AddressUnitBits(*peripheral.device);
    if (naming.size == 0)
        naming.size = 1;
    return naming;
}

} // namespace

SvdDevice::SvdDevice() = default;
SvdDevice::~SvdDevice() = default;

bool SvdDevice::Load(const std::string& fileName)
{
    // The model is emptied before parsing, so a failed or non-device load never leaves the
    // previous model in place.
    model_.Clear();
    try
    {
        PxXmlFileLoader loader;
        if (!loader.Load(fileName))
            return false;
        const PxXmlNode root = loader.RootElement();
        // A root with any other name is still a successful load, with an empty model.
        if (EqualNoCase(root.Name(), "device"))
            SvdModelBuilder(model_, fileName).Build(root);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        // The builder bounds what a file may take, but the process may have less: the session
        // goes on without the device's model rather than end in the host.
        model_.Clear();
        ReportDdfWarning(DdfText::kSvdOutOfMemory, fileName);
        return false;
    }
}

uint32_t SvdDevice::InterruptCount() const
{
    return static_cast<uint32_t>(model_.interrupts.size());
}

std::string SvdDevice::InterruptText(uint32_t index) const
{
    if (index >= model_.interrupts.size())
        return std::string();
    const SvdInterrupt& interrupt = model_.interrupts[index];
    char number[16];
    // The value is formatted as at least two hex digits, so interrupt 5 named "UART0" gives "UART0
    // 0x05" and 300 gives "UART0 0x12C".
    std::snprintf(number, sizeof number, " 0x%02X", interrupt.value);
    return interrupt.name + number;
}

void SvdDevice::SetName(const std::string& name)
{
    model_.name = name;
    model_.hasName = true;
}

bool SvdDevice::HasName() const
{
    return model_.hasName;
}

uint32_t SvdDevice::RegisterCount(bool withFields) const
{
    // The same count bounds RegisterText, so the caller must pass the same withFields to both.
    return static_cast<uint32_t>(model_.flatRegisters.size() + (withFields ? model_.flatFields.size() : 0));
}

bool SvdDevice::RegisterText(uint32_t index, SvdRegisterText& text, bool withFields) const
{
    if (index >= RegisterCount(withFields))
        return false;
    // Registers occupy the lower indexes. For example, with 10 registers and withFields set, index
    // 12 is the third flat field.
    if (index < model_.flatRegisters.size())
    {
        const SvdRegister& reg = *model_.flatRegisters[index];
        RegisterNaming naming = NameRegister(reg);
        text.group = std::move(naming.group);
        text.name = std::move(naming.name);
        text.displayName = std::move(naming.displayName);
        text.description = reg.description;
        text.address = naming.address;
        text.size = naming.size;
        text.resetValueValid = reg.hasResetValue;
        text.resetValue = reg.resetValue;
        text.accessValid = reg.hasAccess;
        text.access = reg.access;
        text.dataTypeValid = reg.hasDataType;
        text.dataType = reg.dataType;
        text.maskValid = false;
        text.mask = 0;
        return true;
    }
    const SvdField& field = *model_.flatFields[index - model_.flatRegisters.size()];
    RegisterNaming naming = NameRegister(*field.reg);
    text.group = std::move(naming.group);
    // A field is named "<register name>.<field name>" and shares its register's group, address and
    // size.
    text.name = naming.name + "." + field.name;
    text.displayName = field.name;
    text.description = field.description;
    text.address = naming.address;
    text.size = naming.size;
    text.resetValueValid = false;
    text.resetValue = 0;
    // A field has no access or data type of its own in the model; whatever the record held
    // from an earlier call must not pass for the field's.
    text.accessValid = false;
    text.access = 0;
    text.dataTypeValid = false;
    text.dataType.clear();
    text.maskValid = field.maskValid;
    text.mask = field.mask;
    return true;
}

SvdDevice& GetDeviceDescription()
{
    // This is a function-local static, so the device is built on first call and is the same object
    // afterwards.
    static SvdDevice device;
    return device;
}

bool SvdIsSvdFileName(const std::string& fileName)
{
    if (fileName.empty())
        return false;
    // Only the last four characters are compared, in any case. A name of four characters or fewer
    // is compared whole, so ".sfr" itself is not SVD.
    const std::string tail = fileName.size() > 4 ? fileName.substr(fileName.size() - 4) : fileName;
    return !EqualNoCase(tail, ".ddf") && !EqualNoCase(tail, ".sfr");
}
