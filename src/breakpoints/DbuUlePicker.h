#pragma once
// The location picker: builds a location text from an expression, an absolute address in a
// memory zone or a source position, checking each before it gives the text back.
#include "mfc/CDialog.h"
#include "mfc/CListBox.h"

#include <cstdint>
#include <string>

class DkUle;

class DbuUlePicker : public CDialog
{
public:
    static constexpr UINT kTemplateId = 5120;
    static constexpr const char* kHelpTag = "DBU_DLG_ULE";
    // Modes, in radio order.
    static constexpr int kExpressionMode = 0;
    static constexpr int kAbsoluteMode = 1;
    static constexpr int kSourceMode = 2;
    // Controls.
    static constexpr int kExpressionRadio = 11533;
    static constexpr int kAbsoluteRadio = 11535;
    static constexpr int kSourceRadio = 11537;
    static constexpr int kExpression = 11539;
    static constexpr int kAddress = 11541;
    static constexpr int kZone = 11543;
    static constexpr int kFile = 11551;
    static constexpr int kLine = 11548;
    static constexpr int kColumn = 11550;
    static constexpr int kBrowse = 11546;

    // `kinds`: bit 0 expression, bit 1 absolute address, bit 2 source position.
    DbuUlePicker(const std::string& initial, uint32_t kinds);

    int Mode() const { return mode_; }
    const std::string& Result() const { return result_; }
    // The control the last refusal focused (0: none) and its message.
    int FocusedControl() const { return focus_; }
    const std::string& LastMessage() const { return lastMessage_; }

    // Reads an address the way C's "%i" does (decimal, "0x" hexadecimal, leading-zero octal),
    // but only as a whole: blanks around it are allowed, anything after the number or a value
    // beyond 32 bits is not.
    static bool ReadAddress(const std::string& text, uint32_t& address);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;
    void OnHelp() override;

private:
    void ShowMode(int mode);
    void Browse();
    static std::string ExpandedFile(const std::string& file);
    void SetDlgText(int id, const std::string& text);
    std::string DlgText(int id) const;
    bool Refuse(uint32_t message, int control);
    bool Allowed(int mode) const { return (kinds_ >> mode) & 1u; }

    std::string initial_;
    std::string result_;
    uint32_t kinds_;
    int mode_ = -1;
    CListBox zones_;
    int focus_ = 0;
    std::string lastMessage_;
};

// Runs the picker on the text; true, with the text replaced by the picker's result, only when
// the user confirms.
bool EditLocationWithPicker(std::string& text, uint32_t kinds);

// The text a user edits for a location expression: its short text, except that a source
// position keeps its file in full. The kernel's short text may name the file alone, and another
// file of that name would then be taken for it once the text is read again.
std::string EditableLocationText(const DkUle& ule);
