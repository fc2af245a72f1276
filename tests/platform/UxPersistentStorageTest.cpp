#include "norfra/UxPersistentStorage.h"

#include <gtest/gtest.h>

TEST(UxPersistentStorage, StorageExistsFromOpenToCloseAndForgetsWhatItHeld)
{
    EXPECT_EQ(UxPersistentStorage::GetStorage("Project"), nullptr);
    UxPersistentStorage& storage = UxPersistentStorage::Open("Project");
    EXPECT_EQ(UxPersistentStorage::GetStorage("Project"), &storage);
    storage.Store("Section", "Key", "value");
    EXPECT_EQ(&UxPersistentStorage::Open("Project"), &storage) << "opening again keeps what it holds";
    std::string text;
    EXPECT_TRUE(storage.Load("Section", "Key", text));
    EXPECT_EQ(text, "value");

    UxPersistentStorage::Close("Project");
    EXPECT_EQ(UxPersistentStorage::GetStorage("Project"), nullptr);
    UxPersistentStorage::Open("Project");
    EXPECT_FALSE(storage.Load("Section", "Key", text));
    UxPersistentStorage::Close("Project");
}

TEST(UxPersistentStorage, NumbersLoadOnlyFromWholeUnsignedDecimalTexts)
{
    UxPersistentStorage& storage = UxPersistentStorage::Open("Numbers");
    storage.Store("S", "number", 4000000000u);
    const struct
    {
        const char* text;
        bool loads;
        uint32_t value;
    } cases[] = {{"0", true, 0},           {"4294967295", true, 4294967295u},
                 {"4294967296", false, 7}, {"-1", false, 7},
                 {"12x", false, 7},        {"", false, 7},
                 {" 1", false, 7}};
    for (const auto& c : cases)
    {
        storage.Store("S", "key", c.text);
        uint32_t value = 7;
        EXPECT_EQ(storage.Load("S", "key", value), c.loads) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    uint32_t value = 0;
    EXPECT_TRUE(storage.Load("S", "number", value));
    EXPECT_EQ(value, 4000000000u);
    EXPECT_FALSE(storage.Load("S", "absent", value));
    EXPECT_FALSE(storage.Load("Absent", "number", value));
    storage.DeleteSection("S");
    EXPECT_FALSE(storage.Load("S", "number", value));
    UxPersistentStorage::Close("Numbers");
}
