/*
 * Builds the SVD model from the XML device element through a fixed sequence of passes run by
 * Build. Reading walks peripherals, clusters, registers and fields, and expands each dim array
 * into copies placed next to a kept template. Each element and its estimated heap bytes are
 * charged against shared element and byte budgets. The first overdraft sets exhausted_, warns once
 * and stops further reading. Later passes resolve derivedFrom bases through the name indexes, copy
 * base contents and inherit missing properties along base chains, cutting loops. They then qualify
 * clashing names, complete field masks, rename duplicates and flatten all non-template registers
 * and fields; each pass relies on the ones before it.
 */
#include "devicedesc/SvdModelBuilder.h"

#include "devicedesc/DdfTextIds.h"
#include "devicedesc/DdfWarning.h"
#include "devicedesc/SvdNumbers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <unordered_set>

namespace
{

std::string_view TrimBlanks(std::string_view text)
{
    // Only spaces and tabs are trimmed. Text made only of them gives an empty view.
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return std::string_view();
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool ReadText(const PxXmlNode& node, const char* child, std::string& text)
{
    return node.GetValue(child, text);
}

bool ReadTextOf(const PxXmlNode& child, std::string& text)
{
    // A present child with empty text still counts as read and yields an empty string.
    if (!child)
        return false;
    text = child.Text();
    return true;
}

// A number from a child's text; absent (and the target untouched) when the child is
// missing or its text empty.
bool ReadNumberOf(const PxXmlNode& child, uint32_t& target)
{
    if (!child)
        return false;
    const std::string_view text = child.Text();
    if (text.empty())
        return false;
    target = ParseSvdNumber(TrimBlanks(text));
    return true;
}

bool ReadNumber(const PxXmlNode& node, const char* child, uint32_t& target)
{
    return ReadNumberOf(node.GetChild(child), target);
}

// The first child element of each wanted name, found in one walk over the children: the
// answers of asking for each name in turn, without walking the children once per name.
template <size_t N>
std::array<PxXmlNode, N> FirstChildren(const PxXmlNode& node, const std::array<std::string_view, N>& names)
{
    std::array<PxXmlNode, N> found;
    for (PxXmlNode child = node.FirstChild(); child; child = child.NextSibling())
    {
        const std::string_view name = child.Name();
        for (size_t i = 0; i < N; ++i)
            if (name == names[i])
            {
                // Only the first child of each name is kept, matching what GetChild would return.
                // The break is valid because the wanted names are all distinct.
                if (!found[i])
                    found[i] = child;
                break;
            }
    }
    return found;
}

enum RegisterChild : size_t
{
    kRegName,
    kRegDisplayName,
    kRegDescription,
    kRegAlternateGroup,
    kRegAccess,
    kRegDataType,
    kRegDimIndex,
    kRegAddressOffset,
    kRegSize,
    kRegResetValue,
    kRegDim,
    kRegDimIncrement,
    kRegFields,
    kRegisterChildren
};
// The order of these names must match RegisterChild, because each enumerator indexes the array
// FirstChildren returns.
constexpr std::array<std::string_view, kRegisterChildren> kRegisterChildNames = {
    "name", "displayName", "description", "alternateGroup", "access", "dataType", "dimIndex", "addressOffset",
    "size", "resetValue",  "dim",         "dimIncrement",   "fields"};

enum FieldChild : size_t
{
    kFieldName,
    kFieldDescription,
    kFieldBitOffset,
    kFieldBitWidth,
    kFieldLsb,
    kFieldMsb,
    kFieldBitRange,
    kFieldChildren
};
// The order must match FieldChild, for the same reason as kRegisterChildNames.
constexpr std::array<std::string_view, kFieldChildren> kFieldChildNames = {
    "name", "description", "bitOffset", "bitWidth", "lsb", "msb", "bitRange"};

void DropTrailingDot(std::string& text)
{
    if (!text.empty() && text.back() == '.')
        text.pop_back();
}

bool IsReservedName(const std::string& name)
{
    // Any case is matched, so "Reserved" and "reserved" fields are skipped too.
    std::string upper = name;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper == "RESERVED";
}

struct AccessName
{
    const char* text;
    uint32_t access;
};
// Any other access text, including "read-write", leaves access at 0. hasAccess is still set
// whenever the element exists.
constexpr AccessName kAccessNames[] = {{"read-only", 1}, {"write-only", 2}};

// Cores whose core register CONTROL would clash with a peripheral register of that name.
constexpr const char* kCoresWithControlRegister[] = {"CM0", "CM0PLUS", "CM3", "CM4", "CM7"};

// ---- What the model's parts cost ----

// Heap bytes of a text beyond its string object: short texts live inside the object.
size_t TextBytes(size_t length)
{
    // For example, a 15-character text costs 0 extra bytes and a 20-character text costs 21 (one
    // for the terminator).
    return length < 16 ? 0 : length + 1;
}
size_t TextBytes(const std::string& text)
{
    return TextBytes(text.size());
}

// An entry of one of the model's indexes: the tree node with its name and pointer.
constexpr size_t kIndexEntryBytes = sizeof(std::pair<const std::string, void*>) + 4 * sizeof(void*);

// The texts a register's full name adds to its name: its peripheral's prefix and suffix.
size_t AffixLength(const SvdPeripheral* peripheral)
{
    if (!peripheral)
        return 0;
    size_t length = 0;
    if (peripheral->properties & SvdPeripheral::kHasPrependToName)
        length += peripheral->prependToName.size();
    if (peripheral->properties & SvdPeripheral::kHasAppendToName)
        length += peripheral->appendToName.size();
    return length;
}

// A field with its entry in the field index and the flat field list.
size_t OwnBytes(const SvdField& field)
{
    // The name is counted twice, once for the field and once for its key in the field index. The
    // final pointer is the flat field list entry.
    return sizeof(SvdField) + sizeof(SvdBox<SvdField>) + TextBytes(field.derivedFrom) +
           TextBytes(field.name) + TextBytes(field.description) + kIndexEntryBytes + TextBytes(field.name) +
           sizeof(void*);
}

// A register without its fields, with its entry in the register index (named by its full name,
// `affixLength` longer than its name) and the flat register list.
size_t OwnBytes(const SvdRegister& reg, size_t affixLength)
{
    // The index key is the full name, so its length is the name plus the peripheral's affixes.
    return sizeof(SvdRegister) + sizeof(SvdBox<SvdRegister>) + TextBytes(reg.derivedFrom) +
           TextBytes(reg.dimIndex) + TextBytes(reg.name) + TextBytes(reg.displayName) +
           TextBytes(reg.description) + TextBytes(reg.alternateGroup) + TextBytes(reg.dataType) +
           kIndexEntryBytes + TextBytes(reg.name.size() + affixLength) + sizeof(void*);
}

size_t OwnBytes(const SvdCluster& cluster)
{
    // The index entry and the second copy of the name cover the cluster's key in its parent's
    // cluster multimap.
    return sizeof(SvdCluster) + kIndexEntryBytes + TextBytes(cluster.name) + TextBytes(cluster.derivedFrom) +
           TextBytes(cluster.dimIndex) + TextBytes(cluster.name) + TextBytes(cluster.description);
}

// A peripheral without its registers and clusters; its interrupts are also held in the
// model's interrupt list.
size_t OwnBytes(const SvdPeripheral& peripheral)
{
    size_t bytes = sizeof(SvdPeripheral) + sizeof(SvdBox<SvdPeripheral>) + kIndexEntryBytes +
                   TextBytes(peripheral.name) + TextBytes(peripheral.derivedFrom) +
                   TextBytes(peripheral.name) + TextBytes(peripheral.prependToName) +
                   TextBytes(peripheral.appendToName);
    for (const SvdInterrupt& interrupt : peripheral.interrupts)
        bytes += 2 * (sizeof(SvdInterrupt) + TextBytes(interrupt.name));
    return bytes;
}

SvdCost CostOf(const SvdField& field)
{
    return {1, OwnBytes(field)};
}

SvdCost CostOf(const SvdRegister& reg, size_t affixLength)
{
    SvdCost cost{1, OwnBytes(reg, affixLength)};
    for (const auto& field : reg.fields)
        cost += CostOf(*field);
    return cost;
}

SvdCost CostOf(const SvdCluster& cluster, size_t affixLength)
{
    SvdCost cost{1, OwnBytes(cluster)};
    for (const auto& reg : cluster.registers)
        cost += CostOf(*reg, affixLength);
    for (const auto& [name, nested] : cluster.clusters)
        cost += CostOf(*nested, affixLength);
    return cost;
}

// The registers and clusters of a peripheral, as if they belonged to a peripheral whose
// prefix and suffix are `affixLength` long.
SvdCost CostOfContents(const SvdPeripheral& peripheral, size_t affixLength)
{
    SvdCost cost;
    for (const auto& reg : peripheral.registers)
        cost += CostOf(*reg, affixLength);
    for (const auto& [name, cluster] : peripheral.clusters)
        cost += CostOf(*cluster, affixLength);
    return cost;
}

SvdCost CostOf(const SvdPeripheral& peripheral)
{
    // Each interrupt counts as one element, next to the peripheral itself.
    SvdCost cost{1 + peripheral.interrupts.size(), OwnBytes(peripheral)};
    cost += CostOfContents(peripheral, AffixLength(&peripheral));
    return cost;
}

size_t RegisterCount(const SvdCluster& cluster)
{
    size_t count = cluster.registers.size();
    for (const auto& [name, nested] : cluster.clusters)
        count += RegisterCount(*nested);
    return count;
}

size_t RegisterCount(const SvdPeripheral& peripheral)
{
    size_t count = peripheral.registers.size();
    for (const auto& [name, cluster] : peripheral.clusters)
        count += RegisterCount(*cluster);
    return count;
}

size_t PlaceholderCount(const std::string& text)
{
    size_t count = 0;
    // Matches do not overlap, since the search resumes after each match. "%s%s" counts 2 and "%%s"
    // counts 1.
    for (size_t pos = text.find("%s"); pos != std::string::npos; pos = text.find("%s", pos + 2))
        ++count;
    return count;
}

// A copied element points at its copy's parents; bases are resolved later, on the copies.
void Reparent(SvdRegister& reg, SvdPeripheral* peripheral, SvdCluster* cluster)
{
    // The base is cleared because it pointed at an element of the original tree. It is resolved
    // again later for the copy.
    reg.peripheral = peripheral;
    reg.cluster = cluster;
    reg.base = nullptr;
    for (auto& field : reg.fields)
    {
        field->reg = &reg;
        field->base = nullptr;
    }
}

void Reparent(SvdCluster& cluster, SvdPeripheral* peripheral, SvdCluster* enclosing)
{
    cluster.peripheral = peripheral;
    cluster.enclosing = enclosing;
    for (auto& reg : cluster.registers)
        Reparent(*reg, peripheral, &cluster);
    for (auto& [name, nested] : cluster.clusters)
        Reparent(*nested, peripheral, &cluster);
}

SvdBox<SvdRegister> CloneRegister(const SvdRegister& reg, SvdPeripheral* peripheral, SvdCluster* cluster)
{
    // SvdBox copies the whole subtree. Reparent then points every back pointer at the copy rather
    // than the original.
    SvdBox<SvdRegister> copy(std::make_unique<SvdRegister>(reg));
    Reparent(*copy, peripheral, cluster);
    return copy;
}

SvdBox<SvdCluster> CloneCluster(const SvdCluster& cluster, SvdPeripheral* peripheral, SvdCluster* enclosing)
{
    SvdBox<SvdCluster> copy(std::make_unique<SvdCluster>(cluster));
    Reparent(*copy, peripheral, enclosing);
    return copy;
}

SvdBox<SvdPeripheral> ClonePeripheral(const SvdPeripheral& peripheral)
{
    SvdBox<SvdPeripheral> copy(std::make_unique<SvdPeripheral>(peripheral));
    copy->base = nullptr;
    // The peripheral's direct registers and clusters have no enclosing cluster.
    for (auto& reg : copy->registers)
        Reparent(*reg, copy.get(), nullptr);
    for (auto& [name, cluster] : copy->clusters)
        Reparent(*cluster, copy.get(), nullptr);
    return copy;
}

// The first candidate other than `self`, preferring one for which `same` holds.
template <typename Map, typename T, typename Same>
T* PickBase(const Map& index, const std::string& name, const T* self, Same same)
{
    // The element's own entry is skipped, so a derivedFrom naming itself resolves to another
    // namesake or to null. With no candidate at all, the result is null.
    T* first = nullptr;
    const auto range = index.equal_range(name);
    for (auto it = range.first; it != range.second; ++it)
    {
        if (it->second == self)
            continue;
        if (same(*it->second))
            return it->second;
        if (!first)
            first = it->second;
    }
    return first;
}

} // namespace

// device_ binds to the SvdDeviceInfo the model holds at construction. The builder must therefore
// be made after any Clear of the model, as SvdDevice::Load does.
SvdModelBuilder::SvdModelBuilder(SvdModel& model, const std::string& fileName)
    : model_(model), fileName_(fileName), device_(*model.device)
{
}

bool SvdModelBuilder::Spend(const SvdCost& cost)
{
    // After one overdraft every later charge fails silently, so the file produces a single budget
    // warning.
    if (exhausted_)
        return false;
    // The element count is checked before the bytes. A cost exceeding both limits reports only
    // "too many elements".
    if (cost.elements > elementBudget_)
    {
        exhausted_ = true;
        ReportDdfWarning(DdfText::kSvdTooManyElements, fileName_, static_cast<uint64_t>(kMaxElements));
        return false;
    }
    if (cost.bytes > byteBudget_)
    {
        exhausted_ = true;
        ReportDdfWarning(DdfText::kSvdModelTooLarge, fileName_, static_cast<uint64_t>(kMaxModelBytes >> 20));
        return false;
    }
    // Budgets only shrink, and a refused cost is not deducted at all.
    elementBudget_ -= cost.elements;
    byteBudget_ -= cost.bytes;
    return true;
}

void SvdModelBuilder::WarnLoop(const char* kind, const std::string& name)
{
    ReportDdfWarning(DdfText::kSvdDerivationLoop, fileName_, kind, name);
}

void SvdModelBuilder::Build(const PxXmlNode& deviceNode)
{
    ReadDevice(deviceNode);
    // Array templates are indexed too, so derivedFrom can name them.
    for (auto& peripheral : device_.peripherals)
        model_.peripheralIndex.emplace(peripheral->name, peripheral.get());

    ResolvePeripheralBases();
    CompletePeripheralProperties();
    // This runs after the peripheral properties are completed, because that step copies base
    // registers into derived peripherals and may give them the prefixes and suffixes their full
    // names are indexed by.
    BuildRegisterIndexes();
    ResolveRegisterBases();
    CompleteRegisterProperties();
    // Qualify needs the complete register index, including copied registers, to see every clash.
    Qualify();
    ResolveFieldBases();
    CompleteFieldMasks();
    // Renaming comes after all derivedFrom lookups by name, so those lookups still see the written
    // names.
    RenameConflicts();
    BuildFlatLists();
}

void SvdModelBuilder::ReadDevice(const PxXmlNode& node)
{
    ReadText(node, "name", device_.name);
    ReadNumber(node, "addressUnitBits", device_.addressUnitBits);
    device_.hasSize = ReadNumber(node, "size", device_.size);
    device_.hasResetValue = ReadNumber(node, "resetValue", device_.resetValue);
    if (const PxXmlNode cpu = node.GetChild("cpu"))
        device_.hasCpuName = ReadText(cpu, "name", device_.cpuName);
    // When addressUnitBits is missing or 0, the value stays 0. SvdDevice then counts sizes in
    // 8-bit units.
    if (device_.addressUnitBits == 0)
        ReportDdfWarning(DdfText::kSvdNoAddressUnitBits, fileName_);

    const PxXmlNode peripherals = node.GetChild("peripherals");
    // Reading stops at the first peripheral after the budget runs out. Peripherals already added
    // stay.
    for (PxXmlNode child = peripherals.FirstChild("peripheral"); child && !exhausted_;
         child = child.NextSibling("peripheral"))
        if (SvdBox<SvdPeripheral> peripheral = ReadPeripheral(child); peripheral.get())
            AddPeripheral(std::move(peripheral));
}

SvdBox<SvdPeripheral> SvdModelBuilder::ReadPeripheral(const PxXmlNode& node)
{
    // The element is charged up front. Its bytes are charged only once its texts and interrupts
    // are read, since OwnBytes depends on them.
    if (!Spend({1, 0}))
        return {};
    SvdBox<SvdPeripheral> peripheral(std::make_unique<SvdPeripheral>());
    SvdPeripheral& p = *peripheral;
    p.device = &device_;
    node.GetAttribute("derivedFrom", p.derivedFrom);
    ReadText(node, "name", p.name);
    if (ReadText(node, "prependToName", p.prependToName))
        p.properties |= SvdPeripheral::kHasPrependToName;
    if (ReadText(node, "appendToName", p.appendToName))
        p.properties |= SvdPeripheral::kHasAppendToName;
    ReadNumber(node, "baseAddress", p.baseAddress);
    if (ReadNumber(node, "size", p.size))
        p.properties |= SvdPeripheral::kHasSize;
    if (ReadNumber(node, "resetValue", p.resetValue))
        p.properties |= SvdPeripheral::kHasResetValue;
    p.hasDim = ReadNumber(node, "dim", p.dim);
    // dimIncrement is read only for arrays, so a plain peripheral keeps 0.
    if (p.hasDim)
        ReadNumber(node, "dimIncrement", p.dimIncrement);

    // A failed charge ends the interrupt loop and sets exhausted_, so the byte charge below also
    // fails and the peripheral is dropped.
    for (PxXmlNode child = node.FirstChild("interrupt"); child && Spend({1, 0});
         child = child.NextSibling("interrupt"))
    {
        SvdInterrupt interrupt;
        ReadText(child, "name", interrupt.name);
        ReadNumber(child, "value", interrupt.value);
        p.interrupts.push_back(std::move(interrupt));
    }
    if (!Spend({0, OwnBytes(p)}))
        return {};
    // Registers and clusters hang from the "registers" child, with no enclosing cluster at
    // peripheral level.
    ReadClusterChildren(node.GetChild("registers"), &p, nullptr, p.registers, p.clusters, 0);
    return peripheral;
}

void SvdModelBuilder::ReadClusterChildren(const PxXmlNode& parent, SvdPeripheral* peripheral,
                                          SvdCluster* enclosing, std::vector<SvdBox<SvdRegister>>& registers,
                                          std::multimap<std::string, SvdBox<SvdCluster>>& clusters,
                                          unsigned depth)
{
    // Children are visited in document order. Elements other than register and cluster are
    // ignored.
    for (PxXmlNode child = parent.FirstChild(); child && !exhausted_; child = child.NextSibling())
    {
        const std::string_view kind = child.Name();
        if (kind == "register")
        {
            if (SvdBox<SvdRegister> reg = ReadRegister(child, peripheral, enclosing); reg.get())
                AddRegister(registers, std::move(reg));
        }
        else if (kind == "cluster")
        {
            // Nesting depth counts clusters from 1 at peripheral level. A cluster past
            // kMaxClusterDepth is dropped with everything inside it.
            if (depth + 1 > kMaxClusterDepth)
            {
                // Deeper nesting than any device needs would only exhaust the stack.
                if (!clusterDepthWarned_)
                {
                    std::string name;
                    ReadText(child, "name", name);
                    ReportDdfWarning(DdfText::kSvdClustersTooDeep, fileName_, name, kMaxClusterDepth);
                    clusterDepthWarned_ = true;
                }
                continue;
            }
            if (SvdBox<SvdCluster> cluster = ReadCluster(child, peripheral, enclosing, depth + 1);
                cluster.get())
                AddCluster(clusters, std::move(cluster));
        }
    }
}

SvdBox<SvdCluster> SvdModelBuilder::ReadCluster(const PxXmlNode& node, SvdPeripheral* peripheral,
                                                SvdCluster* enclosing, unsigned depth)
{
    if (!Spend({1, 0}))
        return {};
    SvdBox<SvdCluster> cluster(std::make_unique<SvdCluster>());
    SvdCluster& c = *cluster;
    c.peripheral = peripheral;
    c.enclosing = enclosing;
    node.GetAttribute("derivedFrom", c.derivedFrom);
    ReadText(node, "name", c.name);
    ReadText(node, "description", c.description);
    ReadNumber(node, "addressOffset", c.addressOffset);
    c.hasDim = ReadNumber(node, "dim", c.dim);
    // Unlike for peripherals, dimIncrement and dimIndex are read even when dim is absent.
    ReadNumber(node, "dimIncrement", c.dimIncrement);
    ReadText(node, "dimIndex", c.dimIndex);
    if (!Spend({0, OwnBytes(c)}))
        return {};
    ReadClusterChildren(node, peripheral, &c, c.registers, c.clusters, depth);
    return cluster;
}

SvdBox<SvdRegister> SvdModelBuilder::ReadRegister(const PxXmlNode& node, SvdPeripheral* peripheral,
                                                  SvdCluster* cluster)
{
    if (!Spend({1, 0}))
        return {};
    SvdBox<SvdRegister> reg(std::make_unique<SvdRegister>());
    SvdRegister& r = *reg;
    r.peripheral = peripheral;
    r.cluster = cluster;
    node.GetAttribute("derivedFrom", r.derivedFrom);
    // All wanted children are found in a single pass over the register's children, rather than one
    // pass per name.
    const auto children = FirstChildren(node, kRegisterChildNames);
    ReadTextOf(children[kRegName], r.name);
    // A trailing dot is removed from both name and displayName, so "CTRL." becomes "CTRL".
    DropTrailingDot(r.name);
    ReadTextOf(children[kRegDisplayName], r.displayName);
    DropTrailingDot(r.displayName);
    ReadTextOf(children[kRegDescription], r.description);
    r.hasAlternateGroup = ReadTextOf(children[kRegAlternateGroup], r.alternateGroup);
    r.hasAccess = static_cast<bool>(children[kRegAccess]);
    for (const AccessName& entry : kAccessNames)
        if (r.hasAccess && children[kRegAccess].Text() == entry.text)
            r.access = entry.access;
    r.hasDataType = ReadTextOf(children[kRegDataType], r.dataType);
    ReadTextOf(children[kRegDimIndex], r.dimIndex);
    ReadNumberOf(children[kRegAddressOffset], r.addressOffset);
    r.hasSize = ReadNumberOf(children[kRegSize], r.size);
    r.hasResetValue = ReadNumberOf(children[kRegResetValue], r.resetValue);
    r.hasDim = ReadNumberOf(children[kRegDim], r.dim);
    ReadNumberOf(children[kRegDimIncrement], r.dimIncrement);
    // The byte cost uses the peripheral's current affixes because the index key is the full name.
    // Affixes taken later from a base are charged in ApplyPeripheralBase.
    if (!Spend({0, OwnBytes(r, AffixLength(peripheral))}))
        return {};

    const PxXmlNode fields = children[kRegFields];
    // Fields that are reserved, or refused by the budget, are left out. The register itself is
    // kept.
    for (PxXmlNode child = fields.FirstChild("field"); child && !exhausted_;
         child = child.NextSibling("field"))
        if (SvdBox<SvdField> field = ReadField(child, &r); field.get())
            r.fields.push_back(std::move(field));
    return reg;
}

SvdBox<SvdField> SvdModelBuilder::ReadField(const PxXmlNode& node, SvdRegister* reg)
{
    const auto children = FirstChildren(node, kFieldChildNames);
    std::string name;
    ReadTextOf(children[kFieldName], name);
    // Reserved fields are skipped before any charge, so they cost nothing.
    if (IsReservedName(name))
        return {};
    SvdBox<SvdField> field(std::make_unique<SvdField>());
    SvdField& f = *field;
    f.reg = reg;
    f.name = std::move(name);
    node.GetAttribute("derivedFrom", f.derivedFrom);
    ReadTextOf(children[kFieldDescription], f.description);
    f.hasBitOffset = ReadNumberOf(children[kFieldBitOffset], f.bitOffset);
    f.hasBitWidth = ReadNumberOf(children[kFieldBitWidth], f.bitWidth);
    // The cost is charged before the mask is worked out.
    if (!Spend(CostOf(f)))
        return {};

    uint32_t lsb = 0;
    uint32_t msb = 0;
    std::string bitRange;
    f.maskValid = true;
    // bitOffset with bitWidth takes precedence over lsb/msb and bitRange. For example, offset 4
    // and width 3 pass 4 and 6 as the low and high bit. The 64-bit sum keeps a huge width from
    // wrapping.
    if (f.hasBitOffset && f.hasBitWidth)
        f.mask = SvdBitMask(f.bitOffset, int64_t{f.bitOffset} + f.bitWidth - 1);
    else if (ReadNumberOf(children[kFieldLsb], lsb))
    {
        // When msb is missing it equals lsb, so lsb 5 alone describes one bit.
        msb = lsb;
        ReadNumberOf(children[kFieldMsb], msb);
        f.mask = SvdBitMask(lsb, msb);
    }
    else if (ReadTextOf(children[kFieldBitRange], bitRange) && ParseSvdBitRange(bitRange, msb, lsb))
        f.mask = SvdBitMask(lsb, msb);
    else
    {
        // Without a usable description, the mask stays invalid as all ones. A derivedFrom base may
        // still provide one in CompleteFieldMasks.
        f.maskValid = false;
        f.mask = 0xFFFFFFFFu;
    }
    return field;
}

bool SvdModelBuilder::ArrayIndexTexts(const std::string& dimIndex, uint32_t dim, const std::string& name,
                                      const SvdCost& copyCost, size_t placeholders,
                                      std::vector<std::string>& texts)
{
    // The count is checked before the index texts are built, so an oversized array never
    // materialises its list.
    const uint64_t count = CountSvdIndexTexts(dimIndex, dim);
    if (count > kMaxArrayElements)
    {
        ReportDdfWarning(DdfText::kSvdArrayTooLarge, fileName_, name, count, kMaxArrayElements);
        return false;
    }
    texts = SvdIndexTexts(dimIndex, dim);
    // The whole array or nothing. The byte sum stops growing once it is past the budget, so
    // that it cannot overflow.
    SvdCost total;
    for (const std::string& text : texts)
    {
        total.elements += copyCost.elements;
        if (total.bytes <= kMaxModelBytes)
            total.bytes += copyCost.bytes + placeholders * (text.size() > 2 ? text.size() - 2 : 0);
    }
    // A refused array keeps only its template, which is never flattened.
    return Spend(total);
}

void SvdModelBuilder::AddPeripheral(SvdBox<SvdPeripheral> peripheral)
{
    // A plain peripheral's interrupts go straight into the model's list.
    if (!peripheral->hasDim)
    {
        model_.interrupts.insert(model_.interrupts.end(), peripheral->interrupts.begin(),
                                 peripheral->interrupts.end());
        device_.peripherals.push_back(std::move(peripheral));
        return;
    }
    // Peripheral arrays always count from 0; a dimIndex of theirs is not read.
    SvdPeripheral& element = *peripheral;
    // element refers to the heap object, not the box, so it stays valid after the box moves into
    // the list.
    element.arrayTemplate = true;
    device_.peripherals.push_back(std::move(peripheral));
    std::vector<std::string> texts;
    size_t placeholders = 2 * PlaceholderCount(element.name); // the name and its index entry
    for (const SvdInterrupt& interrupt : element.interrupts)
        placeholders += 2 * PlaceholderCount(interrupt.name); // the copy's and the model's list
    // The empty dimIndex makes the texts depend on dim alone.
    if (!ArrayIndexTexts(std::string(), element.dim, element.name, CostOf(element), placeholders, texts))
        return;
    const uint32_t interruptCount = static_cast<uint32_t>(element.interrupts.size());
    for (size_t k = 0; k < texts.size(); ++k)
    {
        SvdBox<SvdPeripheral> copy = ClonePeripheral(element);
        copy->arrayTemplate = false;
        copy->name = ReplaceSvdPlaceholder(element.name, texts[k]);
        // For example, with base 0x40000000 and dimIncrement 0x400, copy 2 sits at 0x40000800.
        copy->baseAddress = element.baseAddress + static_cast<uint32_t>(k) * element.dimIncrement;
        for (SvdInterrupt& interrupt : copy->interrupts)
        {
            interrupt.name = ReplaceSvdPlaceholder(interrupt.name, texts[k]);
            // Interrupt values move by one block per copy. For example, a template with values 10
            // and 11 gives copy 0 values 10 and 11 and copy 1 values 12 and 13.
            interrupt.value += static_cast<uint32_t>(k) * interruptCount;
        }
        // The interrupt list gets each copy's own interrupts, so the names users see are
        // expanded and every instance of the array has its vector.
        model_.interrupts.insert(model_.interrupts.end(), copy->interrupts.begin(), copy->interrupts.end());
        device_.peripherals.push_back(std::move(copy));
    }
}

void SvdModelBuilder::AddRegister(std::vector<SvdBox<SvdRegister>>& list, SvdBox<SvdRegister> reg)
{
    if (!reg->hasDim)
    {
        list.push_back(std::move(reg));
        return;
    }
    SvdRegister& element = *reg;
    // The template stays in the list with its "%s" name, so it can be indexed and derived from,
    // but it is skipped when flattening.
    element.arrayTemplate = true;
    list.push_back(std::move(reg));
    std::vector<std::string> texts;
    // The name counts twice, for the register and its full-name index key. The display name and
    // description count once each.
    const size_t placeholders = 2 * PlaceholderCount(element.name) + PlaceholderCount(element.displayName) +
                                PlaceholderCount(element.description);
    if (!ArrayIndexTexts(element.dimIndex, element.dim, element.name,
                         CostOf(element, AffixLength(element.peripheral)), placeholders, texts))
        return;
    for (size_t k = 0; k < texts.size(); ++k)
    {
        SvdBox<SvdRegister> copy = CloneRegister(element, element.peripheral, element.cluster);
        copy->arrayTemplate = false;
        copy->name = ReplaceSvdPlaceholder(element.name, texts[k]);
        copy->displayName = ReplaceSvdPlaceholder(element.displayName, texts[k]);
        copy->description = ReplaceSvdPlaceholder(element.description, texts[k]);
        // For example, offset 0x10 with dimIncrement 4 puts copy 3 at 0x1C.
        copy->addressOffset = element.addressOffset + static_cast<uint32_t>(k) * element.dimIncrement;
        list.push_back(std::move(copy));
    }
}

void SvdModelBuilder::AddCluster(std::multimap<std::string, SvdBox<SvdCluster>>& map,
                                 SvdBox<SvdCluster> cluster)
{
    if (!cluster->hasDim)
    {
        // The name is copied first because the order of evaluation of emplace's arguments is
        // unspecified and the box is moved from.
        const std::string name = cluster->name;
        map.emplace(name, std::move(cluster));
        return;
    }
    SvdCluster& element = *cluster;
    element.arrayTemplate = true;
    map.emplace(element.name, std::move(cluster));
    std::vector<std::string> texts;
    size_t placeholders = 2 * PlaceholderCount(element.name);
    // Only clusters directly in a peripheral carry their index into the descriptions of their
    // non-array registers. Array registers and nested clusters are left as written.
    if (!element.enclosing)
        for (const auto& reg : element.registers)
            if (!reg->hasDim)
                placeholders += PlaceholderCount(reg->description);
    if (!ArrayIndexTexts(element.dimIndex, element.dim, element.name,
                         CostOf(element, AffixLength(element.peripheral)), placeholders, texts))
        return;
    for (size_t k = 0; k < texts.size(); ++k)
    {
        SvdBox<SvdCluster> copy = CloneCluster(element, element.peripheral, element.enclosing);
        copy->arrayTemplate = false;
        copy->name = ReplaceSvdPlaceholder(element.name, texts[k]);
        if (!element.enclosing)
            for (auto& reg : copy->registers)
                if (!reg->hasDim)
                    reg->description = ReplaceSvdPlaceholder(reg->description, texts[k]);
        copy->addressOffset = element.addressOffset + static_cast<uint32_t>(k) * element.dimIncrement;
        const std::string name = copy->name;
        map.emplace(name, std::move(copy));
    }
}

template <typename T, typename Next, typename Apply>
void SvdModelBuilder::CompleteChain(T* start, std::unordered_map<const T*, State>& states, const char* kind,
                                    Next next, Apply apply)
{
    // Iterative, so that a long chain of bases cannot exhaust the stack.
    std::vector<T*> chain;
    bool loopCut = false;
    // The walk stops at null or at an element finished earlier. States persist across calls, so
    // each element is completed once.
    for (T* element = start; element && states[element] != State::Done; element = next(*element))
    {
        // Reaching an element already in this chain means a loop. For example, with A→B→A the
        // chain is [A, B] and the warning names B.
        if (states[element] == State::InChain)
        {
            WarnLoop(kind, chain.back()->name);
            loopCut = true;
            break;
        }
        states[element] = State::InChain;
        chain.push_back(element);
    }
    // Elements are applied farthest base first, so each one takes from a base that is already
    // complete.
    for (size_t i = chain.size(); i-- > 0;)
    {
        // Only the element whose base closes the loop is flagged. In the A→B→A case, B takes
        // nothing and A still takes from B.
        apply(*chain[i], loopCut && i + 1 == chain.size());
        states[chain[i]] = State::Done;
    }
}

void SvdModelBuilder::ResolvePeripheralBases()
{
    // The lambda never prefers a candidate, so the first other peripheral of that name is chosen.
    for (auto& peripheral : device_.peripherals)
        if (!peripheral->derivedFrom.empty())
            peripheral->base = PickBase(model_.peripheralIndex, peripheral->derivedFrom, peripheral.get(),
                                        [](const SvdPeripheral&) { return false; });
}

void SvdModelBuilder::CompletePeripheralProperties()
{
    const auto takeDeviceDefaults = [this](SvdPeripheral& p)
    {
        if (!(p.properties & SvdPeripheral::kHasSize) && device_.hasSize)
        {
            p.size = device_.size;
            p.properties |= SvdPeripheral::kHasSize;
        }
        if (!(p.properties & SvdPeripheral::kHasResetValue) && device_.hasResetValue)
        {
            p.resetValue = device_.resetValue;
            p.properties |= SvdPeripheral::kHasResetValue;
        }
    };
    // Underived peripherals take device defaults first, so derived ones can inherit those values
    // from their bases.
    for (auto& peripheral : device_.peripherals)
        if (peripheral->derivedFrom.empty())
            takeDeviceDefaults(*peripheral);

    // Copying below appends to the device list's elements, never to the list itself.
    for (auto& peripheral : device_.peripherals)
        if (!peripheral->derivedFrom.empty() && peripheral->base)
            CompleteChain(
                peripheral.get(), peripheralStates_, "peripheral",
                [](SvdPeripheral& p) -> SvdPeripheral*
                {
                    // With every property of its own, a peripheral needs nothing from further up.
                    if (p.derivedFrom.empty() ||
                        (p.properties & SvdPeripheral::kAllProperties) == SvdPeripheral::kAllProperties)
                        return nullptr;
                    return p.base;
                },
                [this](SvdPeripheral& p, bool loopCut) { ApplyPeripheralBase(p, loopCut); });

    // Derived peripherals take device defaults last, so a value from a base wins over the
    // device's.
    for (auto& peripheral : device_.peripherals)
        if (!peripheral->derivedFrom.empty())
            takeDeviceDefaults(*peripheral);
}

void SvdModelBuilder::ApplyPeripheralBase(SvdPeripheral& p, bool loopCut)
{
    SvdPeripheral* base = p.base;
    if (p.derivedFrom.empty() || !base || loopCut)
        return;
    struct Property
    {
        uint32_t flag;
        void (*take)(SvdPeripheral& to, const SvdPeripheral& from);
    };
    static constexpr Property kProperties[] = {
        {SvdPeripheral::kHasSize, [](SvdPeripheral& to, const SvdPeripheral& from) { to.size = from.size; }},
        {SvdPeripheral::kHasResetValue,
         [](SvdPeripheral& to, const SvdPeripheral& from) { to.resetValue = from.resetValue; }},
        {SvdPeripheral::kHasPrependToName,
         [](SvdPeripheral& to, const SvdPeripheral& from) { to.prependToName = from.prependToName; }},
        {SvdPeripheral::kHasAppendToName,
         [](SvdPeripheral& to, const SvdPeripheral& from) { to.appendToName = from.appendToName; }},
    };
    // The affix length is noted before taking properties, to price how much the peripheral's own
    // index names grow.
    const size_t ownAffixLength = AffixLength(&p);
    for (const Property& property : kProperties)
        if (!(p.properties & property.flag) && (base->properties & property.flag))
        {
            property.take(p, *base);
            p.properties |= property.flag;
        }

    // The copies are indexed under this peripheral's prefix and suffix, and its own registers'
    // index names grow by what it took from the base.
    const size_t affixLength = AffixLength(&p);
    SvdCost cost = CostOfContents(*base, affixLength);
    // For example, a peripheral with no prefix that takes "UART_" from its base, and has 3
    // registers of its own, is charged 15 more bytes.
    cost.bytes += RegisterCount(p) * (affixLength > ownAffixLength ? affixLength - ownAffixLength : 0);
    // A refused charge keeps the inherited properties but copies none of the base's registers or
    // clusters.
    if (!Spend(cost))
        return;
    // Registers are copied as the base holds them now. Because chains are applied farthest first,
    // this includes any the base took from its own base.
    const size_t baseRegisterCount = base->registers.size();
    for (size_t i = 0; i < baseRegisterCount; ++i)
        p.registers.push_back(CloneRegister(*base->registers[i], &p, nullptr));
    for (const auto& [name, cluster] : base->clusters)
        p.clusters.emplace(name, CloneCluster(*cluster, &p, nullptr));
}

void SvdModelBuilder::BuildRegisterIndexes()
{
    // Array templates' registers are indexed too, so derivedFrom can find them.
    for (auto& peripheral : device_.peripherals)
    {
        for (auto& [name, cluster] : peripheral->clusters)
            IndexCluster(*cluster);
        for (auto& reg : peripheral->registers)
            IndexRegister(*reg);
    }
}

void SvdModelBuilder::IndexCluster(SvdCluster& cluster)
{
    for (auto& [name, nested] : cluster.clusters)
        IndexCluster(*nested);
    for (auto& reg : cluster.registers)
        IndexRegister(*reg);
}

void SvdModelBuilder::IndexRegister(SvdRegister& reg)
{
    // Registers are keyed by full name and fields by bare name. Equal keys are kept side by side
    // in the multimaps.
    model_.registerIndex.emplace(reg.FullName(), &reg);
    for (auto& field : reg.fields)
        model_.fieldIndex.emplace(field->name, field.get());
}

void SvdModelBuilder::ResolveRegisterBases()
{
    std::vector<SvdField*> copied;
    for (auto& [fullName, reg] : model_.registerIndex)
    {
        if (reg->derivedFrom.empty())
            continue;
        const SvdPeripheral* peripheral = reg->peripheral;
        // The base is looked up by derivedFrom with this register's own affixes. A candidate in
        // the same peripheral is preferred over one elsewhere.
        reg->base = PickBase(model_.registerIndex, reg->FullDerivedName(), reg,
                             [peripheral](const SvdRegister& candidate)
                             { return candidate.peripheral == peripheral; });
        if (!reg->base)
            continue;
        // The base gives the fields it holds now, its own copies included.
        const size_t count = reg->base->fields.size();
        SvdCost cost;
        for (size_t i = 0; i < count; ++i)
            cost += CostOf(*reg->base->fields[i]);
        // A refused charge leaves the base linked for properties, but copies no fields.
        if (!Spend(cost))
            continue;
        for (size_t i = 0; i < count; ++i)
        {
            // Each copy belongs to the deriving register. Its own base is resolved later, through
            // the field index.
            SvdBox<SvdField> copy(std::make_unique<SvdField>(*reg->base->fields[i]));
            copy->reg = reg;
            copy->base = nullptr;
            copied.push_back(copy.get());
            reg->fields.push_back(std::move(copy));
        }
    }
    // Copied fields join the field index, so that a copy derived from a sibling field finds
    // the sibling's copy in its own register and gets its mask.
    for (SvdField* field : copied)
        model_.fieldIndex.emplace(field->name, field);
}

void SvdModelBuilder::CompleteRegisterProperties()
{
    const auto takeFrom =
        [](SvdRegister& reg, bool hasSize, uint32_t size, bool hasResetValue, uint32_t resetValue)
    {
        if (!reg.hasSize && hasSize)
        {
            reg.size = size;
            reg.hasSize = true;
        }
        if (!reg.hasResetValue && hasResetValue)
        {
            reg.resetValue = resetValue;
            reg.hasResetValue = true;
        }
    };
    const auto takePeripheralDefaults = [&takeFrom](SvdRegister& reg)
    {
        const SvdPeripheral& p = *reg.peripheral;
        takeFrom(reg, p.properties & SvdPeripheral::kHasSize, p.size,
                 p.properties & SvdPeripheral::kHasResetValue, p.resetValue);
    };

    // Like the peripheral pass: underived registers first take their peripheral's size and reset
    // value, derived ones then inherit along base chains, and only afterwards fill the rest from
    // their peripheral.
    for (auto& [fullName, reg] : model_.registerIndex)
        if (reg->derivedFrom.empty())
            takePeripheralDefaults(*reg);
    for (auto& [fullName, reg] : model_.registerIndex)
        if (!reg->derivedFrom.empty())
            CompleteChain(
                reg, registerStates_, "register",
                [](SvdRegister& r) { return r.derivedFrom.empty() ? nullptr : r.base; },
                [&takeFrom](SvdRegister& r, bool loopCut)
                {
                    if (!r.derivedFrom.empty() && r.base && !loopCut)
                        takeFrom(r, r.base->hasSize, r.base->size, r.base->hasResetValue, r.base->resetValue);
                });
    for (auto& [fullName, reg] : model_.registerIndex)
        if (!reg->derivedFrom.empty())
            takePeripheralDefaults(*reg);
}

void SvdModelBuilder::Qualify()
{
    // A device whose CPU is one of the listed cores clashes with a register named CONTROL.
    const bool coreHasControl =
        device_.hasCpuName &&
        std::any_of(std::begin(kCoresWithControlRegister), std::end(kCoresWithControlRegister),
                    [this](const char* core) { return device_.cpuName == core; });
    auto& index = model_.registerIndex;
    for (auto it = index.begin(); it != index.end();)
    {
        // upper_bound ends the run of equal full names. A run longer than one marks every
        // peripheral in it as qualified.
        const auto last = index.upper_bound(it->first);
        const bool shared = std::next(it) != last;
        // Registers of peripheral array copies share full names with the template's and each
        // other's, so such peripherals come out qualified.
        if (shared || (it->first == "CONTROL" && coreHasControl))
            for (auto member = it; member != last; ++member)
                member->second->peripheral->qualified = true;
        it = last;
    }
}

void SvdModelBuilder::ResolveFieldBases()
{
    for (auto& [name, field] : model_.fieldIndex)
    {
        if (field->derivedFrom.empty())
            continue;
        const SvdRegister* reg = field->reg;
        // A field in the same register is preferred, so a copied field finds its sibling's copy in
        // the same register.
        field->base = PickBase(model_.fieldIndex, field->derivedFrom, field,
                               [reg](const SvdField& candidate) { return candidate.reg == reg; });
    }
}

void SvdModelBuilder::CompleteFieldMasks()
{
    // Only derived fields with a base and no mask of their own take part. A chain continues while
    // bases still lack a mask.
    const auto needsBase = [](const SvdField& f) { return !f.derivedFrom.empty() && f.base && !f.maskValid; };
    for (auto& [name, field] : model_.fieldIndex)
        if (needsBase(*field))
            CompleteChain(
                field, fieldStates_, "field",
                [&needsBase](SvdField& f) { return needsBase(f) ? f.base : nullptr; },
                [&needsBase](SvdField& f, bool loopCut)
                {
                    if (!needsBase(f) || loopCut)
                        return;
                    const SvdField& base = *f.base;
                    // A missing half comes from the base. For example, own bitOffset 8 with base
                    // bitWidth 4 passes 8 and 11 as the low and high bit. Otherwise the base's
                    // whole mask is used if valid.
                    if (f.hasBitOffset && base.hasBitWidth)
                        f.mask = SvdBitMask(f.bitOffset, int64_t{f.bitOffset} + base.bitWidth - 1);
                    else if (f.hasBitWidth && base.hasBitOffset)
                        f.mask = SvdBitMask(base.bitOffset, int64_t{base.bitOffset} + f.bitWidth - 1);
                    else if (base.maskValid)
                        f.mask = base.mask;
                    else
                        return;
                    f.maskValid = true;
                });
}

void SvdModelBuilder::RenameConflicts()
{
    for (auto& peripheral : device_.peripherals)
    {
        auto& registers = peripheral->registers;
        // Positions by current full name, so that each register finds its later namesakes
        // without comparing every pair.
        std::unordered_map<std::string, std::set<size_t>> positions;
        // Only a peripheral's direct registers are compared. Registers inside clusters are not
        // renamed here.
        for (size_t i = 0; i < registers.size(); ++i)
            positions[registers[i]->FullName()].insert(i);
        // The counter runs per peripheral, so suffixes restart at 1 in each peripheral.
        uint32_t counter = 1;
        for (size_t i = 0; i < registers.size(); ++i)
        {
            auto& namesakes = positions[registers[i]->FullName()];
            // The later positions are copied out because the loop erases from the set it comes
            // from.
            std::vector<size_t> later(namesakes.upper_bound(i), namesakes.end());
            for (size_t j : later)
            {
                SvdRegister& reg = *registers[j];
                namesakes.erase(j);
                // The old display text is kept first, so users still see the original name and not
                // the _conflict one.
                reg.displayName = reg.DisplayText();
                // The full name already carries prependToName and appendToName; the new
                // name must not get them a second time.
                reg.name = reg.FullName() + "_conflict" + std::to_string(counter++);
                reg.nameIsFull = true;
                // The new name is recorded, so a later register already called, for example,
                // "CTRL_conflict1" is renamed in turn.
                positions[reg.name].insert(j);
            }
        }
    }
}

void SvdModelBuilder::BuildFlatLists()
{
    for (const auto& peripheral : device_.peripherals)
    {
        // Templates are skipped at every level, so only array copies and plain elements are
        // listed.
        if (peripheral->arrayTemplate)
            continue;
        // Within a peripheral, cluster registers come before its direct registers, and clusters go
        // in name order of their multimap.
        for (const auto& [name, cluster] : peripheral->clusters)
            FlattenCluster(*cluster);
        for (const auto& reg : peripheral->registers)
            FlattenRegister(*reg);
    }
}

void SvdModelBuilder::FlattenCluster(const SvdCluster& cluster)
{
    if (cluster.arrayTemplate)
        return;
    for (const auto& [name, nested] : cluster.clusters)
        FlattenCluster(*nested);
    for (const auto& reg : cluster.registers)
        FlattenRegister(*reg);
}

void SvdModelBuilder::FlattenRegister(const SvdRegister& reg)
{
    if (reg.arrayTemplate)
        return;
    // A register's fields follow in its own order, including fields copied from its base.
    model_.flatRegisters.push_back(&reg);
    for (const auto& field : reg.fields)
        model_.flatFields.push_back(field.get());
}
