/*
 * Checks how ResFormat fills %N% places when too few or too many arguments come, and what an id
 * without a text yields.
 */
#include "runtime/ResString.h"

#include <gtest/gtest.h>

TEST(ResFormat, MissingArgumentsReadAsNothingAndSurplusOnesAreIgnored)
{
    EXPECT_EQ((ResFormat("a%1%b%2%c") % 1).Str(), "a1bc");
    EXPECT_EQ((ResFormat("%1%-%2%") % "x" % std::string("y") % 3).Str(), "x-y");
}

TEST(ResFormat, MissingTextFormatsItsFailureText)
{
    EXPECT_EQ(ResFormat(4242u).Str(), "<4242 (failed: LoadStrW)>");
    EXPECT_EQ(LoadStr(17), "<17 (failed: LoadStr)>");
}
