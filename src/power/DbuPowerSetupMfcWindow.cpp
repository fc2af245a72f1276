/*
 * Connects the power set-up list to its frequency bar. SetListModel finds the set-up commands
 * behind the model and decides whether a bar is wanted. OnInitialUpdate creates the bar once and
 * fills its combo box from the history. Typed or picked rates are checked for digits only and then
 * sent through ApplyRate, which hands them to the commands and shows the record that comes back.
 * The rate history is kept in the content storage as one newline-separated string.
 */
#include "power/DbuPowerSetupMfcWindow.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxContentStorage.h"
#include "norfra/UxListModel2.h"
#include "power/DbuPowerSetupWindowProvider.h"
#include "runtime/GeString.h"

#include <algorithm>
#include <cstdlib>

using namespace PowerSetupBarControl;

namespace
{

// True only for a non-empty text made entirely of ASCII digits: "1000" passes, while "", "+5", "
// 5" and "12a" fail.
bool PowerRateDigitsOnly(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void PowerSetupDialogBar::RegisterTemplate()
{
    AfxRegisterDialogTemplate(kTemplate, {{kMaxRate}, {kRequested}, {kActual}});
}

void PowerSetupDialogBar::ShowFrequency(const DbuPowerFrequency& frequency)
{
    // This text also fills the rate-in-force field when the rate cannot be chosen.
    const std::string maxRate = frequency.maxRate == 0 ? "---" : std::to_string(frequency.maxRate);
    if (CWnd* control = GetDlgItem(kMaxRate))
        control->SetWindowText(maxRate);
    CWnd* actual = GetDlgItem(kActual);
    CWnd* requested = GetDlgItem(kRequested);
    if (editable)
    {
        if (actual)
            actual->SetWindowText(std::to_string(frequency.actualRate));
        if (requested)
        {
            requested->SetWindowText(std::to_string(frequency.requestedRate));
            requested->EnableWindow(true);
        }
        return;
    }
    if (actual)
        actual->SetWindowText(maxRate);
    if (requested)
    {
        requested->SetWindowText("");
        requested->EnableWindow(false);
    }
}

DbuPowerSetupMfcWindow::DbuPowerSetupMfcWindow() = default;
DbuPowerSetupMfcWindow::~DbuPowerSetupMfcWindow() = default;

void DbuPowerSetupMfcWindow::SetListModel(UxListModel2* model)
{
    // A model whose real model is not a DbuPowerSetupCommands gives null here, and then no bar is
    // wanted.
    commands_ = dynamic_cast<DbuPowerSetupCommands*>(model ? model->RealModel() : nullptr);
    barWanted_ = commands_ && commands_->IsFrequencyBarShown();
}

void DbuPowerSetupMfcWindow::OnInitialUpdate()
{
    // bar_ is set only after Create succeeds, so a failed Create leaves no bar and a later initial
    // update tries again.
    if (!barWanted_ || bar_)
        return;
    PowerSetupDialogBar::RegisterTemplate();
    auto bar = std::make_unique<PowerSetupDialogBar>();
    if (!bar->Create(this, kTemplate, kStyle, kBarId))
        return;
    // commands_ cannot be null here, because barWanted_ is only true when it is set.
    bar->editable = commands_->IsFrequencyEditable();
    bar_ = std::move(bar);
    Refill();
}

void DbuPowerSetupMfcWindow::OnUpdate()
{
    if (!bar_ || !commands_)
        return;
    DbuPowerFrequency frequency;
    // The record is read first, and only its requested rate is replaced before it is sent back, so
    // the bar shows the record as SetFrequency leaves it.
    commands_->GetFrequency(frequency);
    frequency.requestedRate = commands_->GetRequestedRate();
    commands_->SetFrequency(frequency);
    bar_->ShowFrequency(frequency);
}

void DbuPowerSetupMfcWindow::Refill()
{
    // Restored storage may hold any text, so entries that are not digits are kept in the history
    // but left out of the combo box's list.
    comboEntries_.clear();
    for (const std::string& entry : history_)
        if (PowerRateDigitsOnly(entry))
            comboEntries_.push_back(entry);
    if (bar_ && !comboEntries_.empty())
        if (CWnd* combo = bar_->GetDlgItem(kRequested))
            combo->SetWindowText(comboEntries_.front());
}

void DbuPowerSetupMfcWindow::OnFrequencyTyped(const std::string& typed)
{
    std::string text = typed;
    GeString::Trim(text);
    if (text.empty())
    {
        ++beeps_;
        return;
    }
    if (!PowerRateDigitsOnly(text))
    {
        ++beeps_;
        DfMessageBoxText(DbuPowerSetupWindowProvider::kIllegalExpression, DfIconWarning, DfKindOk, nullptr);
        return;
    }
    // Removing the duplicates before inserting moves a repeated rate to the top: with the history
    // {"500","1000"}, typing "1000" gives {"1000","500"}. The list is then cut to kHistoryLimit
    // entries.
    history_.erase(std::remove(history_.begin(), history_.end(), text), history_.end());
    history_.insert(history_.begin(), text);
    if (history_.size() > kHistoryLimit)
        history_.resize(kHistoryLimit);
    Refill();
    ApplyRate(text);
}

void DbuPowerSetupMfcWindow::OnFrequencyPicked(const std::string& text)
{
    if (PowerRateDigitsOnly(text))
        ApplyRate(text);
}

void DbuPowerSetupMfcWindow::ApplyRate(const std::string& digits)
{
    if (!commands_)
        return;
    // The first word is 0 and not kFillFromCurrent, so the record is a request for its requested
    // rate.
    DbuPowerFrequency frequency{0, 0, 0, 0};
    const unsigned long long rate = std::strtoull(digits.c_str(), nullptr, 10);
    // Rates beyond 32 bits are clamped: "99999999999" becomes 0xFFFFFFFF. This also covers
    // strtoull's overflow result.
    frequency.requestedRate = rate > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
    commands_->SetFrequency(frequency);
    if (bar_)
        bar_->ShowFrequency(frequency);
}

void DbuPowerSetupMfcWindow::SaveContent(UxContentStorage& storage) const
{
    std::string joined;
    for (const std::string& entry : history_)
        joined += (joined.empty() ? "" : "\n") + entry;
    storage.Save(0, kHistoryKey, joined);
}

void DbuPowerSetupMfcWindow::RestoreContent(const UxContentStorage& storage)
{
    std::string joined;
    storage.Restore(kHistoryKey, joined, "");
    history_.clear();
    size_t start = 0;
    while (start < joined.size() && history_.size() < kHistoryLimit)
    {
        // When no newline is left, find returns npos and min turns it into the text's end. Empty
        // segments, as in "1000\n\n500", are skipped.
        const size_t end = std::min(joined.find('\n', start), joined.size());
        if (end > start)
            history_.push_back(joined.substr(start, end - start));
        start = end + 1;
    }
    Refill();
}
