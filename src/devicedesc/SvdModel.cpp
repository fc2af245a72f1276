/*
 * Builds the decorated names of SVD registers and empties a model for reloading. A register's full
 * name wraps its own name, or the name it derives from, in the peripheral's prependToName and
 * appendToName. Each affix is added only when its property flag is set.
 */
#include "devicedesc/SvdModel.h"

std::string SvdRegister::FullName() const
{
    // A renamed conflict already carries the affixes. A register with no peripheral has no affixes
    // to add.
    if (nameIsFull || !peripheral)
        return name;
    std::string full;
    if (peripheral->properties & SvdPeripheral::kHasPrependToName)
        full = peripheral->prependToName;
    full += name;
    if (peripheral->properties & SvdPeripheral::kHasAppendToName)
        full += peripheral->appendToName;
    return full;
}

std::string SvdRegister::FullDerivedName() const
{
    if (derivedFrom.empty())
        return std::string();
    std::string full;
    if (peripheral && (peripheral->properties & SvdPeripheral::kHasPrependToName))
        full = peripheral->prependToName;
    full += derivedFrom;
    if (peripheral && (peripheral->properties & SvdPeripheral::kHasAppendToName))
        full += peripheral->appendToName;
    return full;
}

std::string SvdRegister::DisplayText() const
{
    return displayName.empty() ? FullName() : displayName;
}

void SvdModel::Clear()
{
    flatRegisters.clear();
    flatFields.clear();
    registerIndex.clear();
    fieldIndex.clear();
    peripheralIndex.clear();
    interrupts.clear();
    // The indexes and flat lists point into the device tree, so they are emptied before the tree
    // is replaced and freed.
    device = std::make_unique<SvdDeviceInfo>();
}
