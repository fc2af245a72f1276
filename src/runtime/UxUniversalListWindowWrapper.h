/*
 * Forwards the window-level half of the universal list-model interface to a provider P, viewed
 * through its UxListModel2 base. Derived wrappers add the row operations and use the provider_ and
 * listener_ fields kept here. The provider pointer is not deleted by the wrapper and is
 * dereferenced on every forwarded call, so it must stay valid while the wrapper is used. Only
 * IsSlidingModel, RealModel and AsUniversalModel answer without asking the provider.
 */
#pragma once
// The common base of the wrappers that present a window's provider P in the framework's
// universal list-model shape. The list-model operations go to P unchanged, except that no
// wrapped model is ever sliding and the real model is P's own.
#include "norfra/UxUniversalListModel.h"

template <typename P> class UxUniversalListWindowWrapper : public UxUniversalListModel
{
public:
    explicit UxUniversalListWindowWrapper(P* provider) : provider_(provider) {}
    UxUniversalListWindowWrapper(const UxUniversalListWindowWrapper&) = delete;
    UxUniversalListWindowWrapper& operator=(const UxUniversalListWindowWrapper&) = delete;

    P* Provider() const { return provider_; }

    UxFlatListModel* IsFlatModel() override { return Model()->IsFlatModel(); }
    // Whatever P is, the wrapped model never reports itself as sliding.
    UxSlidingListModel* IsSlidingModel() override { return nullptr; }
    UxTreeListModel* IsTreeModel() override { return Model()->IsTreeModel(); }
    // Gives callers the provider itself as a UxListModel2, so they can reach it past the wrapper.
    UxListModel2* RealModel() override { return Model(); }
    void Attach() override { Model()->Attach(); }
    void Detach() override { Model()->Detach(); }
    void Show(bool visible) override { Model()->Show(visible); }
    bool IsFrozen() override { return Model()->IsFrozen(); }
    bool GetHelpTag(std::string& tag) override { return Model()->GetHelpTag(tag); }
    bool GetListSpec(ListSpec& spec) override { return Model()->GetListSpec(spec); }
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override
    {
        return Model()->GetColumnHeaders(headers);
    }
    void AcknowledgeUpdate(uint64_t sequence) override { Model()->AcknowledgeUpdate(sequence); }
    void ColumnClick(int32_t column) override { Model()->ColumnClick(column); }
    bool HandleChar(uint32_t character) override { return Model()->HandleChar(character); }
    bool HandleKeyDown(uint32_t key, uint32_t flags) override { return Model()->HandleKeyDown(key, flags); }
    bool KeyNavigate(int32_t operation, int64_t pageRows) override
    {
        return Model()->KeyNavigate(operation, pageRows);
    }
    bool DropOutsideContent(const std::wstring& text) override { return Model()->DropOutsideContent(text); }
    bool GetContextMenu(std::vector<MenuItem>& items) override { return Model()->GetContextMenu(items); }
    void HandleContextMenu(int32_t commandId) override { Model()->HandleContextMenu(commandId); }
    bool SaveContent(UxContentStorage* storage) override { return Model()->SaveContent(storage); }
    bool RestoreContent(UxContentStorage* storage) override { return Model()->RestoreContent(storage); }
    UxListModel2B* GetModel2B() override { return Model()->GetModel2B(); }

    // Answers with the wrapper, not the provider, so callers that ask for the universal shape stay
    // on this object.
    UxUniversalListModel* AsUniversalModel() override { return this; }

protected:
    // Requires P to derive from UxListModel2; every forwarded call goes through this cast.
    UxListModel2* Model() const { return static_cast<UxListModel2*>(provider_); }

    P* provider_;
    // Null until a derived SetListener stores one.
    UxListModelListener2* listener_ = nullptr;
};
