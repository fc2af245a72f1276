#pragma once
// The edit pages of the standard breakpoint kinds. A page is loaded from a descriptor before
// its window exists, shows its members in its controls while the breakpoint dialog is open,
// takes them back and checks them when the user confirms, and stores them into a descriptor;
// it never touches a live breakpoint. Locations that carry a size (code and data breakpoints)
// are shown in the kernel's short form with the size beside them, and stored in the long form
// that carries the size.
#include "breakpoints/DbpBreakpointPage.h"
#include "breakpoints/DbpDescriptors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Dbp
{

// Control ids of the page templates.
namespace PageCtl
{
constexpr int kEditLocation = 11522;
constexpr int kTask = 11530;
constexpr int kDefaultSize = 11590;
constexpr int kExplicitSize = 11591;
constexpr int kCondition = 11528;
constexpr int kConditionTrue = 11552; // and 11553: the condition has changed
constexpr int kSkipCount = 11529;
} // namespace PageCtl

// Kinds of location the picker may offer (a mask).
constexpr uint32_t kPickExpression = 1;
constexpr uint32_t kPickAbsolute = 2;
constexpr uint32_t kPickSource = 4;
constexpr uint32_t kPickAll = kPickExpression | kPickAbsolute | kPickSource;

// The page of the kinds that have a location only (simple code, trace start and stop).
class BpLocOnlyPage : public BreakpointPage
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_LOC_ONLY_BP";
    static constexpr int kLocation = 11632;

    void LoadFromDescriptor(const LocOnlyDescriptor& descriptor);
    void StoreToDescriptor(LocOnlyDescriptor& descriptor) const;
    void LoadDescriptor(const BpDescriptor& descriptor) override;
    void StoreDescriptor(BpDescriptor& descriptor) override;

    std::string location;

protected:
    std::vector<int> ControlIds() const override;
    bool DoDataExchange(bool save) override;
    bool OnCommand(int id) override;
};

// What the code and data pages share: location with size, condition, skip count, action and
// the task restriction.
class LocEtcPageCore : public BreakpointPage
{
public:
    bool hasSize = false;
    bool taskSpecific = false;
    uint32_t taskId = 0;
    std::string location;
    // 0: the location's default size, 1: an explicit size.
    int sizeMode = 0;
    uint32_t size = 1;
    std::string condition;
    // 0: the condition is true, 1: it has changed.
    int conditionKind = 0;
    uint32_t skipCount = 0;
    std::string action;

protected:
    struct Ids
    {
        int location;
        int size;
        int action;
        std::vector<int> sizeStatics;
        uint32_t pickerKinds;
    };
    explicit LocEtcPageCore(Ids ids) : ids_(std::move(ids)) {}

    void LoadCommon(const LocEtcDescriptor& descriptor);
    void StoreCommon(LocEtcDescriptor& descriptor) const;
    std::vector<int> ControlIds() const override;
    void OnInitPage() override;
    bool DoDataExchange(bool save) override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
    // The data page's access radios.
    virtual bool ExchangeExtra(bool) { return true; }

private:
    void OnLocationChanged();
    void RefreshDefaultSize();

    Ids ids_;
};

class BpLocEtcPage : public LocEtcPageCore
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_CODE_BP";
    static constexpr int kLocation = 11520;
    static constexpr int kSize = 11557;
    static constexpr int kAction = 11554;

    BpLocEtcPage();
    void LoadFromDescriptor(const LocEtcDescriptor& descriptor) { LoadCommon(descriptor); }
    void StoreToDescriptor(LocEtcDescriptor& descriptor) const { StoreCommon(descriptor); }
    void LoadDescriptor(const BpDescriptor& descriptor) override;
    void StoreDescriptor(BpDescriptor& descriptor) override;
};

class BpDataLocEtcPage : public LocEtcPageCore
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_DATA_BP";
    static constexpr int kLocation = 11521;
    static constexpr int kSize = 11536;
    static constexpr int kAction = 11534;
    static constexpr int kAccess = 11531; // 11531..11533

    BpDataLocEtcPage();
    void LoadFromDescriptor(const DataLocEtcDescriptor& descriptor);
    void StoreToDescriptor(DataLocEtcDescriptor& descriptor) const;
    void LoadDescriptor(const BpDescriptor& descriptor) override;
    void StoreDescriptor(BpDescriptor& descriptor) override;

    // 0 read or write, 1 read, 2 write.
    int access = 0;

protected:
    std::vector<int> ControlIds() const override;
    bool ExchangeExtra(bool save) override;
};

class BpDataImmPage : public BreakpointPage
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_IMM_BP";
    static constexpr int kLocation = 11521;
    static constexpr int kAccess = 11526; // 11526 read, 11527 write
    static constexpr int kValue = 11532;

    void LoadFromDescriptor(const DataImmDescriptor& descriptor);
    void StoreToDescriptor(DataImmDescriptor& descriptor) const;
    void LoadDescriptor(const BpDescriptor& descriptor) override;
    void StoreDescriptor(BpDescriptor& descriptor) override;

    std::string location;
    int access = 0;
    std::string value;

protected:
    std::vector<int> ControlIds() const override;
    bool DoDataExchange(bool save) override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
};

class BpLogPage : public BreakpointPage
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_TRACE_BP";
    static constexpr int kLocation = 11520;
    static constexpr int kMessage = 11615;
    static constexpr int kMessageIsArguments = 11616;

    void LoadFromDescriptor(const LogDescriptor& descriptor);
    void StoreToDescriptor(LogDescriptor& descriptor) const;
    void LoadDescriptor(const BpDescriptor& descriptor) override;
    void StoreDescriptor(BpDescriptor& descriptor) override;

    std::string location;
    std::string condition;
    int conditionKind = 0;
    std::string message;
    bool messageIsArguments = false;
    bool taskSpecific = false;
    uint32_t taskId = 0;

protected:
    std::vector<int> ControlIds() const override;
    void OnInitPage() override;
    bool DoDataExchange(bool save) override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
};

class BpDataLogPage : public BreakpointPage
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_DATA_LOG_BP";
    static constexpr int kLocation = 11670;
    static constexpr int kAccess = 11531; // 11531..11533

    void LoadFromDescriptor(const DataLogDescriptor& descriptor);
    void StoreToDescriptor(DataLogDescriptor& descriptor) const;
    void LoadDescriptor(const BpDescriptor& descriptor) override;
    void StoreDescriptor(BpDescriptor& descriptor) override;

    std::string location;
    int access = 0;

protected:
    std::vector<int> ControlIds() const override;
    bool DoDataExchange(bool save) override;
    bool OnControlNotify(int id, int code) override;
};

// The notification an edit control sends when it loses the focus.
constexpr int kEditKillFocus = 0x0200;

} // namespace Dbp
