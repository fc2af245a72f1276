// Items that offer extra rows in place of their children.
#include "UpdateRecorder.h"

#include "runtime/UxTreeListWindowProvider.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class DetailItem;
using DetailProviderBase = UxTreeListWindowProvider<DetailItem>;

class DetailItem : public UxListWindowTreeItem<DetailItem, DetailProviderBase>
{
public:
    DetailItem(DetailItem* parent, int kind, const std::string& name, int details)
        : UxListWindowTreeItem(parent, kind, name), details_(details)
    {
    }
    bool HasChildren() override { return details_ > 0; }
    bool HasMore() override { return details_ > 0; }
    int32_t PopulateChildren() override
    {
        AddChild(new DetailItem(this, kUxTreeLastChild, GetName() + ".child", 0));
        return 1;
    }
    int32_t GetMoreRows(std::vector<DetailItem*>& rows) override
    {
        for (int i = 0; i < details_; ++i)
        {
            extra_.push_back(std::make_unique<DetailItem>(nullptr, kUxTreeLastChild, GetName() + ".more", 0));
            rows.push_back(extra_.back().get());
        }
        return details_;
    }
    int32_t MoreRowCount() override { return IsMoreShown() ? details_ : 0; }

private:
    int details_;
    std::vector<std::unique_ptr<DetailItem>> extra_;
};

class DetailWindow : public DetailProviderBase
{
public:
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>&) override { return 0; }
};

} // namespace

TEST(TreeListMoreRows, ToggleMoreReplacesChildrenWithExtraRowsAndSendsRowsChanged)
{
    DetailWindow window;
    TreeUpdateRecorder recorder;
    window.SetListener(&recorder);
    window.AddRoot(new DetailItem(nullptr, kUxTreeNoConnector, "a", 3));
    window.AddRoot(new DetailItem(nullptr, kUxTreeNoConnector, "b", 0));
    window.Show(true);
    ASSERT_EQ(window.ToggleExpansion(0), 1);
    EXPECT_EQ(window.RowToItem(0)->TreeText(), "v-");

    EXPECT_EQ(window.ToggleMore(0), 0);
    // The child row gave way to three extra rows; "b" follows them.
    EXPECT_EQ(window.RowCount(), 5);
    EXPECT_EQ(window.RowToItem(1)->GetName(), "a.more");
    EXPECT_EQ(window.RowToItem(4)->GetName(), "b");
    EXPECT_EQ(window.RowToItem(0)->TreeText(), "^+");
    EXPECT_EQ(DetailItem::Remembered().count("a[MOL]"), 1u);

    window.ToggleMore(0);
    EXPECT_EQ(window.RowCount(), 2);
    EXPECT_EQ(DetailItem::Remembered().count("a[MOL]"), 0u);

    ASSERT_EQ(recorder.updates.size(), 3u);
    for (size_t i = 0; i < recorder.updates.size(); ++i)
        EXPECT_EQ(recorder.updates[i].sequence, i + 1);
    EXPECT_EQ(recorder.updates[1].kind, kUxUpdateRowsChanged);
    EXPECT_EQ(recorder.updates[2].kind, kUxUpdateRowsChanged);
    EXPECT_EQ(recorder.updates[1].firstItem, nullptr);

    // An item without extra rows changes nothing and sends nothing.
    EXPECT_EQ(window.ToggleMore(1), 0);
    EXPECT_EQ(recorder.updates.size(), 3u);
}
