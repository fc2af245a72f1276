#include "win/WinModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace
{

std::string ProgramPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

HMODULE ModuleAt(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(address), &module);
    return module;
}

// The file name of the system's maths library, found from one of its functions.
std::string MathLibraryPath()
{
    char path[4096];
    const uint32_t length = GetModuleFileNameA(ModuleAt(dlsym(RTLD_DEFAULT, "cos")), path, sizeof path);
    return std::string(path, length);
}

} // namespace

TEST(WinModule, TheProgramsFileNameIsItsFullPathAndIsCutToTheBuffer)
{
    static int anchor;
    const std::string program = ProgramPath();
    ASSERT_FALSE(program.empty());
    const HMODULE own = ModuleAt(&anchor);
    ASSERT_NE(own, nullptr);

    struct Case
    {
        HMODULE module;
        uint32_t size;
        uint32_t answer;
        std::string text;
    };
    const uint32_t length = static_cast<uint32_t>(program.size());
    const Case cases[] = {
        {own, 4096, length, program},
        {nullptr, 4096, length, program},
        {own, length + 1, length, program},
        {own, length, length, program.substr(0, length - 1)},
        {own, 1, 1, ""},
    };
    for (const auto& c : cases)
    {
        std::string buffer(c.size, '#');
        EXPECT_EQ(GetModuleFileNameA(c.module, buffer.data(), c.size), c.answer) << c.size;
        EXPECT_EQ(std::string(buffer.c_str()), c.text) << c.size;
    }
    char untouched = '#';
    EXPECT_EQ(GetModuleFileNameA(own, &untouched, 0), 0u);
    EXPECT_EQ(untouched, '#');
}

TEST(WinModule, ALibraryLoadsOnlyByFullPath)
{
    const std::string math = MathLibraryPath();
    ASSERT_EQ(math.front(), '/') << math;
    const std::string fileName = math.substr(math.rfind('/') + 1);
    EXPECT_EQ(LoadLibraryA(fileName.c_str()), nullptr);
    EXPECT_EQ(LoadLibraryA(("./" + fileName).c_str()), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA("/nonexistent/libnothing.so"), nullptr);

    const HMODULE module = LoadLibraryA(math.c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, ModuleAt(dlsym(RTLD_DEFAULT, "cos")));
    char path[4096];
    EXPECT_EQ(GetModuleFileNameA(module, path, sizeof path), math.size());
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(WinModule, ANameResolvesOnlyInTheModuleThatDefinesIt)
{
    const HMODULE module = LoadLibraryA(MathLibraryPath().c_str());
    ASSERT_NE(module, nullptr);
    void* cosine = GetProcAddress(module, "cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(cosine)(0.0), 1.0);
    // Defined by a library the maths library depends on, not by it.
    EXPECT_NE(dlsym(module, "strlen"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "strlen"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "no_such_name_here"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}
