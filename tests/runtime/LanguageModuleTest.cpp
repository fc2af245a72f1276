// Loading a deliverable's language module from disk, through a probe library that registers
// itself the way a deliverable does.
#include "win/WinModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// Text ids served by the probe library. kProbeText exists in both the English and German modules,
// and kEnglishOnlyText is one the German module lacks.
constexpr uint32_t kProbeText = 4000000001u;
constexpr uint32_t kEnglishOnlyText = 4000000002u;
// Directory holding the probe and its language modules. Tests load from here directly or copy from
// here into a scratch directory.
const fs::path kProbeDir = ZEL_LANGPROBE_DIR;
const std::string kProbeFile = "libzel_langprobe.so";

// One loaded copy of the probe library.
class Probe
{
public:
    // Resolves the five entry points only when loading succeeds. Otherwise they stay null and
    // Loaded reports false, which is why each test asserts Loaded before calling any of them.
    explicit Probe(const fs::path& library) : module_(LoadLibraryA(library.c_str()))
    {
        if (!module_)
            return;
        attach_ = reinterpret_cast<void (*)(const char*)>(GetProcAddress(module_, "LangProbeAttach"));
        detach_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "LangProbeDetach"));
        loadStr_ =
            reinterpret_cast<void (*)(uint32_t, char*, size_t)>(GetProcAddress(module_, "LangProbeLoadStr"));
        hasModule_ = reinterpret_cast<int (*)()>(GetProcAddress(module_, "LangProbeHasLanguageModule"));
        visibleReports_ = reinterpret_cast<int (*)()>(GetProcAddress(module_, "LangProbeVisibleReports"));
    }
    ~Probe()
    {
        if (module_)
            FreeLibrary(module_);
    }
    // Copying is deleted because two copies would each call FreeLibrary on the same handle.
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool Loaded() const { return module_ && attach_ && detach_ && loadStr_ && hasModule_ && visibleReports_; }
    void Attach(const std::string& language) { attach_(language.c_str()); }
    void Detach() { detach_(); }
    std::string LoadStr(uint32_t id)
    {
        char buffer[256];
        loadStr_(id, buffer, sizeof buffer);
        return buffer;
    }
    bool HasLanguageModule() { return hasModule_() != 0; }
    int VisibleReports() { return visibleReports_(); }

private:
    HMODULE module_;
    void (*attach_)(const char*) = nullptr;
    void (*detach_)() = nullptr;
    void (*loadStr_)(uint32_t, char*, size_t) = nullptr;
    int (*hasModule_)() = nullptr;
    int (*visibleReports_)() = nullptr;
};

// A fresh directory under the test's temporary area, removed with everything in it.
class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (fs::path(testing::TempDir()) / "langmodXXXXXX").string();
        // mkdtemp replaces the XXXXXX in place. On failure path_ stays empty, which every test
        // asserts against before using it.
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchDir()
    {
        // The error_code form of remove_all does not throw, so a failed cleanup cannot throw from
        // the destructor.
        std::error_code ignored;
        if (!path_.empty())
            fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Copies the probe and the named language modules into `dir`.
void PlaceProbe(const fs::path& dir, std::initializer_list<const char*> languages)
{
    fs::create_directories(dir);
    // copy_file fails when the target exists, so each call needs a fresh directory, as the
    // numbered subdirectories below give.
    fs::copy_file(kProbeDir / kProbeFile, dir / kProbeFile);
    for (const char* language : languages)
    {
        // A module sits next to the probe as libzel_langprobe.<language>.so.
        const std::string name = std::string("libzel_langprobe.") + language + ".so";
        fs::copy_file(kProbeDir / name, dir / name);
    }
}

std::string FailureText(uint32_t id)
{
    // The text LoadStr yields when an id cannot be loaded; for example, id 7 gives "<7 (failed:
    // LoadStr)>".
    return std::string("<").append(std::to_string(id)).append(" (failed: LoadStr)>");
}

} // namespace

TEST(LanguageModule, CurrentLanguageIsUsedAndAMissingOneFallsBackToEnglish)
{
    struct Case
    {
        const char* language;
        const char* expected;
    };
    // Only ENU and DEU have modules. FRA, a path-like code and the empty code all fall back to
    // English, so HasLanguageModule is true in every row.
    const Case cases[] = {
        {"ENU", "probe text in English"},
        {"DEU", "Probetext auf Deutsch"},
        {"FRA", "probe text in English"},
        // A code that is no plain code never reaches the file system as a path.
        {"../langprobe/libzel_langprobe.DEU", "probe text in English"},
        {"", "probe text in English"},
    };
    Probe probe(kProbeDir / kProbeFile);
    ASSERT_TRUE(probe.Loaded());
    for (const auto& c : cases)
    {
        probe.Attach(c.language);
        EXPECT_TRUE(probe.HasLanguageModule()) << c.language;
        EXPECT_EQ(probe.LoadStr(kProbeText), c.expected) << c.language;
        // After Detach no module remains, so every text becomes its failure text.
        probe.Detach();
        EXPECT_FALSE(probe.HasLanguageModule()) << c.language;
        EXPECT_EQ(probe.LoadStr(kProbeText), FailureText(kProbeText)) << c.language;
    }
}

TEST(LanguageModule, ALanguageModuleHoldsOnlyItsOwnTexts)
{
    Probe probe(kProbeDir / kProbeFile);
    ASSERT_TRUE(probe.Loaded());
    probe.Attach("DEU");
    // The German module lacks this text; the English one is not consulted behind its back.
    EXPECT_EQ(probe.LoadStr(kEnglishOnlyText), FailureText(kEnglishOnlyText));
    probe.Detach();
}

TEST(LanguageModule, WithoutAnyModuleEveryTextIsItsFailureTextAndNothingIsShown)
{
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // Only the German module is copied, so ENU finds none and FRA has no English module to fall
    // back to.
    PlaceProbe(scratch.Path(), {"DEU"});
    Probe probe(scratch.Path() / kProbeFile);
    ASSERT_TRUE(probe.Loaded());
    for (const char* language : {"ENU", "FRA"})
    {
        probe.Attach(language);
        EXPECT_FALSE(probe.HasLanguageModule()) << language;
        EXPECT_EQ(probe.LoadStr(kProbeText), FailureText(kProbeText)) << language;
        EXPECT_EQ(probe.LoadStr(25672), FailureText(25672)) << language;
        probe.Detach();
    }
    // Missing modules and failed texts must not have caused any visible report.
    EXPECT_EQ(probe.VisibleReports(), 0);
}

TEST(LanguageModule, ALibraryNameThatFillsTheNameBufferLooksForNoModule)
{
    ScratchDir scratch;
    ASSERT_FALSE(scratch.Path().empty());
    struct Case
    {
        size_t pathLength;
        bool moduleFound;
    };
    // Library path lengths around the limit: 258 and 259 characters still find the module, while
    // 260 and beyond do not.
    const Case cases[] = {{258, true}, {259, true}, {260, false}, {300, false}};
    int index = 0;
    for (const auto& c : cases)
    {
        // <scratch>/<n>/<padding...>/libzel_langprobe.so with exactly c.pathLength characters.
        fs::path dir = scratch.Path() / std::to_string(index++);
        // Length of the directory, one separator and the file name; the padding fills the rest.
        const size_t fixed = dir.string().size() + 1 + kProbeFile.size();
        // At least 3 padding characters are needed, so there is always room for one component with
        // a name of at least one character and its separator.
        ASSERT_LT(fixed + 2, c.pathLength);
        size_t padding = c.pathLength - fixed;
        while (padding > 0)
        {
            // Each component costs its length and a separator; none may exceed a name's limit.
            const size_t take = padding <= 201 ? padding - 1 : std::min<size_t>(200, padding - 3);
            dir /= std::string(take, 'd');
            padding -= take + 1;
        }
        PlaceProbe(dir, {"ENU"});
        const fs::path library = dir / kProbeFile;
        // Confirms the padding produced exactly the target length before the load is tried.
        ASSERT_EQ(library.string().size(), c.pathLength);
        Probe probe(library);
        ASSERT_TRUE(probe.Loaded()) << c.pathLength;
        probe.Attach("ENU");
        EXPECT_EQ(probe.HasLanguageModule(), c.moduleFound) << c.pathLength;
        EXPECT_EQ(probe.LoadStr(kProbeText),
                  c.moduleFound ? "probe text in English" : FailureText(kProbeText))
            << c.pathLength;
        probe.Detach();
    }
}

TEST(LanguageModule, UnloadingTwiceFreesTheModuleOnce)
{
    Probe probe(kProbeDir / kProbeFile);
    ASSERT_TRUE(probe.Loaded());
    probe.Attach("ENU");
    ASSERT_TRUE(probe.HasLanguageModule());
    probe.Detach();
    // A second Detach must be harmless. The module is freed once, no report appears, and texts
    // still fail afterwards.
    probe.Detach();
    EXPECT_EQ(probe.VisibleReports(), 0);
    EXPECT_EQ(probe.LoadStr(kProbeText), FailureText(kProbeText));
}
