#include "norfra/UxPersistentStorage.h"

#include <gtest/gtest.h>

TEST(UxPersistentStorage, ExistsOnlyWhileTheHostHasItOpen)
{
    EXPECT_EQ(UxPersistentStorage::GetStorage("Debug"), nullptr);
    UxPersistentStorage& opened = UxPersistentStorage::Open("Debug");
    EXPECT_EQ(UxPersistentStorage::GetStorage("Debug"), &opened);
    EXPECT_EQ(&UxPersistentStorage::Open("Debug"), &opened) << "opening again gives the open one";
    EXPECT_EQ(UxPersistentStorage::GetStorage("Global"), nullptr);
    opened.Store("Section", "Key", int32_t{3});
    UxPersistentStorage::Close("Debug");
    EXPECT_EQ(UxPersistentStorage::GetStorage("Debug"), nullptr);
    int32_t value = 0;
    EXPECT_FALSE(UxPersistentStorage::Open("Debug").Load("Section", "Key", value)) << "closing forgets";
    UxPersistentStorage::Close("Debug");
}

TEST(UxPersistentStorage, ValuesLoadOnlyAsTheTypeTheyRead)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Debug");
    storage.Store("S", "negative", int32_t{-5});
    storage.Store("S", "large", uint32_t{4000000000u});
    storage.Store("S", "text", std::string("12abc"));
    storage.Store("S", "empty", std::string());

    struct Case
    {
        const char* key;
        bool asInt;
        int32_t intValue;
        bool asUnsigned;
        uint32_t unsignedValue;
    };
    const Case cases[] = {
        {"negative", true, -5, false, 0}, {"large", false, 0, true, 4000000000u},
        {"text", false, 0, false, 0},     {"empty", false, 0, false, 0},
        {"missing", false, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        int32_t asInt = 77;
        uint32_t asUnsigned = 77;
        EXPECT_EQ(storage.Load("S", c.key, asInt), c.asInt) << c.key;
        EXPECT_EQ(asInt, c.asInt ? c.intValue : 77) << c.key << ": left alone when it does not read";
        EXPECT_EQ(storage.Load("S", c.key, asUnsigned), c.asUnsigned) << c.key;
        EXPECT_EQ(asUnsigned, c.asUnsigned ? c.unsignedValue : 77u) << c.key;
    }
    std::string text;
    EXPECT_TRUE(storage.Load("S", "text", text));
    EXPECT_EQ(text, "12abc");

    storage.DeleteSection("S");
    EXPECT_FALSE(storage.HasKey("S", "negative"));
    UxPersistentStorage::Close("Debug");
}

TEST(UxPersistentStorage, UnsignedNumbersLoadOnlyFromWholeDecimalTextsThatFit)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Numbers");
    const struct
    {
        const char* text;
        bool loads;
        uint32_t value;
    } cases[] = {{"0", true, 0},           {"4294967295", true, 4294967295u},
                 {"4294967296", false, 7}, {"-1", false, 7},
                 {"12x", false, 7},        {"", false, 7}};
    for (const auto& c : cases)
    {
        storage.Store("S", "key", std::string(c.text));
        uint32_t value = 7;
        EXPECT_EQ(storage.Load("S", "key", value), c.loads) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    uint32_t value = 0;
    EXPECT_FALSE(storage.Load("Absent", "key", value));
    UxPersistentStorage::Close("Numbers");
}

TEST(UxPersistentStorage, AReadOnlyStorageRefusesEveryChangeAndKeepsWhatItHolds)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("ReadOnly");
    ASSERT_TRUE(storage.Store("S", "kept", std::string("value")));
    storage.SetReadOnly(true);
    EXPECT_FALSE(storage.Store("S", "kept", std::string("other")));
    EXPECT_FALSE(storage.Store("S", "new", int32_t{1}));
    EXPECT_FALSE(storage.DeleteSection("S"));
    EXPECT_FALSE(storage.ReplaceFromText(""));
    std::string text;
    EXPECT_TRUE(storage.Load("S", "kept", text));
    EXPECT_EQ(text, "value");
    EXPECT_FALSE(storage.HasKey("S", "new"));
    UxPersistentStorage::Close("ReadOnly");
}

// The host keeps a project's settings between sessions as one text.
TEST(UxPersistentStorage, TheWholeStorageGoesToTextAndBackAndABadTextChangesNothing)
{
    UxPersistentStorage& first = UxPersistentStorage::Open("First");
    first.Store("Breakpoints2", "Count", uint32_t{2});
    first.Store("Breakpoints2", "Bp0", std::string("a \"record\"\nwith lines"));
    first.Store("Other", "empty", std::string());
    const std::string text = first.ToText();

    UxPersistentStorage& second = UxPersistentStorage::Open("Second");
    second.Store("Stale", "key", int32_t{1});
    ASSERT_TRUE(second.ReplaceFromText(text));
    EXPECT_EQ(second.ToText(), text);
    EXPECT_FALSE(second.HasKey("Stale", "key")) << "the text replaces everything";
    EXPECT_EQ(second.KeyCount("Breakpoints2"), 2u);
    std::string record;
    EXPECT_TRUE(second.Load("Breakpoints2", "Bp0", record));
    EXPECT_EQ(record, "a \"record\"\nwith lines");

    for (const std::string& bad : {text.substr(0, text.size() - 1), text + "x", std::string("nonsense")})
    {
        EXPECT_FALSE(second.ReplaceFromText(bad)) << bad;
        EXPECT_EQ(second.ToText(), text) << "left as it was";
    }
    EXPECT_TRUE(second.ReplaceFromText(""));
    EXPECT_EQ(second.KeyCount("Breakpoints2"), 0u) << "an empty text is an empty storage";
    UxPersistentStorage::Close("First");
    UxPersistentStorage::Close("Second");
}
