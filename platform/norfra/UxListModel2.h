#pragma once
// The framework's interface to every list window's model, whatever its kind (flat, sliding or
// tree). The framework calls it on the user-interface thread only.
#include "norfra/UxListTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class UxFlatListModel;
class UxSlidingListModel;
class UxTreeListModel;
class UxListModel2B;
class UxContentStorage;

class UxListModel2
{
public:
    // What the window draws around the rows: four flags (their meaning is the window
    // family's: grid lines, header, check boxes, stripes) and the background colour.
    struct ListSpec
    {
        uint8_t flags[4] = {0, 0, 0, 0};
        UxColorRef background = UxColor::kWhite;
    };

    // One context-menu entry. A text starting with ">" opens a submenu, "<" closes it, an
    // empty text is a separator.
    struct MenuItem
    {
        std::wstring text;
        int32_t id = 0;
        bool enabled = true;
        bool checked = false;
    };

    virtual ~UxListModel2() = default;

    virtual UxFlatListModel* IsFlatModel() = 0;
    virtual UxSlidingListModel* IsSlidingModel() = 0;
    virtual UxTreeListModel* IsTreeModel() = 0;
    virtual UxListModel2* RealModel() = 0;
    virtual void Attach() = 0;
    // Ends the model's use by its window; the model deletes itself unless it says otherwise.
    virtual void Detach() = 0;
    virtual void Show(bool visible) = 0;
    virtual bool IsFrozen() = 0;
    virtual bool GetHelpTag(std::string& tag) = 0;
    virtual bool GetListSpec(ListSpec& spec) = 0;
    // The window's own operation: its columns. Answers the number of headers.
    virtual int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) = 0;
    virtual void AcknowledgeUpdate(uint64_t sequence) = 0;
    virtual void ColumnClick(int32_t column) = 0;
    virtual bool HandleChar(uint32_t character) = 0;
    virtual bool HandleKeyDown(uint32_t key, uint32_t flags) = 0;
    virtual bool KeyNavigate(int32_t operation, int64_t pageRows) = 0;
    virtual bool DropOutsideContent(const std::wstring& text) = 0;
    virtual bool GetContextMenu(std::vector<MenuItem>& items) = 0;
    virtual void HandleContextMenu(int32_t commandId) = 0;
    virtual bool SaveContent(UxContentStorage* storage) = 0;
    virtual bool RestoreContent(UxContentStorage* storage) = 0;
    virtual UxListModel2B* GetModel2B() = 0;
};
