/*
 * String helpers for splitting, tokenizing with quotes, replacing, trimming, joining, case mapping
 * and prefix tests. Many narrow overloads widen their text through the ANSI conversion, do the
 * work on wide text and narrow the result again, so they behave like the wide versions. NextToken
 * is the tokenizer shared by Split and SplitSkipEmpty, while SplitCommandLine runs its own state
 * machine.
 */
#include "runtime/GeString.h"

#include "runtime/GeUnicode.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>

namespace GeString
{

namespace
{

constexpr char kQuote = '"';
constexpr char kBackslash = '\\';

std::wstring Wide(const std::string& text)
{
    return GeUnicode::AnsiToWide(text);
}

std::string Narrow(const std::wstring& text)
{
    return GeUnicode::WideToAnsi(text);
}

bool IsSeparator(char ch, const std::string& separators)
{
    return separators.find(ch) != std::string::npos;
}

} // namespace

bool SplitAtFirst(const std::string& text, const std::string& separators, std::string* head,
                  std::string* tail)
{
    // Only the first separator splits: "a=b=c" with "=" gives head "a" and tail "b=c". Without a
    // separator, head is the whole text and tail is empty.
    const size_t pos = text.find_first_of(separators);
    const bool found = pos != std::string::npos;
    if (head != nullptr)
        *head = found ? text.substr(0, pos) : text;
    if (tail != nullptr)
        *tail = (!found || pos + 1 >= text.size()) ? std::string() : text.substr(pos + 1);
    return found;
}

bool SplitAtLast(const std::wstring& text, const std::wstring& separators, std::wstring* head,
                 std::wstring* tail)
{
    if (head != nullptr)
        head->clear();
    if (tail != nullptr)
        tail->clear();
    const size_t pos = text.find_last_of(separators);
    if (pos == std::wstring::npos)
    {
        // Without a separator the whole text becomes the tail, unlike SplitAtFirst, which puts it
        // in the head.
        if (tail != nullptr)
            *tail = text;
        return false;
    }
    // A separator at either end leaves that side empty: "dir/" gives head "dir" and an empty tail.
    if (head != nullptr && pos > 0)
        *head = text.substr(0, pos);
    if (tail != nullptr && pos + 1 < text.size())
        *tail = text.substr(pos + 1);
    return true;
}

bool SplitAtLast(const std::string& text, const std::string& separators, std::string* head, std::string* tail)
{
    std::wstring wideHead;
    std::wstring wideTail;
    // The split runs on wide characters, so positions count characters rather than bytes.
    const bool found = SplitAtLast(Wide(text), Wide(separators), &wideHead, &wideTail);
    if (head != nullptr)
        *head = Narrow(wideHead);
    if (tail != nullptr)
        *tail = Narrow(wideTail);
    return found;
}

size_t CountSeparators(const std::wstring& text, const std::wstring& separators, bool countEnds)
{
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Example: ",a," with "," and countEnds false counts 0, because the first and last
        // characters are skipped.
        if (!countEnds && (i == 0 || i + 1 == text.size()))
            continue;
        if (separators.find(text[i]) != std::wstring::npos)
            ++count;
    }
    return count;
}

size_t CountSeparators(const std::string& text, const std::string& separators, bool countEnds)
{
    return CountSeparators(Wide(text), Wide(separators), countEnds);
}

size_t ReplaceAll(const std::wstring& needle, const std::wstring& replacement, std::wstring& subject)
{
    if (needle.empty())
        return 0;
    size_t count = 0;
    size_t pos = 0;
    while (pos < subject.size())
    {
        pos = subject.find(needle, pos);
        if (pos == std::wstring::npos)
            break;
        subject.replace(pos, needle.size(), replacement);
        // Inserted text is never searched again.
        pos += replacement.size();
        ++count;
    }
    return count;
}

size_t ReplaceAll(const std::string& needle, const std::string& replacement, std::string& subject)
{
    std::wstring wideSubject = Wide(subject);
    const size_t count = ReplaceAll(Wide(needle), Wide(replacement), wideSubject);
    subject = Narrow(wideSubject);
    return count;
}

size_t CollapseRepeats(const std::string& needle, std::string& subject)
{
    if (needle.empty())
        return 0;
    // Each pass removes one copy where the needle appears twice in a row, then searches again at
    // the same place. "a///b" with "/" becomes "a/b" with a count of 2.
    const std::string pattern = needle + needle;
    size_t count = 0;
    size_t pos = 0;
    while (pos < subject.size())
    {
        pos = subject.find(pattern, pos);
        if (pos == std::string::npos)
            break;
        subject.erase(pos, needle.size());
        ++count;
    }
    return count;
}

int Trim(std::wstring& text)
{
    static const std::wstring kBlanks = L" \t";
    if (text.empty())
        return 0;
    int removed = 0;
    const size_t first = text.find_first_not_of(kBlanks);
    // first is 0 when nothing leads. npos means the text is all blanks, so the whole text is
    // erased.
    if (first != 0)
    {
        text.erase(0, first == std::wstring::npos ? text.size() : first);
        removed |= 1;
    }
    if (!text.empty())
    {
        const size_t last = text.find_last_not_of(kBlanks);
        if (last + 1 < text.size())
        {
            text.erase(last + 1);
            removed |= 2;
        }
    }
    // 1 marks blanks removed at the start and 2 marks blanks removed at the end. "  x " gives 3,
    // and an all-blank text gives 1.
    return removed;
}

int Trim(std::string& text)
{
    std::wstring wide = Wide(text);
    const int removed = Trim(wide);
    text = Narrow(wide);
    return removed;
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // compare clips the length to the text, so a prefix longer than the text never matches.
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWith(const char* text, const std::string& prefix)
{
    if (text == nullptr)
        return prefix.empty();
    if (std::strlen(text) < prefix.size())
        return false;
    return std::memcmp(text, prefix.data(), prefix.size()) == 0;
}

bool EndsWith(const char* text, const std::string& suffix)
{
    if (text == nullptr)
        return suffix.empty();
    const size_t length = std::strlen(text);
    if (suffix.size() > length)
        return false;
    return std::memcmp(text + length - suffix.size(), suffix.data(), suffix.size()) == 0;
}

std::wstring Left(const std::wstring& text, size_t count)
{
    return text.substr(0, count);
}

std::string Left(const std::string& text, size_t count)
{
    // Counts are in wide characters after the ANSI conversion, not in bytes.
    return Narrow(Left(Wide(text), count));
}

std::wstring Right(const std::wstring& text, size_t count)
{
    return count <= text.size() ? text.substr(text.size() - count) : text;
}

std::string Right(const std::string& text, size_t count)
{
    return Narrow(Right(Wide(text), count));
}

// Appends to token, without clearing it first, from start up to the next separator. Answers that
// separator's index, the text's length at the end, or length + 1 when a quote was left open. With
// quoting, separators inside quotes are ordinary characters, a doubled quote or a backslash-quote
// gives one quote, and the quotes themselves are dropped.
size_t NextToken(size_t start, const std::string& text, const std::string& separators, bool quoting,
                 std::string& token)
{
    const size_t length = text.size();
    size_t pos = start;
    bool quoted = false;
    while (pos < length)
    {
        const char ch = text[pos];
        if (!quoted)
        {
            if (IsSeparator(ch, separators))
                return pos;
            // Example with quoting: a"b c"d with a space separator gives the single token ab cd.
            if (quoting && ch == kQuote)
                quoted = true;
            else
                token.push_back(ch);
            ++pos;
            continue;
        }
        if (ch == kQuote)
        {
            if (pos + 1 < length && text[pos + 1] == kQuote)
            {
                token.push_back(kQuote);
                pos += 2;
            }
            else
            {
                quoted = false;
                ++pos;
            }
        }
        else if (ch == kBackslash && pos + 1 < length && text[pos + 1] == kQuote)
        {
            token.push_back(kQuote);
            pos += 2;
        }
        else if (ch == kBackslash && pos + 1 == length)
        {
            // A backslash at the very end is dropped and ends the scan.
            ++pos;
        }
        else
        {
            token.push_back(ch);
            ++pos;
        }
    }
    // length + 1 lets callers see an unclosed quote and also ends Split's loop.
    return quoted ? length + 1 : length;
}

size_t Split(const std::string& text, const std::string& separators, std::vector<std::string>& out,
             bool quoting)
{
    std::string token;
    // The first token is pushed even for empty text. So "" gives one empty element, and "a,,b"
    // with "," gives a, an empty element, then b.
    size_t end = NextToken(0, text, separators, quoting, token);
    out.push_back(token);
    while (end < text.size())
    {
        token.clear();
        end = NextToken(end + 1, text, separators, quoting, token);
        out.push_back(token);
    }
    // The count includes any elements out already held, since out is appended to and never
    // cleared.
    return out.size();
}

size_t SplitSkipEmpty(const std::string& text, const std::string& separators, std::vector<std::string>& out,
                      bool quoting)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        // Runs of separators are skipped before each token, so ",a,,b," gives just a and b.
        pos = text.find_first_not_of(separators, pos);
        if (pos == std::string::npos)
            break;
        std::string token;
        pos = NextToken(pos, text, separators, quoting, token);
        out.push_back(token);
    }
    return out.size();
}

// Breaks a command line into arguments at spaces, with quotes grouping text. Inside quotes a
// backslash escapes a quote or another backslash; before any other character the backslash is
// kept.
size_t SplitCommandLine(const std::string& text, std::vector<std::string>& out)
{
    enum class State
    {
        Plain,
        Quoted,
        QuotedEscape,
        Embedded,
        EmbeddedEscape,
    };
    State state = State::Plain;
    std::string token;
    bool pending = false;
    for (const char ch : text)
    {
        switch (state)
        {
        case State::Plain:
            if (ch == kQuote)
            {
                // A quote right after other text of the same argument starts an embedded section
                // whose quotes stay in the token: a"b c" gives a"b c".
                if (pending)
                {
                    token.push_back(kQuote);
                    state = State::Embedded;
                }
                else
                {
                    // pending marks an argument as started, so a lone pair of quotes still yields
                    // an empty argument.
                    pending = true;
                    state = State::Quoted;
                }
            }
            else if (ch == ' ')
            {
                if (pending)
                {
                    out.push_back(token);
                    token.clear();
                    pending = false;
                }
            }
            else
            {
                token.push_back(ch);
                pending = true;
            }
            break;
        case State::Quoted:
        case State::Embedded:
        {
            const bool embedded = state == State::Embedded;
            if (ch == kQuote)
            {
                if (embedded)
                    token.push_back(kQuote);
                state = State::Plain;
            }
            else if (ch == kBackslash)
            {
                state = embedded ? State::EmbeddedEscape : State::QuotedEscape;
            }
            else
            {
                token.push_back(ch);
            }
            break;
        }
        case State::QuotedEscape:
        case State::EmbeddedEscape:
        {
            const State back = state == State::QuotedEscape ? State::Quoted : State::Embedded;
            // Example inside quotes: backslash-quote gives a quote, two backslashes give one, and
            // backslash-n stays as a backslash and n.
            if (ch != kQuote && ch != kBackslash)
                token.push_back(kBackslash);
            token.push_back(ch);
            state = back;
            break;
        }
        }
    }
    // A line that ends just after a backslash inside quotes keeps that backslash and still emits
    // the argument.
    if (state == State::QuotedEscape || state == State::EmbeddedEscape)
    {
        token.push_back(kBackslash);
        out.push_back(token);
    }
    else if (pending)
    {
        out.push_back(token);
    }
    return out.size();
}

void Join(const std::vector<std::string>& elements, const std::string& separators, std::string& out,
          size_t first, int count)
{
    // count -1 means every element from first on. A count of 0 or below -1 adds nothing, and so
    // does a first past the end.
    if (first >= elements.size() || count == 0 || count < -1)
        return;
    const size_t available = elements.size() - first;
    const size_t chosen = count == -1 ? available : std::min(available, static_cast<size_t>(count));
    size_t separatorIndex = 0;
    for (size_t i = 0; i < chosen; ++i)
    {
        out += elements[first + i];
        if (i + 1 < chosen && !separators.empty())
        {
            // Separators are used in turn, one per gap, and the result is appended to out: a, b,
            // c, d with ",;" give a,b;c,d.
            out.push_back(separators[separatorIndex]);
            separatorIndex = (separatorIndex + 1) % separators.size();
        }
    }
}

std::string QuoteIfBlank(const std::string& text)
{
    if (text.empty() || text.front() == kQuote || text.find(' ') == std::string::npos)
        return text;
    std::string copy = text;
    // A final backslash would escape the closing quote.
    if (copy.back() == kBackslash)
        copy.push_back(kBackslash);
    // Inner quotes become a backslash and a quote, the form SplitCommandLine reads inside quotes
    // as a single quote.
    ReplaceAll(std::string(1, kQuote), std::string("\\\""), copy);
    return kQuote + copy + kQuote;
}

std::string ToUpper(const std::string& text)
{
    std::string out = text;
    // std::toupper follows the current C locale one byte at a time, so multibyte characters are
    // not mapped as wholes.
    for (char& ch : out)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

std::string ToLower(const std::string& text)
{
    std::string out = text;
    for (char& ch : out)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::wstring ToUpper(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& ch : out)
        ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    return out;
}

std::wstring ToLower(const std::wstring& text)
{
    std::wstring out = text;
    for (wchar_t& ch : out)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    return out;
}

int CompareNoCase(const std::string& first, const std::string& second)
{
    // Both sides are lowered whole before comparing, so the sign follows lower-case order.
    // LessNoCase compares upper-cased bytes instead, and the two disagree for characters between
    // the letter ranges: "_" sorts before "a" here but after it there.
    return ToLower(first).compare(ToLower(second));
}

int CompareNoCase(const std::wstring& first, const std::wstring& second)
{
    return ToLower(first).compare(ToLower(second));
}

bool LessNoCase(const std::string& first, const std::string& second)
{
    const size_t common = std::min(first.size(), second.size());
    for (size_t i = 0; i < common; ++i)
    {
        const int a = std::toupper(static_cast<unsigned char>(first[i]));
        const int b = std::toupper(static_cast<unsigned char>(second[i]));
        if (a != b)
            return a < b;
    }
    // When one text is a prefix of the other, ignoring case, the shorter one is less.
    return first.size() < second.size();
}

} // namespace GeString
