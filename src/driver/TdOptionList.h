#pragma once
// The driver's command line as groups of words, one group per option, in command-line order.
// Every reader of options builds its own list from the host's argument vector.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

// One word of the command line.
class TdOptionStr : public std::string
{
public:
    using std::string::string;
    TdOptionStr(const std::string& text) : std::string(text) {}
    virtual ~TdOptionStr() = default;
    TdOptionStr(const TdOptionStr&) = default;
    TdOptionStr& operator=(const TdOptionStr&) = default;

    // A word that begins with "-" (an empty word is not an option).
    virtual bool IsOption() const { return !empty() && front() == '-'; }
};

// An option word followed by its value words.
class TdOptionGroup : public std::vector<TdOptionStr>
{
public:
    virtual ~TdOptionGroup() = default;
    virtual bool IsOption() const { return !empty() && front().IsOption(); }
};

class TdOptionList
{
public:
    // Splits the words from `firstIndex` on into groups and refuses an option given twice.
    // Errors are shown and raised as the driver's error exception with level 1.
    TdOptionList(int argc, const char* const* argv, int firstIndex = 0);

    bool Has(const std::string& name) const;
    // The first value of the first group of the option that has one; empty otherwise.
    std::string Value(const std::string& name) const;
    // Value(name); an empty value is an error naming the option and the context.
    std::string RequiredValue(const std::string& name, const std::string& context) const;

    const std::list<TdOptionGroup>& Groups() const { return groups_; }
    size_t Count() const { return count_; }

private:
    void Parse(int argc, const char* const* argv, int firstIndex);
    void CheckDuplicates() const;
    void Append(const TdOptionGroup& group);

    std::list<TdOptionGroup> groups_;
    size_t count_ = 0;
};
