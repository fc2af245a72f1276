#pragma once
// The framework's common base of list-window models: visibility, freezing, the numbering of
// updates and their acknowledgement, and the default answers of the list-model interface.
#include "norfra/UxListModel2.h"

#include <cstdint>

class UxListWindowProvider : public virtual UxListModel2
{
public:
    static constexpr UxColorRef kDefaultColor = UxCellFormat::kDefaultColor;

    UxListWindowProvider() = default;
    UxListWindowProvider(const UxListWindowProvider&) = delete;
    UxListWindowProvider& operator=(const UxListWindowProvider&) = delete;
    ~UxListWindowProvider() override = default;

    virtual bool IsVisible() const { return visible_; }
    // The provider's own visibility notification, called by Show after the state changed.
    virtual void ShowWindow(bool /*show*/) {}
    virtual uint64_t LatestIssuedUpdate() const { return sequence_; }
    virtual uint64_t LatestReceivedAck() const { return latestAck_; }

    // The new row after a navigation operation, from the current row (-1: none) and the row
    // count; operations the framework does not know leave the row as it is.
    static int64_t KeyNavHelper(int32_t operation, int64_t pageRows, int64_t currentRow, int64_t rowCount);
    // Brings the request's target row into view within `rowCount` rows.
    static void ScrollHelper(UxScrollRequest& request, int64_t rowCount);

    // UxListModel2 defaults.
    UxFlatListModel* IsFlatModel() override { return nullptr; }
    UxSlidingListModel* IsSlidingModel() override { return nullptr; }
    UxTreeListModel* IsTreeModel() override { return nullptr; }
    UxListModel2* RealModel() override { return this; }
    void Attach() override {}
    // The framework hands the model over at creation, so by default detaching deletes it.
    void Detach() override { delete this; }
    void Show(bool visible) override;
    bool IsFrozen() override { return frozen_; }
    bool GetHelpTag(std::string& tag) override
    {
        tag.clear();
        return false;
    }
    bool GetListSpec(ListSpec& spec) override
    {
        spec = ListSpec{};
        return true;
    }
    void AcknowledgeUpdate(uint64_t sequence) override { latestAck_ = sequence; }
    void ColumnClick(int32_t) override {}
    bool HandleChar(uint32_t) override { return false; }
    bool HandleKeyDown(uint32_t, uint32_t) override { return false; }
    bool KeyNavigate(int32_t, int64_t) override { return false; }
    bool DropOutsideContent(const std::wstring&) override { return false; }
    bool GetContextMenu(std::vector<MenuItem>& items) override
    {
        items.clear();
        return false;
    }
    void HandleContextMenu(int32_t) override {}
    bool SaveContent(UxContentStorage*) override { return false; }
    bool RestoreContent(UxContentStorage*) override { return false; }
    UxListModel2B* GetModel2B() override { return nullptr; }

protected:
    // Advances the update number and answers the new one.
    uint64_t NextUpdateNumber() { return ++sequence_; }
    void SetFrozen(bool frozen) { frozen_ = frozen; }

private:
    bool visible_ = false;
    bool frozen_ = false;
    uint64_t sequence_ = 0;
    uint64_t latestAck_ = 0;
};
