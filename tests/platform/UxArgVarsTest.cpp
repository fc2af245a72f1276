#include "norfra/UxArgVarExpander.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxIndexedArgVarExpander.h"

#include <gtest/gtest.h>

namespace
{

// A provider answering one name, as the library's published variables do.
class OneVariable : public UxArgVarExpander
{
public:
    OneVariable(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    bool Expand(std::string& text) override
    {
        if (text != name_)
            return false;
        text = value_;
        return true;
    }

private:
    std::string name_;
    std::string value_;
};

void FillHostTable()
{
    UxIndexedArgVarExpander::Set("dirs", "PROJ_DIR", "/work/proj");
    UxIndexedArgVarExpander::Set("dirs", "CONFIG_NAME", "Debug");
    UxIndexedArgVarExpander::Set("dirs", "NESTED", "$CONFIG_NAME$");
    UxIndexedArgVarExpander::Set("userArgVars", "MY_LIBS", "/opt/libs");
    UxIndexedArgVarExpander::Set("userArgVars", "ALPHA", "a");
}

} // namespace

TEST(UxExpandSingleArgVars, VariablesExpandInOnePass)
{
    FillHostTable();
    struct Case
    {
        std::string text;
        bool keepUnknown;
        bool succeeds;
        std::string result;
    };
    const Case cases[] = {
        {"$PROJ_DIR$/settings", false, true, "/work/proj/settings"},
        {"$PROJ_DIR$$CONFIG_NAME$", false, true, "/work/projDebug"},
        {"no variables", false, true, "no variables"},
        {"", false, true, ""},
        {"costs $5 and $", false, true, "costs $5 and $"},
        {"$$MY_LIBS$", false, true, "$/opt/libs"},
        {"$NESTED$", false, true, "$CONFIG_NAME$"},
        {"$UNKNOWN$/x and $PROJ_DIR$", false, false, "$UNKNOWN$/x and $PROJ_DIR$"},
        {"$UNKNOWN$/x and $PROJ_DIR$", true, true, "$UNKNOWN$/x and /work/proj"},
    };
    for (auto c : cases)
    {
        std::string error;
        std::string text = c.text;
        EXPECT_EQ(UxExpandSingleArgVars(text, c.keepUnknown, error), c.succeeds) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
        EXPECT_EQ(error.empty(), c.succeeds) << c.text;
    }
}

TEST(UxExpandSingleArgVars, LivingProvidersComeFirstAndLeaveWithTheirLife)
{
    FillHostTable();
    std::string error;
    std::string text = "$CONFIG_NAME$ $LIVE_READ_SUPPORTED$";
    {
        OneVariable older("$CONFIG_NAME$", "Release");
        OneVariable newer("$CONFIG_NAME$", "Newest");
        OneVariable live("$LIVE_READ_SUPPORTED$", "TRUE");
        EXPECT_TRUE(UxExpandSingleArgVars(text, false, error));
        EXPECT_EQ(text, "Newest TRUE");
    }
    text = "$CONFIG_NAME$ $LIVE_READ_SUPPORTED$";
    EXPECT_FALSE(UxExpandSingleArgVars(text, false, error));
    EXPECT_NE(error.find("$LIVE_READ_SUPPORTED$"), std::string::npos) << error;
}

TEST(UxIndexedArgVarExpander, AGroupsIndexIsSortedAndRemovalsShowInIt)
{
    FillHostTable();
    EXPECT_EQ(UxIndexedArgVarExpander::GetIndex("userArgVars"),
              (std::vector<std::string>{"ALPHA", "MY_LIBS"}));
    EXPECT_TRUE(UxIndexedArgVarExpander::GetIndex("no such group").empty());
    UxIndexedArgVarExpander::Remove("userArgVars", "ALPHA");
    UxIndexedArgVarExpander::Remove("userArgVars", "NOT_THERE");
    EXPECT_EQ(UxIndexedArgVarExpander::GetIndex("userArgVars"), (std::vector<std::string>{"MY_LIBS"}));
    std::string value;
    EXPECT_FALSE(UxIndexedArgVarExpander::Find("ALPHA", value));
    EXPECT_TRUE(UxIndexedArgVarExpander::Find("MY_LIBS", value));
    EXPECT_EQ(value, "/opt/libs");
}
