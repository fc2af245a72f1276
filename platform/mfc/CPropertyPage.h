#pragma once
// A page of a property sheet in the headless window layer: a title, an icon resource name and
// the data exchange between its controls and the data it edits. Pages hold their control values
// as members, which the modal user reads and changes the way a person types into the controls.
#include "mfc/CWnd.h"

#include <string>

class CPropertyPage : public CWnd
{
public:
    const std::string& GetTitle() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& GetIconName() const { return iconName_; }
    void SetIconName(const std::string& iconName) { iconName_ = iconName; }

    // Runs the data exchange: `saveAndValidate` moves the controls into the data and answers
    // false when a control holds something the data cannot take.
    bool UpdateData(bool saveAndValidate = true) { return DoDataExchange(saveAndValidate); }

protected:
    virtual bool DoDataExchange(bool /*saveAndValidate*/) { return true; }

private:
    std::string title_;
    std::string iconName_;
};
