#pragma once
// The SVD device model: the device, its peripherals, clusters, registers, fields and
// interrupts. Parents own their children; back pointers and bases are plain pointers into
// the same model.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct SvdPeripheral;
struct SvdCluster;

// An owning pointer that copies what it owns, so that copying an element copies the whole
// tree below it (back pointers are put right afterwards by the copier).
template <typename T> class SvdBox
{
public:
    SvdBox() = default;
    explicit SvdBox(std::unique_ptr<T> owned) : owned_(std::move(owned)) {}
    SvdBox(const SvdBox& other) : owned_(other.owned_ ? std::make_unique<T>(*other.owned_) : nullptr) {}
    SvdBox(SvdBox&&) noexcept = default;
    SvdBox& operator=(const SvdBox& other)
    {
        if (this != &other)
            owned_ = other.owned_ ? std::make_unique<T>(*other.owned_) : nullptr;
        return *this;
    }
    SvdBox& operator=(SvdBox&&) noexcept = default;

    T* get() const { return owned_.get(); }
    T* operator->() const { return owned_.get(); }
    T& operator*() const { return *owned_; }

private:
    std::unique_ptr<T> owned_;
};
struct SvdRegister;
struct SvdDeviceInfo;

struct SvdInterrupt
{
    std::string name;
    uint32_t value = 0;
};

struct SvdField
{
    std::string derivedFrom;
    SvdField* base = nullptr;
    SvdRegister* reg = nullptr;
    std::string name;
    std::string description;
    bool maskValid = false;
    uint32_t mask = 0xFFFFFFFFu;
    bool hasBitOffset = false;
    uint32_t bitOffset = 0;
    bool hasBitWidth = false;
    uint32_t bitWidth = 0;
};

struct SvdRegister
{
    std::string derivedFrom;
    SvdRegister* base = nullptr;
    SvdPeripheral* peripheral = nullptr;
    SvdCluster* cluster = nullptr; // the enclosing cluster; null directly in the peripheral
    bool hasDim = false;
    uint32_t dim = 0;
    uint32_t dimIncrement = 0;
    std::string dimIndex;
    bool arrayTemplate = false;
    std::string name;
    // Set when the name already carries the peripheral's prefix and suffix (a "_conflict" name).
    bool nameIsFull = false;
    std::string displayName;
    std::string description;
    bool hasAlternateGroup = false;
    std::string alternateGroup;
    uint32_t addressOffset = 0;
    bool hasSize = false;
    uint32_t size = 0;
    bool hasDataType = false;
    std::string dataType;
    bool hasResetValue = false;
    uint32_t resetValue = 0;
    bool hasAccess = false;
    uint32_t access = 0; // 0 read-write, 1 read-only, 2 write-only
    std::vector<SvdBox<SvdField>> fields;

    // The name with the peripheral's prependToName and appendToName.
    std::string FullName() const;
    // The same decoration applied to derivedFrom; empty without derivedFrom.
    std::string FullDerivedName() const;
    // displayName when there is one, else the full name.
    std::string DisplayText() const;
};

struct SvdCluster
{
    std::string derivedFrom;
    SvdPeripheral* peripheral = nullptr;
    SvdCluster* enclosing = nullptr;
    bool hasDim = false;
    uint32_t dim = 0;
    uint32_t dimIncrement = 0;
    std::string dimIndex;
    bool arrayTemplate = false;
    std::string name;
    std::string description;
    uint32_t addressOffset = 0;
    std::vector<SvdBox<SvdRegister>> registers;
    std::multimap<std::string, SvdBox<SvdCluster>> clusters;
};

struct SvdPeripheral
{
    enum PropertyFlag : uint32_t
    {
        kHasSize = 1,
        kHasResetValue = 2,
        kHasPrependToName = 4,
        kHasAppendToName = 8,
        kAllProperties = 15,
    };

    uint32_t properties = 0;
    bool qualified = false;
    std::string derivedFrom;
    SvdPeripheral* base = nullptr;
    SvdDeviceInfo* device = nullptr;
    bool hasDim = false;
    uint32_t dim = 0;
    uint32_t dimIncrement = 0;
    bool arrayTemplate = false;
    std::string name;
    std::string prependToName;
    std::string appendToName;
    uint32_t baseAddress = 0;
    uint32_t size = 0;
    uint32_t resetValue = 0;
    std::vector<SvdInterrupt> interrupts;
    std::vector<SvdBox<SvdRegister>> registers;
    std::multimap<std::string, SvdBox<SvdCluster>> clusters;
};

struct SvdDeviceInfo
{
    std::string name;
    bool hasSize = false;
    uint32_t size = 0;
    uint32_t addressUnitBits = 0; // 0 when absent
    bool hasResetValue = false;
    uint32_t resetValue = 0;
    bool hasCpuName = false;
    std::string cpuName;
    std::vector<SvdBox<SvdPeripheral>> peripherals;
};

struct SvdModel
{
    std::string name;
    bool hasName = false;
    std::unique_ptr<SvdDeviceInfo> device = std::make_unique<SvdDeviceInfo>();
    std::multimap<std::string, SvdPeripheral*> peripheralIndex;
    std::vector<SvdInterrupt> interrupts;
    std::multimap<std::string, SvdRegister*> registerIndex;
    std::multimap<std::string, SvdField*> fieldIndex;
    std::vector<const SvdRegister*> flatRegisters;
    std::vector<const SvdField*> flatFields;

    // Drops everything a load built; the name stays.
    void Clear();
};

// One register's or field's text, served by SvdDevice::RegisterText.
struct SvdRegisterText
{
    std::string group;
    std::string name;
    std::string displayName;
    std::string description;
    uint32_t address = 0;
    uint32_t size = 0; // in address units
    bool resetValueValid = false;
    uint32_t resetValue = 0;
    bool accessValid = false;
    uint32_t access = 0;
    bool dataTypeValid = false;
    std::string dataType;
    bool maskValid = false;
    uint32_t mask = 0;
};
