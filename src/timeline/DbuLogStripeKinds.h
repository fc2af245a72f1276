#pragma once
// The stripe kinds that show a log, each named by a row: its key, its label (a text id, or a
// literal where the kind has no text), and the settings section it keeps its setups under. A
// kind's stripe binds to its log's stripe content on the window's core when it is initialised,
// and fails (so that the window drops the kind) when that log does not exist. The event log's
// content is found here; the other logs' owners install how theirs is found when they exist.
#include "timeline/DbuStripe.h"

#include <cstdint>
#include <string>

struct DbuLogStripeKindRow
{
    const char* key;
    uint32_t titleText;
    const wchar_t* literalTitle; // used instead of the text id when given
    const char* section;
};

inline constexpr DbuLogStripeKindRow kDbuDataStripeKind{"Data", 25811, nullptr, "DataStripe"};
inline constexpr DbuLogStripeKindRow kDbuInterruptStripeKind{"Interrupt", 25845, nullptr, "InterruptStripe"};
inline constexpr DbuLogStripeKindRow kDbuPowerLogStripeKind{"Power", 25849, nullptr, "PowerStripe"};
inline constexpr DbuLogStripeKindRow kDbuEventStripeKind{"Events", 25926, nullptr, "EventStripe"};
inline constexpr DbuLogStripeKindRow kDbuUnitStripeKind{"State", 26032, nullptr, "StateStripe"};
inline constexpr DbuLogStripeKindRow kDbuMemUsageStripeKind{"Memory Usage", 0, L"Memory Usage", "MemUsage"};
inline constexpr DbuLogStripeKindRow kDbuDataSampleStripeKind{"DataSample", 25985, nullptr,
                                                              "DataSampleStripe"};
inline constexpr DbuLogStripeKindRow kDbuPowerSampleStripeKind{"Power", 26021, nullptr, "PowerSampleStripe"};

// The stripe content of a kind's log on a core, or null when that log does not exist.
using DbuStripeContentFinder = DbuStripeContentApi* (*)(int core);
// How the kind of that settings section finds its log (null: the log does not exist).
void DbuSetStripeContentFinder(const DbuLogStripeKindRow& kind, DbuStripeContentFinder finder);

class DbuLogStripe : public DbuStripe
{
public:
    DbuLogStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind);
    // A kind whose stripe title differs from its label.
    DbuLogStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind, std::wstring title);

    bool Initialize() override;
    std::wstring GetDescription() const override { return Description(kind_); }
    std::string GetKey() const override { return kind_.key; }

    static std::wstring Description(const DbuLogStripeKindRow& kind);

private:
    const DbuLogStripeKindRow& kind_;
};

template <const DbuLogStripeKindRow& Kind> class DbuLogStripeOf final : public DbuLogStripe
{
public:
    explicit DbuLogStripeOf(DbuGraphWindow& window) : DbuLogStripe(window, Kind) {}
    static std::string Key() { return Kind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(Kind); }
};
