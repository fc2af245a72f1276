/*
 * Exercises menu parts and tool bars built from registered resources, and the GUI module's start
 * and shut-down exports. TableTarget joins the global command-target list for its lifetime,
 * reports state for the ids in its table and records runs of them. Menus and tool bars ask the
 * registered targets for each item's enabled and checked state. They pass Invoke or Press on only
 * while shown and only for enabled items. Live menu parts and tool bars are listed in class-wide
 * All lists, and tool bars take increasing numbers in creation order.
 */
#include "runtime/GuiModule.h"
#include "runtime/UxMenuPart.h"
#include "runtime/UxToolBar.h"

#include "norfra/UxCommandTarget.h"
#include "norfra/UxMenuPartImpl.h"
#include "norfra/UxMenuResources.h"
#include "norfra/UxToolBarImpl.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace
{

// A command target with a table of commands: enabled and checked per id; runs are counted.
class TableTarget : public UxCommandTarget
{
public:
    // Per-command state reported through UpdateCommand.
    struct State
    {
        bool enabled;
        bool checked;
    };
    // Registers in the constructor and unregisters in the destructor, so the target answers only
    // while it is in scope.
    explicit TableTarget(std::map<uint32_t, State> states) : states_(std::move(states))
    {
        UxAddCommandTarget(this);
    }
    ~TableTarget() override { UxRemoveCommandTarget(this); }

    bool OnCommand(uint32_t id) override
    {
        // Ids outside the table are declined, so the caller sees the command as unhandled. No
        // enabled check is made here: disabled id 102 never reaches runs, so the menu refuses it
        // before calling.
        if (!states_.count(id))
            return false;
        runs.push_back(id);
        return true;
    }
    bool UpdateCommand(uint32_t id, bool& enabled, bool& checked) override
    {
        const auto it = states_.find(id);
        // Returning false leaves enabled and checked as the caller had them. Id 103 is in no table
        // and comes out disabled.
        if (it == states_.end())
            return false;
        enabled = it->second.enabled;
        checked = it->second.checked;
        return true;
    }

    std::vector<uint32_t> runs;

private:
    std::map<uint32_t, State> states_;
};

// Numbers tooltips from 37445: id 37445 gives "Button 0" and 37446 gives "Button 1", while lower
// ids have none.
class TraceLikeToolBar : public UxToolBar
{
public:
    using UxToolBar::UxToolBar;
    bool GetToolTip(uint32_t id, std::string& text) override
    {
        if (id < 37445)
            return false;
        text = "Button " + std::to_string(id - 37445);
        return true;
    }
};

} // namespace

TEST(MenuPart, ItemsShowTheirTargetsStateAndOnlyEnabledItemsOfAShownMenuRun)
{
    // An empty text with id 0 is a separator, a leading ">" opens a submenu and "<" closes it, as
    // the shown text indents Enable under Trace.
    UxRegisterMenuResource("DRIVER_MENU", {{"Reset", 100},
                                           {"", 0},
                                           {">Trace", 0},
                                           {"Enable", 101},
                                           {"<", 0},
                                           {"Flash", 102},
                                           {"Unhandled", 103}});
    // 103 is left out of the table, so no target answers for it.
    TableTarget target({{100, {true, false}}, {101, {true, true}}, {102, {false, false}}});
    UxMenuPart menu("DRIVER_MENU", 1u);
    ASSERT_EQ(UxMenuPartImpl::Find("DRIVER_MENU"), &menu.Impl());

    struct Expected
    {
        const char* text;
        uint32_t id;
        bool enabled;
        bool checked;
    };
    // Items with id 0, the separator and the submenu markers, come out disabled and unchecked.
    // Items keep their raw resource text, markers included.
    const Expected expected[] = {{"Reset", 100, true, false},     {"", 0, false, false},
                                 {">Trace", 0, false, false},     {"Enable", 101, true, true},
                                 {"<", 0, false, false},          {"Flash", 102, false, false},
                                 {"Unhandled", 103, false, false}};
    const auto items = menu.Impl().Items();
    ASSERT_EQ(items.size(), std::size(expected));
    for (size_t i = 0; i < items.size(); ++i)
    {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(items[i].text, expected[i].text);
        EXPECT_EQ(items[i].commandId, expected[i].id);
        EXPECT_EQ(items[i].enabled, expected[i].enabled);
        EXPECT_EQ(items[i].checked, expected[i].checked);
    }

    // Invoke is refused while the menu is hidden, even for an enabled item.
    EXPECT_FALSE(menu.Impl().Invoke(100)); // hidden
    menu.Show();
    EXPECT_EQ(menu.Impl().Text(), "DRIVER_MENU (shown)\n"
                                  "  [100] Reset\n"
                                  "  ----\n"
                                  "  Trace >\n"
                                  "    [101] Enable (checked)\n"
                                  "  [102] Flash (disabled)\n"
                                  "  [103] Unhandled (disabled)\n");
    EXPECT_TRUE(menu.Impl().Invoke(100));
    EXPECT_FALSE(menu.Impl().Invoke(102)); // disabled
    EXPECT_FALSE(menu.Impl().Invoke(103)); // nobody handles it
    EXPECT_FALSE(menu.Impl().Invoke(555)); // not in this menu
    menu.Hide();
    // Once hidden, even the enabled 101 is refused, so only 100 ever ran.
    EXPECT_FALSE(menu.Impl().Invoke(101));
    EXPECT_EQ(target.runs, (std::vector<uint32_t>{100}));
}

TEST(MenuPart, DestroyedMenuPartsLeaveTheList)
{
    {
        // Parts can be built from a resource-name string or a void pointer. Each sits in All while
        // alive, and the empty check afterwards counts on no other part being alive.
        UxMenuPart a("A", std::string("A_RES"));
        UxMenuPart b("B", static_cast<void*>(nullptr));
        EXPECT_EQ(UxMenuPartImpl::All().size(), 2u);
        EXPECT_EQ(a.Impl().ResourceName(), "A_RES");
    }
    EXPECT_TRUE(UxMenuPartImpl::All().empty());
}

TEST(ToolBar, ToolBarsAreNumberedInTheOrderTheyAreCreated)
{
    // Built from a numeric id or a name. Each bar takes the next number, so the three are
    // consecutive.
    UxToolBar first(1u, nullptr, false);
    UxToolBar second("BAR", nullptr, false);
    auto third = std::make_unique<UxToolBar>(3u, nullptr, true);
    // Numbers are handed out for the program's life: count from whatever the first one got.
    EXPECT_GE(first.Number(), 1);
    EXPECT_EQ(second.Number(), first.Number() + 1);
    EXPECT_EQ(third->Number(), first.Number() + 2);
    EXPECT_EQ(third->Impl().Number(), third->Number());
    EXPECT_EQ(UxToolBarImpl::All().size(), 3u);
    // Destroying a bar takes it out of All.
    third.reset();
    EXPECT_EQ(UxToolBarImpl::All().size(), 2u);
}

TEST(ToolBar, ButtonsCarryKeysStatesAndTheOwnersTooltips)
{
    // Resource 7000 pairs keys with ids, with a separator between them. GetKey and GetId search
    // these pairs in both directions, and unknown ones give an empty key or id 0.
    UxRegisterToolBarResource(7000, "", {{"trace.enable", 37445}, {"", 0}, {"trace.clear", 37446}});
    TableTarget target({{37445, {true, true}}, {37446, {false, false}}});
    TraceLikeToolBar bar(7000u, nullptr, false);
    const auto buttons = bar.Impl().Buttons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].key, "trace.enable");
    EXPECT_EQ(buttons[0].toolTip, "Button 0");
    EXPECT_TRUE(buttons[0].enabled);
    EXPECT_TRUE(buttons[0].checked);
    EXPECT_EQ(buttons[1].commandId, 0u);
    EXPECT_EQ(buttons[2].toolTip, "Button 1");
    EXPECT_FALSE(buttons[2].enabled);

    EXPECT_EQ(UxToolBar::GetKey(37446), "trace.clear");
    EXPECT_EQ(UxToolBar::GetId("trace.enable"), 37445u);
    EXPECT_EQ(UxToolBar::GetKey(1), "");
    EXPECT_EQ(UxToolBar::GetId("none"), 0u);

    // Press follows the same rules as Invoke: it is refused while hidden and for disabled buttons,
    // so only 37445 runs.
    EXPECT_FALSE(bar.Impl().Press(37445)); // hidden
    bar.Show();
    EXPECT_EQ(bar.Impl().Text(), "Tool bar " + std::to_string(bar.Number()) +
                                     " (shown)\n"
                                     "  [37445] trace.enable \"Button 0\" (checked)\n"
                                     "  |\n"
                                     "  [37446] trace.clear \"Button 1\" (disabled)\n");
    EXPECT_TRUE(bar.Impl().Press(37445));
    EXPECT_FALSE(bar.Impl().Press(37446)); // disabled
    EXPECT_EQ(target.runs, (std::vector<uint32_t>{37445}));
    EXPECT_EQ(bar.ToolBar(), nullptr);
}

TEST(ToolBar, DefaultHooksAnswerNothing)
{
    // The base tool bar gives no tooltip and handles no drop-down, and it leaves the text argument
    // unchanged.
    UxToolBar bar(1u, nullptr, false);
    std::string text = "kept";
    EXPECT_FALSE(bar.GetToolTip(37445, text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(bar.HandleButtonDropDown(1));
}

namespace
{
// Counters bumped by the hooks, so the test can see how often each one ran.
int starts = 0;
int shutDowns = 0;
int Start()
{
    ++starts;
    return 0;
}
int ShutDown()
{
    ++shutDowns;
    return 0;
}
} // namespace

TEST(GuiModule, ExportsAnswerOneAndRunTheInstalledHooks)
{
    // The exports answer 1 whether or not hooks are installed. Once SetGuiModuleHooks has
    // installed them, each export call runs its hook once.
    EXPECT_EQ(UxStartGuiModule(), 1);
    EXPECT_EQ(UxShutDownGuiModule(), 1);
    SetGuiModuleHooks(&Start, &ShutDown);
    EXPECT_EQ(UxStartGuiModule(), 1);
    EXPECT_EQ(UxShutDownGuiModule(), 1);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(shutDowns, 1);
}
