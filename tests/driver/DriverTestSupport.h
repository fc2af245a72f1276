#pragma once
// What the driver's tests share: the driver's texts, and the reports the driver showed, as the
// host log received them.
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "win/WinModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class ShownMessages
{
public:
    static ShownMessages& Instance()
    {
        static ShownMessages messages;
        return messages;
    }
    void Add(int kind, const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(kind, text);
    }
    std::vector<std::pair<int, std::string>> Lines()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    // Every line joined, for "contains" checks.
    std::string All()
    {
        std::string all;
        for (const auto& [kind, text] : Lines())
            all += text + "\n";
        return all;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<int, std::string>> lines_;
};

// Registers the test program's language module and routes the reports to ShownMessages.
inline void UseDriverTexts()
{
    static int anchor;
    HMODULE own = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&anchor), &own);
    InitResourceModule(own);
    SetupModuleResources();
    UxSetUsingMode(UxUsingMode::Testing);
    SetHostLogWriter([](int kind, const std::string& text) { ShownMessages::Instance().Add(kind, text); });
}

class DriverTest : public testing::Test
{
protected:
    void SetUp() override
    {
        UseDriverTexts();
        ShownMessages::Instance().Clear();
    }
    void TearDown() override { SetHostLogWriter(nullptr); }
};
