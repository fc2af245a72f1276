#pragma once
// A small tree window for the tests: a tree of named nodes given as a nested table, one text
// column with the node's label and one with its child count.
#include "runtime/UxTreeListWindowProvider.h"

#include "norfra/UxText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct SampleNode
{
    std::string name;
    std::vector<SampleNode> children;
};

class SampleItem;
using SampleProviderBase = UxTreeListWindowProvider<SampleItem>;

class SampleItem : public UxListWindowTreeItem<SampleItem, SampleProviderBase>
{
public:
    SampleItem(SampleItem* parent, int siblingKind, const SampleNode& node, int* populateCalls = nullptr)
        : UxListWindowTreeItem(parent, siblingKind, node.name), node_(node), populateCalls_(populateCalls)
    {
    }

    bool HasChildren() override { return !node_.children.empty(); }
    void GetRowCells(UxRowContent& content) override
    {
        content.cells = {UxM2U(node_.name), std::to_wstring(node_.children.size())};
        content.formats.assign(2, UxCellFormat{});
        content.formats[1].readOnly = 1;
    }
    int32_t PopulateChildren() override
    {
        if (populateCalls_)
            ++*populateCalls_;
        for (size_t i = 0; i < node_.children.size(); ++i)
        {
            const bool last = i + 1 == node_.children.size();
            AddChild(new SampleItem(this, last ? kUxTreeLastChild : kUxTreeMiddleChild, node_.children[i],
                                    populateCalls_));
        }
        return static_cast<int32_t>(node_.children.size());
    }
    void DoubleClick(int32_t column) override { lastDoubleClickColumn = column; }

    int32_t lastDoubleClickColumn = -2;

private:
    SampleNode node_;
    int* populateCalls_;
};

class SampleTreeWindow : public SampleProviderBase
{
public:
    // Rebuilds the tree from the table, as a window does when its data change.
    void Fill(const std::vector<SampleNode>& roots)
    {
        Clear();
        for (const auto& root : roots)
            AddRoot(new SampleItem(nullptr, kUxTreeNoConnector, root, &populateCalls));
    }
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override
    {
        headers = {UxColumnHeader{L"Name", 200, {}}, UxColumnHeader{L"Children", 80, {}}};
        return 2;
    }
    bool GetHelpTag(std::string& tag) override
    {
        tag = "SAMPLE_TREE";
        return true;
    }

    int populateCalls = 0;
};

// The tree most tests use:
//   cpu            (root, 2 children)
//     core0        (middle child, 2 children)
//       r0, r1
//     core1        (last child, 1 child)
//       pc
//   memory         (root, no children)
inline std::vector<SampleNode> SampleTree()
{
    return {
        SampleNode{"cpu", {SampleNode{"core0", {{"r0", {}}, {"r1", {}}}}, SampleNode{"core1", {{"pc", {}}}}}},
        SampleNode{"memory", {}}};
}

// What the user expanded is remembered per item type for the whole program, so a case that
// expands a branch would reopen it in every later case: each case starts from a tree nobody
// expanded.
class FreshSampleTree : public testing::Test
{
protected:
    void SetUp() override { SampleItem::Remembered().clear(); }
};
