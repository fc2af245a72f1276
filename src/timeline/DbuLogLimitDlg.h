#pragma once
// The viewing-range dialog of a stripe row: the observed range, the source's declared range or
// a range the user types, and a linear or logarithmic scale where the graph has one. It edits a
// request the stripe fills and reads back; a user range whose lower bound is not below its
// upper bound is refused while the user range is chosen. Cancelling returns the request as it
// came in.
#include "mfc/CDialog.h"

#include <cstdint>
#include <string>

struct ViewingRangeRequest
{
    bool hex = false;
    bool noLog = false;
    bool logScale = false;
    uint32_t rangeMode = 0; // 0 observed, 1 declared, 2 the user's
    int64_t currentLower = 0;
    int64_t currentUpper = 0;
    int64_t declaredLower = 0;
    int64_t declaredUpper = 0;
    int64_t userLower = 0;
    int64_t userUpper = 0;
    std::string titleLine;
    bool operator==(const ViewingRangeRequest&) const = default;
};

class DbuLogLimitDlg : public CDialog
{
public:
    static constexpr const char* kTemplateName = "IDD_DBU_LOG_LIMITS";
    static constexpr int kModeObserved = 11647;
    static constexpr int kModeDeclared = 11648;
    static constexpr int kModeUser = 11649;
    static constexpr int kUpperEdit = 11643;
    static constexpr int kLowerEdit = 11644;
    static constexpr int kTitleText = 11652;
    static constexpr int kCurrentText = 11650;
    static constexpr int kDeclaredText = 11651;
    static constexpr int kScaleLinear = 11655;
    static constexpr int kScaleLog = 11657;

    explicit DbuLogLimitDlg(const ViewingRangeRequest& request, CWnd* parent = nullptr);

    // Runs the dialog modally and answers the request as the user left it (as it came in when
    // the dialog was cancelled or could not run).
    static ViewingRangeRequest Run(const ViewingRangeRequest& request);

    const ViewingRangeRequest& Request() const { return request_; }

    // A bound as the dialog writes it: "0x" and upper-case hexadecimal, or signed decimal.
    static std::string FormatBound(int64_t value, bool hex);
    // A typed bound: "0x" hexadecimal, a leading 0 octal, otherwise decimal; not a number: 0.
    static int64_t ParseBound(const std::string& text);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnHelp() override;

private:
    // Both directions of the exchange between the controls and the request.
    bool UpdateData(bool fromControls);
    void CheckRadio(int first, int last, int checked);
    int CheckedRadio(int first, int last) const;
    void EnableEdits(bool enable);

    ViewingRangeRequest request_;
    ViewingRangeRequest cancelCopy_;
    std::string upperText_;
    std::string lowerText_;
};
