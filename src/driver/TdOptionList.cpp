/*
 * Splits the host's argument vector into groups, each one option word followed by its value words.
 * The constructor refuses an option given twice, except for the repeatable ones. Has, Value and
 * RequiredValue then scan the groups in command-line order by their first word. Errors go through
 * ThrowError with a text from the language module.
 */
#include "driver/TdOptionList.h"

#include "driver/TdDriverTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

namespace
{

// Options the host may repeat on purpose.
constexpr const char* kRepeatableOptions[] = {"--reset_style", "--arvo_emu_param"};

// Exact comparison only, so a word such as "--reset_style2" is not repeatable.
bool IsRepeatable(const std::string& option)
{
    for (const char* name : kRepeatableOptions)
        if (option == name)
            return true;
    return false;
}

} // namespace

// Parse must run first, since CheckDuplicates only reads the groups it built.
TdOptionList::TdOptionList(int argc, const char* const* argv, int firstIndex)
{
    Parse(argc, argv, firstIndex);
    CheckDuplicates();
}

// count_ rises with every group, so it equals the size of the list.
void TdOptionList::Append(const TdOptionGroup& group)
{
    groups_.push_back(group);
    ++count_;
}

// An empty vector, or a first index at or past argc, leaves the list empty without error.
// Otherwise the first word must be an option. A null entry is read as an empty word, which is
// never an option.
void TdOptionList::Parse(int argc, const char* const* argv, int firstIndex)
{
    if (argc <= 0 || firstIndex >= argc)
        return;
    auto wordAt = [argv](int index) { return TdOptionStr(argv[index] ? argv[index] : ""); };
    if (!wordAt(firstIndex).IsOption())
        ThrowError(LoadStr(TdText::CommandLineNoOption));

    TdOptionGroup group;
    for (int index = firstIndex; index < argc; ++index)
    {
        TdOptionStr word = wordAt(index);
        if (word.IsOption())
        {
            if (index != firstIndex)
            {
                Append(group);
                group = TdOptionGroup();
            }
            // Only the first "=" splits the word. "--x=a=b" gives "--x" and "a=b", and "--x="
            // gives "--x" with an empty value. The part after "=" is pushed as a value even if it
            // begins with "-".
            const size_t equals = word.find('=');
            if (equals != std::string::npos)
            {
                group.push_back(TdOptionStr(word.substr(0, equals)));
                word = TdOptionStr(word.substr(equals + 1));
            }
        }
        group.push_back(word);
    }
    Append(group);
}

// Compares every pair of groups by first word. Since "=" is split off, "--a 1" and "--a=2" clash.
void TdOptionList::CheckDuplicates() const
{
    for (auto earlier = groups_.begin(); earlier != groups_.end(); ++earlier)
    {
        if (earlier->empty() || IsRepeatable(earlier->front()))
            continue;
        for (auto later = std::next(earlier); later != groups_.end(); ++later)
            if (!later->empty() && later->front() == earlier->front())
                // The option word goes into the message as text, never as a format: a "%" in
                // it is shown as itself.
                ThrowError(LoadStr(TdText::OptionPrefix) + earlier->front() + " " +
                           LoadStr(TdText::OptionGivenTwice));
    }
}

bool TdOptionList::Has(const std::string& name) const
{
    for (const TdOptionGroup& group : groups_)
        if (!group.empty() && group.front() == name)
            return true;
    return false;
}

// The first group that has a value wins. With "--reset_style 1 --reset_style 2", the answer is
// "1". A group with only the option word is skipped.
std::string TdOptionList::Value(const std::string& name) const
{
    for (const TdOptionGroup& group : groups_)
        if (group.size() >= 2 && group.front() == name)
            return group[1];
    return {};
}

// An option given without a value, or as "--x=", fails the same way as a missing option.
std::string TdOptionList::RequiredValue(const std::string& name, const std::string& context) const
{
    std::string value = Value(name);
    if (value.empty())
        ThrowError(LoadStr(TdText::OptionPrefix) + name + "  " + context + LoadStr(TdText::OptionNeedsValue));
    return value;
}
