#pragma once
// The registers of an ARM core in the register zone, as the kernel stand-in describes them:
// whole registers at their register-zone addresses and the named bit fields within them (the
// Thumb state bit among them). Addresses are those the driver's register cache is laid out by.
#include "abi/DkRecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ImCoreProfile
{
    CortexM,         // M-profile: xPSR, MSP/PSP, the packed special-register word
    CortexMBaseline, // ARMv6-M (Cortex-M0, M0+, M1): the same without BASEPRI and FAULTMASK
    ClassicArm,      // A/R-profile and earlier: CPSR, SPSRs and the banked registers of each mode
};

inline bool ImIsMProfile(ImCoreProfile profile)
{
    return profile != ImCoreProfile::ClassicArm;
}

struct ImRegister
{
    std::string name;
    std::string group;  // "CPU", "Banked", "FPU", or the register name for a field
    uint32_t address;   // register-zone address of the first byte
    uint16_t sizeBytes; // of the register the bits live in
    uint16_t firstBit;  // 0 for whole registers
    uint16_t bitCount;  // sizeBytes * 8 for whole registers
    bool isField;
    bool isFloat;
    bool readOnly;
    uint32_t index; // position in the set
};

class ImRegisterSet
{
public:
    ImRegisterSet(ImCoreProfile profile, bool withFpu);

    ImCoreProfile Profile() const { return m_profile; }
    bool HasFpu() const { return m_withFpu; }
    size_t Count() const { return m_registers.size(); }
    const ImRegister& At(size_t index) const { return m_registers.at(index); }
    const std::vector<ImRegister>& All() const { return m_registers; }

    // Case-insensitive; also knows the aliases R13, R14, R15 and (on M-profile) SP.
    const ImRegister* Find(std::string_view name) const;
    // The whole register that covers a register-zone address (fields are never answered).
    const ImRegister* FindAt(uint64_t address) const;

    // The kernel's information record for a register or field. Texts point into this set and
    // stay valid while it lives.
    DkRegisterInfoRecord ToRecord(const ImRegister& reg) const;

    // The value of a register or field from the register's bytes (little-endian).
    static uint64_t Extract(const ImRegister& reg, const uint8_t* registerBytes);

    // Register-zone addresses the driver relies on.
    static constexpr uint32_t kPcAddress = 492;
    static constexpr uint32_t kXpsrAddress = 108;
    static constexpr uint32_t kCpsrAddress = 164;
    static constexpr uint32_t kMspAddress = 72;

private:
    void Add(std::string name, std::string group, uint32_t address, uint16_t size, bool isFloat = false,
             bool readOnly = false);
    void AddField(std::string name, const std::string& parent, uint16_t firstBit, uint16_t bitCount,
                  bool readOnly = false);
    void AddFloatingPoint(bool mProfile);
    void BuildCortexM();
    void BuildClassic();

    ImCoreProfile m_profile;
    bool m_withFpu;
    std::vector<ImRegister> m_registers;
};

// The name of a numbered register: "R7", "S3", "D0".
std::string ImNumberedRegisterName(char prefix, uint32_t number);
