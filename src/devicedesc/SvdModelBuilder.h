#pragma once
// Builds the SVD device model from a parsed document: reading with array expansion, then
// the passes that resolve derivedFrom, pass properties down, name registers and flatten.
#include "devicedesc/SvdModel.h"
#include "ximra/PxXmlNode.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

// What a part of the model takes: its elements and (an estimate of) its bytes, texts and the
// index entries made for it included.
struct SvdCost
{
    size_t elements = 0;
    size_t bytes = 0;

    SvdCost& operator+=(const SvdCost& other)
    {
        elements += other.elements;
        bytes += other.bytes;
        return *this;
    }
};

class SvdModelBuilder
{
public:
    // Bounds that keep a hostile file from taking unbounded memory or stack. Bytes are bounded
    // as well as elements: a small file can ask for many copies of a long text.
    static constexpr uint64_t kMaxArrayElements = 65536;
    static constexpr size_t kMaxElements = 1000000;
    static constexpr size_t kMaxModelBytes = size_t{256} << 20;
    static constexpr unsigned kMaxClusterDepth = 32;

    SvdModelBuilder(SvdModel& model, const std::string& fileName);

    // Reads the "device" element into the model, which must be empty.
    void Build(const PxXmlNode& deviceNode);

private:
    enum class State
    {
        Open,
        InChain,
        Done,
    };

    void ReadDevice(const PxXmlNode& node);
    SvdBox<SvdPeripheral> ReadPeripheral(const PxXmlNode& node);
    SvdBox<SvdCluster> ReadCluster(const PxXmlNode& node, SvdPeripheral* peripheral, SvdCluster* enclosing,
                                   unsigned depth);
    SvdBox<SvdRegister> ReadRegister(const PxXmlNode& node, SvdPeripheral* peripheral, SvdCluster* cluster);
    SvdBox<SvdField> ReadField(const PxXmlNode& node, SvdRegister* reg);
    void ReadClusterChildren(const PxXmlNode& parent, SvdPeripheral* peripheral, SvdCluster* enclosing,
                             std::vector<SvdBox<SvdRegister>>& registers,
                             std::multimap<std::string, SvdBox<SvdCluster>>& clusters, unsigned depth);

    void AddPeripheral(SvdBox<SvdPeripheral> peripheral);
    void AddRegister(std::vector<SvdBox<SvdRegister>>& list, SvdBox<SvdRegister> reg);
    void AddCluster(std::multimap<std::string, SvdBox<SvdCluster>>& map, SvdBox<SvdCluster> cluster);
    // The index texts of an array, when the array is small enough and its copies fit the
    // budget: each copy costs `copyCost`, and each of its `placeholders` grows by the index text.
    bool ArrayIndexTexts(const std::string& dimIndex, uint32_t dim, const std::string& name,
                         const SvdCost& copyCost, size_t placeholders, std::vector<std::string>& texts);

    void ResolvePeripheralBases();
    void CompletePeripheralProperties();
    void ApplyPeripheralBase(SvdPeripheral& peripheral, bool loopCut);
    void BuildRegisterIndexes();
    void IndexCluster(SvdCluster& cluster);
    void IndexRegister(SvdRegister& reg);
    void ResolveRegisterBases();
    void CompleteRegisterProperties();
    void Qualify();
    void ResolveFieldBases();
    void CompleteFieldMasks();
    void RenameConflicts();
    void BuildFlatLists();
    void FlattenCluster(const SvdCluster& cluster);
    void FlattenRegister(const SvdRegister& reg);

    // Walks the chain of bases from `start` (through `next`) and applies `apply` to each
    // element from the far end back; a chain that comes back to itself is cut with a warning.
    template <typename T, typename Next, typename Apply>
    void CompleteChain(T* start, std::unordered_map<const T*, State>& states, const char* kind, Next next,
                       Apply apply);

    bool Spend(const SvdCost& cost);
    void WarnLoop(const char* kind, const std::string& name);

    SvdModel& model_;
    std::string fileName_;
    SvdDeviceInfo& device_;
    size_t elementBudget_ = kMaxElements;
    size_t byteBudget_ = kMaxModelBytes;
    bool exhausted_ = false;
    bool clusterDepthWarned_ = false;
    std::unordered_map<const SvdPeripheral*, State> peripheralStates_;
    std::unordered_map<const SvdRegister*, State> registerStates_;
    std::unordered_map<const SvdField*, State> fieldStates_;
};
