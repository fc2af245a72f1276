/*
 * Turns macro text into a list of calls of the form `name(argument, ...);` by driving a character
 * scanner: for each statement it skips blanks and comments, reads a name, an opening parenthesis,
 * comma-separated arguments kept as raw text, a closing parenthesis and a semicolon. The scanner
 * holds the position and the current line number. Each statement records that line, and each error
 * text starts with it. Any error stops parsing at once and leaves the caller's vector as it was.
 */
#include "kernel/model/KsMacroFile.h"

#include <cctype>

namespace
{

// Holds a reference to the text, so the text must outlive the scanner, as the argument of
// KsParseMacroText does.
class Scanner
{
public:
    explicit Scanner(const std::string& text) : text_(text) {}

    // Skips blanks, line ends and comments.
    bool SkipSpace(std::string& error)
    {
        while (pos_ < text_.size())
        {
            const char c = text_[pos_];
            // Line ends are counted here, not left to isspace, so that Where() names the line of
            // the next token.
            if (c == '\n')
            {
                ++line_;
                ++pos_;
            }
            else if (std::isspace(static_cast<unsigned char>(c)))
                ++pos_;
            else if (text_.compare(pos_, 2, "//") == 0)
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            else if (text_.compare(pos_, 2, "/*") == 0)
            {
                const size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string::npos)
                {
                    error = Where() + "unterminated comment";
                    return false;
                }
                for (size_t i = pos_; i < end; ++i)
                    line_ += text_[i] == '\n' ? 1 : 0;
                pos_ = end + 2;
            }
            else
                break;
        }
        return true;
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    uint32_t Line() const { return line_; }
    std::string Where() const { return "line " + std::to_string(line_) + ": "; }

    // Takes letters, digits and underscores, a leading digit included; it answers empty when the
    // next character is none of these, which the caller reports.
    std::string Name()
    {
        const size_t start = pos_;
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_'))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // One argument's text up to the comma or closing parenthesis at its own level; string
    // literals keep their quotes.
    bool Argument(std::string& argument, std::string& error)
    {
        // The depth counts nested parentheses, so a comma or ')' inside `f(a, b)` stays part of
        // the argument. The first ')' at depth 0 ends the list and is left for the caller.
        int depth = 0;
        const size_t start = pos_;
        while (!AtEnd())
        {
            const char c = Peek();
            if (c == '"')
            {
                ++pos_;
                while (!AtEnd() && Peek() != '"')
                {
                    // A backslash skips the next character, so `\"` does not end the string.
                    if (Peek() == '\\')
                        ++pos_;
                    if (Peek() == '\n')
                        break;
                    ++pos_;
                }
                if (Peek() != '"')
                {
                    error = Where() + "unterminated string";
                    return false;
                }
                ++pos_;
                continue;
            }
            if (c == '\n' || c == ';')
                break;
            if (c == '(')
                ++depth;
            else if ((c == ')' || c == ',') && depth == 0)
                break;
            else if (c == ')')
                --depth;
            ++pos_;
        }
        // Leading blanks and comments were skipped by the caller, and trailing blanks are trimmed
        // here, so "( a , b )" gives "a" and "b". Comments after an argument's first character
        // stay in its text.
        argument = text_.substr(start, pos_ - start);
        while (!argument.empty() && std::isspace(static_cast<unsigned char>(argument.back())))
            argument.pop_back();
        // Catches "__f(1,)" and "__f(,1)".
        if (argument.empty())
        {
            error = Where() + "empty argument";
            return false;
        }
        return true;
    }

    void Advance() { ++pos_; }

private:
    const std::string& text_;
    size_t pos_ = 0;
    uint32_t line_ = 1;
};

} // namespace

bool KsParseMacroText(const std::string& text, std::vector<KsMacroStatement>& statements, std::string& error)
{
    Scanner scanner(text);
    std::vector<KsMacroStatement> parsed;
    while (true)
    {
        if (!scanner.SkipSpace(error))
            return false;
        if (scanner.AtEnd())
            break;
        KsMacroStatement statement;
        // Taken after the blanks are skipped, so it is the line on which the name starts.
        statement.line = scanner.Line();
        statement.call.name = scanner.Name();
        if (statement.call.name.empty())
        {
            error = scanner.Where() + "expected a macro function name";
            return false;
        }
        if (!scanner.SkipSpace(error))
            return false;
        if (scanner.Peek() != '(')
        {
            error = scanner.Where() + "expected '(' after " + statement.call.name;
            return false;
        }
        scanner.Advance();
        if (!scanner.SkipSpace(error))
            return false;
        // "()" gives a call with no arguments; otherwise each comma must be followed by another
        // argument.
        if (scanner.Peek() != ')')
        {
            while (true)
            {
                if (!scanner.SkipSpace(error))
                    return false;
                std::string argument;
                if (!scanner.Argument(argument, error))
                    return false;
                statement.call.arguments.push_back(argument);
                if (scanner.Peek() == ',')
                {
                    scanner.Advance();
                    continue;
                }
                break;
            }
        }
        // Whatever ended the last argument other than ')' is reported here, such as a line end or
        // a ';'.
        if (scanner.Peek() != ')')
        {
            error = scanner.Where() + "expected ')'";
            return false;
        }
        scanner.Advance();
        if (!scanner.SkipSpace(error))
            return false;
        // Only blanks and comments may sit between ')' and ';', so "__f() __g();" fails with
        // "expected ';'".
        if (scanner.Peek() != ';')
        {
            error = scanner.Where() + "expected ';'";
            return false;
        }
        scanner.Advance();
        parsed.push_back(std::move(statement));
    }
    // The caller's vector changes only here; text holding only blanks and comments gives an empty
    // list and true.
    statements = std::move(parsed);
    return true;
}
