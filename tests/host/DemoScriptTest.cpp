// scripts/demo as a user first meets it: the build it starts shows its own progress, step by
// step, instead of one line and then minutes of silence.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

void WriteScript(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

TEST(Demo, ShowsTheBuildsOwnProgress)
{
    // The demo in a tree of its own whose set-up does nothing and whose build only says its steps.
    const std::filesystem::path top =
        std::filesystem::path(testing::TempDir()) / ("demo-" + std::to_string(getpid()));
    std::filesystem::create_directories(top / "scripts");
    std::filesystem::copy_file(std::string(ZEL_SOURCE_DIR) + "/scripts/demo", top / "scripts/demo",
                               std::filesystem::copy_options::overwrite_existing);
    WriteScript(top / "scripts/setup", "#!/bin/sh\nexit 0\n");
    WriteScript(top / "scripts/build",
                "#!/bin/sh\necho '[1/2] Building CXX object host/vesk/VeskMain.cpp.o'\n"
                "echo '[2/2] Linking CXX executable bin/vesk'\n");
    FILE* pipe = popen(((top / "scripts/demo").string() + " talvik 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> chunk{};
    while (fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    pclose(pipe);
    std::filesystem::remove_all(top);
    EXPECT_NE(
        output.find(
            "[1/2] Building CXX object host/vesk/VeskMain.cpp.o\n[2/2] Linking CXX executable bin/vesk"),
        std::string::npos)
        << output;
}

} // namespace
