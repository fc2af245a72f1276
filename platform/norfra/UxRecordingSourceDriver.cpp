/*
 * Keeps breakpoint marks owned by the driver and hands out the driver, its marks and enumerators
 * through reference-counted interfaces whose counts all feed the driver's one counter, so a test
 * can check that every reference taken was given back. Only an enumerator is freed by its last
 * Release; marks live until RemoveMark or the driver's end. Line edits move the marks whose path
 * SameFile takes for the edited file. The two host text commands split their argument into words
 * and act on one static driver, registered as "SrcDriver" when first needed.
 */
#include "norfra/UxRecordingSourceDriver.h"

#include "norfra/UxHostCommands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

// One breakpoint's place; it has no count of its own, so AddRef and Release only move the driver's
// counter and never free it.
class UxRecordingSourceDriver::Mark final : public UxBreakpointMark
{
public:
    Mark(UxRecordingSourceDriver& driver, int32_t id) : driver_(driver), id_(id) {}

    // A successful query adds a reference the caller must release; other interfaces get null and
    // no reference.
    void* QueryInterface(UxInterfaceId id) override
    {
        if (id != UxInterfaceId::Unknown && id != UxInterfaceId::BreakpointMark)
            return nullptr;
        AddRef();
        return static_cast<UxBreakpointMark*>(this);
    }
    uint32_t AddRef() override { return static_cast<uint32_t>(++driver_.references_); }
    uint32_t Release() override { return static_cast<uint32_t>(--driver_.references_); }
    void GetPosition(uint32_t& line, uint32_t& column) override
    {
        line = line_;
        column = column_;
    }
    // At most capacity - 1 bytes are copied, then a terminator: "main.c" into 5 bytes gives
    // "main".
    void GetFileName(char* buffer, uint32_t capacity) override
    {
        if (!buffer || capacity == 0)
            return;
        const size_t length = std::min<size_t>(file_.size(), capacity - 1);
        std::memcpy(buffer, file_.data(), length);
        buffer[length] = '\0';
    }
    int32_t GetBreakpointId() override { return id_; }

    UxRecordingSourceDriver& driver_;
    int32_t id_;
    std::string file_;
    uint32_t line_ = 0;
    uint32_t column_ = 0;
};

// Walks a copy of the marks taken when it was made; it deletes itself with its last reference.
class UxRecordingSourceDriver::Enumerator final : public UxBreakpointMarkEnumerator
{
public:
    Enumerator(UxRecordingSourceDriver& driver, std::vector<Mark*> marks)
        : driver_(driver), marks_(std::move(marks))
    {
    }

    void* QueryInterface(UxInterfaceId id) override
    {
        if (id != UxInterfaceId::Unknown && id != UxInterfaceId::BreakpointMarkEnumerator)
            return nullptr;
        AddRef();
        return static_cast<UxBreakpointMarkEnumerator*>(this);
    }
    // Each reference to the enumerator counts twice: in its own count, which decides its deletion,
    // and in the driver's.
    uint32_t AddRef() override
    {
        ++driver_.references_;
        return static_cast<uint32_t>(++own_);
    }
    uint32_t Release() override
    {
        --driver_.references_;
        const int32_t left = --own_;
        if (left == 0)
            delete this;
        return static_cast<uint32_t>(left);
    }
    // Hands out up to count marks in order, each with a reference for the caller, and answers 0
    // only when all count were given: over three marks, Next(2) gives two and 0, then Next(2)
    // gives one and 1. A null items gives none.
    int32_t Next(uint32_t count, UxUnknown** items, uint32_t* fetched) override
    {
        uint32_t given = 0;
        while (given < count && next_ < marks_.size() && items)
        {
            Mark* mark = marks_[next_++];
            mark->AddRef();
            items[given++] = mark;
        }
        if (fetched)
            *fetched = given;
        return given == count ? 0 : 1;
    }

private:
    ~Enumerator() = default;

    UxRecordingSourceDriver& driver_;
    std::vector<Mark*> marks_;
    size_t next_ = 0;
    int32_t own_ = 0;
};

UxRecordingSourceDriver::UxRecordingSourceDriver() = default;
UxRecordingSourceDriver::~UxRecordingSourceDriver() = default;

void* UxRecordingSourceDriver::QueryInterface(UxInterfaceId id)
{
    if (id != UxInterfaceId::Unknown && id != UxInterfaceId::SourceDriver)
        return nullptr;
    AddRef();
    return static_cast<UxSourceDriver*>(this);
}

uint32_t UxRecordingSourceDriver::AddRef()
{
    return static_cast<uint32_t>(++references_);
}

// Never deletes: the driver lives as long as its owner keeps it, for the command host the static
// in HostSourceDriver.
uint32_t UxRecordingSourceDriver::Release()
{
    return static_cast<uint32_t>(--references_);
}

// The enumerator gets the marks' pointers in their order of placement, and the caller gets the
// reference added here.
UxUnknown* UxRecordingSourceDriver::EnumerateBreakpointMarks()
{
    std::vector<Mark*> marks;
    for (const auto& mark : marks_)
        marks.push_back(mark.get());
    auto* enumerator = new Enumerator(*this, std::move(marks));
    enumerator->AddRef();
    return enumerator;
}

void UxRecordingSourceDriver::SetMark(int32_t breakpointId, const std::string& file, uint32_t line,
                                      uint32_t column)
{
    // Ids stay unique: a known id has its mark updated in place and keeps its place in the order,
    // while a new id is appended.
    auto found = std::find_if(marks_.begin(), marks_.end(),
                              [&](const auto& mark) { return mark->id_ == breakpointId; });
    if (found == marks_.end())
    {
        marks_.push_back(std::make_unique<Mark>(*this, breakpointId));
        found = std::prev(marks_.end());
    }
    (*found)->file_ = file;
    (*found)->line_ = line;
    (*found)->column_ = column;
}

void UxRecordingSourceDriver::RemoveMark(int32_t breakpointId)
{
    std::erase_if(marks_, [&](const auto& mark) { return mark->id_ == breakpointId; });
}

namespace
{
// One file: reached by both paths on this machine (however each gets there, through a symbolic
// link say), or named in full by one and by its trailing part by the other ("main.c" and
// "/project/src/main.c").
bool SameFile(const std::string& mine, const std::string& given)
{
    // equivalent sets failure when either path does not exist here, and the check falls through to
    // the trailing-part rule.
    std::error_code failure;
    if (mine == given || (std::filesystem::equivalent(mine, given, failure) && !failure))
        return true;
    const std::string& longer = mine.size() > given.size() ? mine : given;
    const std::string& shorter = mine.size() > given.size() ? given : mine;
    // The shorter path must end the longer one right after a '/': "main.c" matches
    // "/project/src/main.c" but not "/src/domain.c", and two different paths of equal length never
    // match.
    return !shorter.empty() && longer.size() > shorter.size() &&
           longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0 &&
           longer[longer.size() - shorter.size() - 1] == '/';
}
} // namespace

void UxRecordingSourceDriver::InsertLines(const std::string& file, uint32_t line, uint32_t count)
{
    for (const auto& mark : marks_)
        if (SameFile(mark->file_, file) && mark->line_ >= line)
            mark->line_ += count;
}

void UxRecordingSourceDriver::DeleteLines(const std::string& file, uint32_t line, uint32_t count)
{
    for (const auto& mark : marks_)
    {
        if (!SameFile(mark->file_, file) || mark->line_ < line)
            continue;
        mark->line_ = mark->line_ >= line + count ? mark->line_ - count : line;
    }
}

std::string UxRecordingSourceDriver::MarkOf(int32_t breakpointId) const
{
    for (const auto& mark : marks_)
        if (mark->id_ == breakpointId)
            return mark->file_ + ":" + std::to_string(mark->line_) + ":" + std::to_string(mark->column_);
    return {};
}

size_t UxRecordingSourceDriver::MarksIn(const std::string& file) const
{
    // Counts with SameFile, so a mark stored as "/project/src/main.c" is counted for "main.c" too.
    return static_cast<size_t>(std::count_if(marks_.begin(), marks_.end(),
                                             [&](const auto& mark) { return SameFile(mark->file_, file); }));
}

namespace
{

// Words of a command's argument: numbers first, the file (which may hold blanks) last.
bool ReadNumbers(std::istringstream& words, std::initializer_list<uint32_t*> numbers)
{
    // Each word must be one to nine decimal digits, so it always fits in uint32_t; "+5", "-1" and
    // "1e3" fail.
    for (uint32_t* number : numbers)
    {
        std::string word;
        if (!(words >> word) || word.empty() || word.find_first_not_of("0123456789") != std::string::npos ||
            word.size() > 9)
            return false;
        *number = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 10));
    }
    return true;
}

std::string RestOf(std::istringstream& words)
{
    std::string rest;
    // Skips the blanks after the numbers and keeps the rest of the line, blanks inside the file
    // name included.
    std::getline(words >> std::ws, rest);
    return rest;
}

UxRecordingSourceDriver& HostSourceDriver()
{
    // The component registry is made first, so that it outlives the driver.
    static UxRecordingSourceDriver* const driver = []
    {
        UxLookupComponent({});
        static UxRecordingSourceDriver made;
        // The static is initialised once even when threads race, so the driver is registered once.
        UxRegisterComponent("SrcDriver", &made);
        return &made;
    }();
    return *driver;
}

int32_t MarkCommand(const std::string& argument, std::string& answer)
{
    std::istringstream words(argument);
    std::string id;
    uint32_t line = 0;
    uint32_t column = 0;
    char* end = nullptr;
    const long breakpoint = (words >> id) ? std::strtol(id.c_str(), &end, 10) : 0;
    const std::string file = ReadNumbers(words, {&line, &column}) ? RestOf(words) : std::string();
    // id.empty() is tested first because end stays null when no word was read; "7x" leaves end on
    // 'x' and is refused. "7 12 3 src/a b.c" gives breakpoint 7 at 12:3 in "src/a b.c".
    if (id.empty() || *end != '\0' || file.empty())
    {
        answer = "give ID LINE COLUMN FILE";
        return 1;
    }
    UxRecordingSourceDriver& driver = HostSourceDriver();
    // An existing mark is left where it is, so repeating the command cannot move it.
    if (!driver.MarkOf(static_cast<int32_t>(breakpoint)).empty())
    {
        answer = "kept";
        return 0;
    }
    driver.SetMark(static_cast<int32_t>(breakpoint), file, line, column);
    answer = "placed";
    return 0;
}

int32_t EditCommand(const std::string& argument, std::string& answer)
{
    std::istringstream words(argument);
    std::string operation;
    uint32_t line = 0;
    uint32_t count = 0;
    words >> operation;
    const std::string file = ReadNumbers(words, {&line, &count}) ? RestOf(words) : std::string();
    if ((operation != "insert" && operation != "delete") || line == 0 || file.empty())
    {
        answer = "give insert|delete LINE COUNT FILE, LINE from 1";
        return 1;
    }
    UxRecordingSourceDriver& driver = HostSourceDriver();
    if (operation == "insert")
        driver.InsertLines(file, line, count);
    else
        driver.DeleteLines(file, line, count);
    answer = std::to_string(driver.MarksIn(file));
    return 0;
}

} // namespace

void UxOfferHostSourceDriver()
{
    // The first call makes and registers the driver before the commands that use it; later calls
    // do nothing.
    static const bool offered = []
    {
        HostSourceDriver();
        UxRegisterHostTextCommand("source.mark", &MarkCommand);
        UxRegisterHostTextCommand("source.edit", &EditCommand);
        return true;
    }();
    (void)offered;
}
