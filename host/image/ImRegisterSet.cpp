/*
 * Builds, once per core, a flat list of whole registers and bit fields whose addresses are byte
 * offsets in the register zone. The profile chooses the M-profile or classic layout, and the FPU
 * flag adds the floating-point bank. Each field copies its parent's address and size and is added
 * after it, so AddField can find the parent by name. Lookups walk the list in order, by name with
 * aliases or by address, and ToRecord and Extract turn an entry into a kernel record or into a
 * value read from the register's bytes.
 */
#include "image/ImRegisterSet.h"

#include "image/ImZoneTable.h"

#include <cctype>
#include <stdexcept>

namespace
{

// Lengths must match first. Each byte is upper-cased as unsigned char, because std::toupper on a
// negative char is undefined.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

struct Alias
{
    const char* alias;
    const char* mProfileName;
    const char* classicName;
};

// Tried only after no real name matches: on M-profile R13 and SP lead to MSP, and on classic cores
// R13 leads to SP.
constexpr Alias kAliases[] = {
    {"R13", "MSP", "SP"},
    {"SP", "MSP", "SP"},
    {"R14", "LR", "LR"},
    {"R15", "PC", "PC"},
};

// Bit fields of the program status registers.
struct FieldRow
{
    const char* name;
    uint16_t firstBit;
    uint16_t bitCount;
    bool readOnly;
};

// Bit numbers count up from bit 0; IPSR spans bits 0..8 and cannot be written through its field.
constexpr FieldRow kXpsrFields[] = {
    {"APSR.N", 31, 1, false}, {"APSR.Z", 30, 1, false}, {"APSR.C", 29, 1, false}, {"APSR.V", 28, 1, false},
    {"APSR.Q", 27, 1, false}, {"EPSR.T", 24, 1, false}, {"IPSR", 0, 9, true},
};

constexpr FieldRow kCpsrFields[] = {
    {"CPSR.N", 31, 1, false}, {"CPSR.Z", 30, 1, false}, {"CPSR.C", 29, 1, false}, {"CPSR.V", 28, 1, false},
    {"CPSR.I", 7, 1, false},  {"CPSR.F", 6, 1, false},  {"CPSR.T", 5, 1, false},  {"CPSR.M", 0, 5, false},
};

// The packed special-register word of M-profile cores, one byte per register; ARMv6-M cores
// have no BASEPRI and FAULTMASK.
struct SpecialFieldRow
{
    FieldRow field;
    bool mainlineOnly;
};

constexpr SpecialFieldRow kSpecialFields[] = {
    {{"PRIMASK", 0, 8, false}, false},
    {{"BASEPRI", 8, 8, false}, true},
    {{"FAULTMASK", 16, 8, false}, true},
    {{"CONTROL", 24, 8, false}, false},
};

struct BankRow
{
    const char* name;
    uint32_t address;
};

// Register-zone addresses of the mode-banked copies, four bytes each.
constexpr BankRow kClassicBanked[] = {
    {"SP_svc", 60},    {"LR_svc", 64},    {"SP_abt", 68},    {"LR_abt", 72},    {"SP_und", 76},
    {"LR_und", 80},    {"SP_irq", 84},    {"LR_irq", 88},    {"R8_fiq", 92},    {"R9_fiq", 96},
    {"R10_fiq", 100},  {"R11_fiq", 104},  {"R12_fiq", 108},  {"SP_fiq", 112},   {"LR_fiq", 116},
    {"SPSR_fiq", 168}, {"SPSR_svc", 172}, {"SPSR_abt", 176}, {"SPSR_irq", 180}, {"SPSR_und", 184},
};

constexpr uint32_t kSingleBase = 512; // S0..S31, 4 bytes each
constexpr uint32_t kDoubleBase = 640; // D0..D15, the same bytes seen 8 at a time
constexpr uint32_t kFpsidAddress = 1152;
constexpr uint32_t kFpscrAddress = 1156;
constexpr uint32_t kFpexcAddress = 1160;
constexpr uint32_t kSpecialWordAddress = 116;

} // namespace

// Built by appending, which g++ 12 does not mistake for overlapping copies at -O3.
std::string ImNumberedRegisterName(char prefix, uint32_t number)
{
    std::string name(1, prefix);
    name += std::to_string(number);
    return name;
}

ImRegisterSet::ImRegisterSet(ImCoreProfile profile, bool withFpu) : m_profile(profile), m_withFpu(withFpu)
{
    if (ImIsMProfile(profile))
        BuildCortexM();
    else
        BuildClassic();
}

void ImRegisterSet::Add(std::string name, std::string group, uint32_t address, uint16_t size, bool isFloat,
                        bool readOnly)
{
    // A whole register starts at bit 0 and spans all its bits. Its index is the list size before
    // the push, so At(index) returns it.
    ImRegister reg{std::move(name),
                   std::move(group),
                   address,
                   size,
                   0,
                   static_cast<uint16_t>(size * 8),
                   false,
                   isFloat,
                   readOnly,
                   static_cast<uint32_t>(m_registers.size())};
    m_registers.push_back(std::move(reg));
}

void ImRegisterSet::AddField(std::string name, const std::string& parent, uint16_t firstBit,
                             uint16_t bitCount, bool readOnly)
{
    // The parent must already be in the list, which is why each Build adds its fields last. A
    // field shares the parent's address and size and differs only in its bits.
    const ImRegister* owner = Find(parent);
    if (owner == nullptr)
        throw std::logic_error("register field without its register");
    ImRegister field{
        std::move(name), parent, owner->address, owner->sizeBytes, firstBit,
        bitCount,        true,   false,          readOnly,         static_cast<uint32_t>(m_registers.size())};
    m_registers.push_back(std::move(field));
}

void ImRegisterSet::AddFloatingPoint(bool mProfile)
{
    // S0..S31 lie at 512..636 and D0..D15 at 640..760; FPSID (read-only) and FPEXC exist only on
    // classic cores.
    for (uint32_t i = 0; i < 32; ++i)
        Add(ImNumberedRegisterName('S', i), "FPU", kSingleBase + 4 * i, 4, true);
    for (uint32_t i = 0; i < 16; ++i)
        Add(ImNumberedRegisterName('D', i), "FPU", kDoubleBase + 8 * i, 8, true);
    if (!mProfile)
        Add("FPSID", "FPU", kFpsidAddress, 4, false, true);
    Add("FPSCR", "FPU", kFpscrAddress, 4);
    if (!mProfile)
        Add("FPEXC", "FPU", kFpexcAddress, 4);
}

void ImRegisterSet::BuildCortexM()
{
    // R0..R12 sit at 0..48, LR at 56, MSP at 72 and PSP at 76.
    for (uint32_t i = 0; i <= 12; ++i)
        Add(ImNumberedRegisterName('R', i), "CPU", 4 * i, 4);
    Add("MSP", "CPU", kMspAddress, 4);
    Add("PSP", "CPU", kMspAddress + 4, 4);
    Add("LR", "CPU", 56, 4);
    Add("PC", "CPU", kPcAddress, 4);
    Add("xPSR", "CPU", kXpsrAddress, 4);
    Add("CFBP", "CPU", kSpecialWordAddress, 4);
    if (m_withFpu)
        AddFloatingPoint(true);
    for (const FieldRow& row : kXpsrFields)
        AddField(row.name, "xPSR", row.firstBit, row.bitCount, row.readOnly);
    // BASEPRI and FAULTMASK are added only for CortexM, so a baseline core gets PRIMASK and
    // CONTROL alone.
    for (const SpecialFieldRow& row : kSpecialFields)
        if (!row.mainlineOnly || m_profile == ImCoreProfile::CortexM)
            AddField(row.field.name, "CFBP", row.field.firstBit, row.field.bitCount, row.field.readOnly);
}

void ImRegisterSet::BuildClassic()
{
    for (uint32_t i = 0; i <= 7; ++i)
        Add(ImNumberedRegisterName('R', i), "CPU", 4 * i, 4);
    // R8..R12 sit at 120..136, apart from R0..R7 at 0..28.
    for (uint32_t i = 8; i <= 12; ++i)
        Add(ImNumberedRegisterName('R', i), "CPU", 120 + 4 * (i - 8), 4);
    Add("SP", "CPU", 140, 4);
    Add("LR", "CPU", 144, 4);
    Add("PC", "CPU", kPcAddress, 4);
    Add("CPSR", "CPU", kCpsrAddress, 4);
    for (const BankRow& row : kClassicBanked)
        Add(row.name, "Banked", row.address, 4);
    if (m_withFpu)
        AddFloatingPoint(false);
    for (const FieldRow& row : kCpsrFields)
        AddField(row.name, "CPSR", row.firstBit, row.bitCount, row.readOnly);
}

const ImRegister* ImRegisterSet::Find(std::string_view name) const
{
    for (const ImRegister& reg : m_registers)
    {
        if (EqualNoCase(reg.name, name))
            return &reg;
    }
    for (const Alias& alias : kAliases)
    {
        // An alias is looked up again by the real name its profile uses. Each such name is a
        // register of that profile, so this recurses only once.
        if (EqualNoCase(alias.alias, name))
            return Find(ImIsMProfile(m_profile) ? alias.mProfileName : alias.classicName);
    }
    return nullptr;
}

const ImRegister* ImRegisterSet::FindAt(uint64_t address) const
{
    for (const ImRegister& reg : m_registers)
    {
        // Fields share their parent's bytes and are skipped. The sum is widened so that an address
        // near 2^32 cannot wrap. Example: address 74 on M-profile falls in MSP (72..75).
        if (!reg.isField && address >= reg.address && address < uint64_t{reg.address} + reg.sizeBytes)
            return &reg;
    }
    return nullptr;
}

DkRegisterInfoRecord ImRegisterSet::ToRecord(const ImRegister& reg) const
{
    // Field meanings are the stand-in's own: the numbers give the width in bits, the first bit
    // and the index in the set; the first flag marks a bit field, the second a floating-point
    // register, the third a read-only one. The first entry carries the field's mask.
    DkRegisterInfoRecord info{};
    info.name = reg.name.c_str();
    info.secondText = reg.group.c_str();
    info.firstLocation = DkLocation{ImZoneRegisters, 0, reg.address};
    // The second location is the last byte, inclusive: 72..75 for MSP.
    info.secondLocation = DkLocation{ImZoneRegisters, 0, uint64_t{reg.address} + reg.sizeBytes - 1};
    info.number0 = reg.bitCount;
    info.number1 = reg.firstBit;
    info.number2 = static_cast<uint16_t>(reg.index);
    info.flag0 = reg.isField ? 1 : 0;
    info.flag1 = reg.isFloat ? 1 : 0;
    info.flag2 = reg.readOnly ? 1 : 0;
    // The mask puts the field's bits in place: CPSR.M gives 0x1F, IPSR 0x1FF and APSR.N
    // 0x80000000. 64-bit registers take all ones, because shifting by 64 is undefined.
    uint64_t mask = reg.bitCount >= 64 ? ~uint64_t{0} : ((uint64_t{1} << reg.bitCount) - 1) << reg.firstBit;
    info.entries[0].tag = 1;
    info.entries[0].value32 = reg.firstBit;
    info.entries[0].value64 = mask;
    info.thirdText = reg.isField ? reg.group.c_str() : nullptr;
    return info;
}

uint64_t ImRegisterSet::Extract(const ImRegister& reg, const uint8_t* registerBytes)
{
    uint64_t whole = 0;
    // Assembles at most eight bytes, little-endian, whatever sizeBytes says.
    for (uint16_t i = 0; i < reg.sizeBytes && i < 8; ++i)
        whole |= uint64_t{registerBytes[i]} << (8 * i);
    if (reg.bitCount >= 64)
        return whole;
    // Example: the xPSR word 0x61000003 gives IPSR 3 (bits 0..8) and APSR.Z 1 (bit 30).
    return (whole >> reg.firstBit) & ((uint64_t{1} << reg.bitCount) - 1);
}
