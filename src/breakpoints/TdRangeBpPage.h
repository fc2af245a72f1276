#pragma once
// The edit page shared by the ARM data, data-log and trace breakpoints: a location with its
// size, an access choice, the cover check box and the two range texts, and per kind the data
// compare group and the trace option group. As in every page of the headless window layer, the
// members hold the settings and the child controls what the user sees and types; the data
// exchange moves one into the other.
#include "breakpoints/DbpBreakpointPage.h"
#include "breakpoints/DbpDescriptors.h"

#include <cstdint>
#include <string>

namespace TdBpControl
{
constexpr int Location = 56076;
constexpr int Browse = 56133;
constexpr int FirstAccess = 56064; // radio group, one button per access choice
constexpr int SizeOwn = 11590;     // radio pair: the expression's own size ...
constexpr int SizeTyped = 11591;   // ... or the size typed in SizeValue
constexpr int SizeValue = 11557;
constexpr int CoverWholeRange = 56141;
constexpr int RequestedRange = 56139;
constexpr int ComparatorBlock = 56140;
// The data compare group.
constexpr int MatchData = 1011;
constexpr int DataValue = 1012;
constexpr int DataMask = 1013;
constexpr int DataGroupFirst = 1011;
constexpr int DataGroupLast = 1016;
// The trace option group.
constexpr int TraceCore = 1002;
constexpr int Option0 = 1008;
constexpr int Option1Set = 1009;   // radio pair: option 1 set ...
constexpr int Option1Clear = 1010; // ... or clear
constexpr int OptionGroup = 1017;
} // namespace TdBpControl

struct TdRangeBpPageLayout
{
    int accessChoices = 3;
    bool dataCompare = false;
    bool traceOptions = false;
};

class TdRangeBpPage : public Dbp::BreakpointPage
{
public:
    explicit TdRangeBpPage(const TdRangeBpPageLayout& layout);

    void OnInitPage() override;
    // The context help of the page: looks its help tag up through the host's help launcher.
    bool OnContextHelp();
    // The control a failed data exchange put the focus on (0: none).
    int FocusedControl() const { return focus_; }

    // Enables, disables and hides the controls as the settings and the target allow.
    void UpdateControls();
    // Writes the requested range and the comparator block into their texts.
    void ShowRange();
    // Puts the expression's own size into the caption of the own-size button.
    void ShowDefaultSize();

    std::string locationText;
    int accessType = 0;
    // 0 the expression's own size, 1 the typed size.
    int sizeMode = 0;
    uint32_t sizeValue = 0;
    bool coverWholeRange = false;
    bool matchData = false;
    uint32_t dataValue = 0;
    uint32_t dataMask = 0;
    bool option0 = false;
    // 0 option 1 set, 1 clear.
    int option1Index = 0;

    // Fixed when the page is made, from the target information.
    const bool dataCompareOffered;
    const bool dataCompareUsable;
    const bool mProfile;

protected:
    bool DoDataExchange(bool saveAndValidate) override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
    virtual std::string HelpTopic() const = 0;

    // The location and size settings from a descriptor's location text, and back.
    void LoadLocation(const std::string& text);
    std::string StoredLocation() const;

private:
    void SizeEditRule();
    bool ExchangeHex(bool save, int id, uint32_t& value, uint32_t emptyValue);
    bool ExchangeUnsigned(bool save, int id, uint32_t& value);
    void ExchangeCheck(bool save, int id, bool& value);
    void ExchangeRadio(bool save, int first, int count, int& index);
    void SelectRadio(int first, int count, int id);
    void SetText(int id, const std::string& text);
    void Enable(int id, bool enable);
    void OnLocationChanged();
    void OnBrowse();

    TdRangeBpPageLayout layout_;
    int focus_ = 0;
};
