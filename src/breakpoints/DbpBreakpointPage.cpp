/*
 * Keeps the registry of page adapters keyed by descriptor tag and implements the page helpers. The
 * control text, check and radio helpers do nothing, or read as empty, when a control is missing.
 * The exchange helpers move values between members and controls; in the save direction they accept
 * only whole numbers and put the focus on the offending control.
 */
#include "breakpoints/DbpBreakpointPage.h"

#include "breakpoints/DbpTexts.h"
#include "kernelapi/DkUle.h"
#include "norfra/UxHelpLauncher.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace Dbp
{

namespace
{
std::map<std::string, Descriptor2PageBase*>& Adapters()
{
    // A function-local static, so adapters registered from static constructors in other files find
    // the map already built.
    static std::map<std::string, Descriptor2PageBase*> adapters;
    return adapters;
}
} // namespace

Descriptor2PageBase::Descriptor2PageBase(const std::string& tag)
{
    // emplace inserts nothing when the tag is already present.
    Adapters().emplace(tag, this);
}

Descriptor2PageBase* FindDescriptor2Page(const std::string& tag)
{
    const auto it = Adapters().find(tag);
    return it == Adapters().end() ? nullptr : it->second;
}

} // namespace Dbp

// ---- the page window ----

namespace Dbp
{

namespace
{
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    // For "  12 ", first is 2 and last is 3, giving "12".
    return text.substr(first, last - first + 1);
}

// Digits only, in the base, and at most 64 bits: strtoull alone would take a sign, blanks and
// a partial number.
bool ReadWhole(const std::string& digits, int base, uint64_t& value)
{
    if (digits.empty())
        return false;
    for (unsigned char c : digits)
        if (base == 16 ? !std::isxdigit(c) : !std::isdigit(c))
            return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(digits.c_str(), &end, base);
    // errno catches a value beyond 64 bits, because strtoull then reports ERANGE.
    return errno == 0 && end && *end == '\0';
}
} // namespace

void BreakpointPage::CreatePageWindow()
{
    // Controls are added only once; reopening runs OnInitPage again, which reloads the members
    // into the controls.
    if (!created_)
    {
        for (int id : ControlIds())
            AddChild(id, true);
        created_ = true;
    }
    OnInitPage();
}

void BreakpointPage::HideControl(int id)
{
    if (CWnd* control = GetDlgItem(id))
    {
        control->EnableWindow(false);
        control->ShowWindow(SW_HIDE);
    }
}

void BreakpointPage::ShowContextHelp(const std::string& defaultTag)
{
    UxHelpLauncher::Instance().ContextHelpLookup(helpTag_ ? *helpTag_ : defaultTag);
}

std::string BreakpointPage::ControlText(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control ? control->GetWindowText() : std::string();
}

void BreakpointPage::SetControlText(int id, const std::string& text)
{
    if (CWnd* control = GetDlgItem(id))
        control->SetWindowText(text);
}

int BreakpointPage::RadioIndex(int first, int count) const
{
    for (int index = 0; index < count; ++index)
        if (IsChecked(first + index))
            return index;
    return 0;
}

void BreakpointPage::SetRadioIndex(int first, int count, int index)
{
    // Checks exactly the given index and clears the others; an index outside 0..count-1 clears
    // them all.
    for (int i = 0; i < count; ++i)
        SetChecked(first + i, i == index);
}

bool BreakpointPage::IsChecked(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control && control->GetCheck() == BST_CHECKED;
}

void BreakpointPage::SetChecked(int id, bool checked)
{
    if (CWnd* control = GetDlgItem(id))
        control->SetCheck(checked ? BST_CHECKED : BST_UNCHECKED);
}

void BreakpointPage::Warn(const std::string& text)
{
    lastMessage_ = text;
    ReportWarning(text);
}

bool BreakpointPage::ExchangeUnsigned(bool save, int id, uint32_t& value)
{
    if (!save)
    {
        SetControlText(id, std::to_string(value));
        return true;
    }
    uint64_t read = 0;
    // Decimal only: "-1" and "12abc" are refused, as is 4294967296, which fits in 64 bits but not
    // in 32.
    if (!ReadWhole(Trimmed(ControlText(id)), 10, read) || read > 0xFFFFFFFFull)
    {
        SetFocusTo(id);
        Warn(LoadStr(kTextNotUnsigned));
        return false;
    }
    value = static_cast<uint32_t>(read);
    return true;
}

bool BreakpointPage::ValidateLocation(int id, const std::string& text)
{
    std::string error;
    // A zero handle from the kernel's parse means the text is no location.
    if (DkUle::Parse(text, false, 0, &error).GetHandle() != 0)
        return true;
    Warn((ResFormat(kTextBadLocation) % text % error).Str());
    SetFocusTo(id);
    return false;
}

bool BreakpointPage::ExchangeHex(bool save, int id, uint32_t& value, uint64_t defaultValue, int bits)
{
    bits = std::clamp(bits, 1, 32);
    if (!save)
    {
        // 12 bits shows four digits, so 0xABC appears as 0x0ABC.
        const int digits = bits <= 8 ? 2 : bits <= 16 ? 4 : 8;
        char text[16];
        std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
        SetControlText(id, text);
        return true;
    }
    std::string text = Trimmed(ControlText(id));
    // With an all-ones default, empty text goes on to parsing, and ReadWhole refuses it.
    if (text.empty() && defaultValue != ~0ull)
    {
        value = static_cast<uint32_t>(defaultValue);
        return true;
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lower-casing first lets "0X1F" lose its prefix too; the hex digit check accepts either case
    // anyway.
    if (text.starts_with("0x"))
        text.erase(0, 2);
    uint64_t read = 0;
    // For 8 bits the limit is 0xFF, so "0x100" is refused.
    const uint64_t limit = (1ull << bits) - 1;
    if (!ReadWhole(text, 16, read) || read > limit)
    {
        SetFocusTo(id);
        return false;
    }
    value = static_cast<uint32_t>(read);
    return true;
}

bool BreakpointPage::ExchangeHex(bool save, int id, uint8_t& value, uint64_t defaultValue, int bits)
{
    // Loads and saves through the 32-bit version; the value changes only on success, and the cast
    // keeps only the type's low bits.
    uint32_t wide = value;
    if (!ExchangeHex(save, id, wide, defaultValue, bits))
        return false;
    value = static_cast<uint8_t>(wide);
    return true;
}

bool BreakpointPage::ExchangeHex(bool save, int id, uint16_t& value, uint64_t defaultValue, int bits)
{
    uint32_t wide = value;
    if (!ExchangeHex(save, id, wide, defaultValue, bits))
        return false;
    value = static_cast<uint16_t>(wide);
    return true;
}

} // namespace Dbp
