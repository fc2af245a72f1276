// Turns the language texts (files of "<decimal id><TAB><text>" lines) into the C source of a
// data-only language module: one exported table of {id, text}, sorted by id.
//
// Usage: zel_textgen <output.c> <texts.txt>...
// Fails (and so fails the build) on a malformed line or an id given twice, naming both places.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace
{

// Must match the reader's layout: the reader refuses a table of another version.
constexpr uint32_t kTableVersion = 1;

struct Text
{
    std::string value;
    std::string origin; // "file:line", for the duplicate report
};

struct Escape
{
    char letter;
    char value;
};

constexpr Escape kEscapes[] = {{'n', '\n'}, {'t', '\t'}, {'\\', '\\'}};

bool Unescape(const std::string& raw, std::string& text, std::string& problem)
{
    text.clear();
    for (size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] != '\\')
        {
            text.push_back(raw[i]);
            continue;
        }
        if (i + 1 == raw.size())
        {
            problem = "a backslash ends the text";
            return false;
        }
        const char letter = raw[++i];
        bool known = false;
        for (const auto& escape : kEscapes)
        {
            if (escape.letter == letter)
            {
                text.push_back(escape.value);
                known = true;
            }
        }
        if (!known)
        {
            problem = std::string("unknown escape \\") + letter;
            return false;
        }
    }
    return true;
}

bool ParseId(const std::string& digits, uint32_t& id)
{
    if (digits.empty() || digits.size() > 10)
        return false;
    for (const char ch : digits)
        if (ch < '0' || ch > '9')
            return false;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, 10);
    if (value > UINT32_MAX)
        return false;
    id = static_cast<uint32_t>(value);
    return true;
}

bool ReadTexts(const std::string& path, std::map<uint32_t, Text>& texts)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::cerr << path << ": cannot be read\n";
        return false;
    }
    bool ok = true;
    std::string line;
    for (size_t lineNumber = 1; std::getline(in, line); ++lineNumber)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::string origin = path + ":" + std::to_string(lineNumber);
        const size_t tab = line.find('\t');
        uint32_t id = 0;
        if (tab == std::string::npos || !ParseId(line.substr(0, tab), id))
        {
            std::cerr << origin << ": expected <decimal id><TAB><text>\n";
            ok = false;
            continue;
        }
        std::string text;
        std::string problem;
        if (!Unescape(line.substr(tab + 1), text, problem))
        {
            std::cerr << origin << ": " << problem << '\n';
            ok = false;
            continue;
        }
        const auto [existing, inserted] = texts.emplace(id, Text{text, origin});
        if (!inserted)
        {
            std::cerr << origin << ": id " << id << " is already given at " << existing->second.origin
                      << '\n';
            ok = false;
        }
    }
    return ok;
}

// Every byte outside printable ASCII as a three-digit octal escape, so no following character
// can extend an escape and the output is plain ASCII whatever the texts hold.
std::string CLiteral(const std::string& text)
{
    std::string literal = "\"";
    for (const char ch : text)
    {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '"' || byte == '\\' || byte == '?' || byte < 0x20 || byte > 0x7E)
        {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            literal += escaped;
        }
        else
            literal.push_back(ch);
    }
    return literal + "\"";
}

std::string CSource(const std::map<uint32_t, Text>& texts)
{
    std::ostringstream out;
    out << "/* Generated from the language texts; do not edit. */\n"
        << "#include <stdint.h>\n\n"
        << "struct ZelTextEntry { uint32_t id; const char* text; };\n"
        << "struct ZelTextTable { uint32_t version; uint32_t count; const struct ZelTextEntry* entries; "
           "};\n\n";
    if (!texts.empty())
    {
        out << "static const struct ZelTextEntry entries[] = {\n";
        for (const auto& [id, text] : texts)
            out << "    {" << id << "u, " << CLiteral(text.value) << "},\n";
        out << "};\n\n";
    }
    out << "__attribute__((visibility(\"default\"))) const struct ZelTextTable ZelLanguageTexts = {"
        << kTableVersion << "u, " << texts.size() << "u, " << (texts.empty() ? "0" : "entries") << "};\n";
    return out.str();
}

bool WriteWhole(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
        {
            std::cerr << temporary << ": cannot be written\n";
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::cerr << path << ": cannot be replaced (errno " << errno << ")\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zel_textgen <output.c> <texts.txt>...\n";
        return 2;
    }
    std::map<uint32_t, Text> texts;
    bool ok = true;
    for (int i = 2; i < argc; ++i)
        ok = ReadTexts(argv[i], texts) && ok;
    if (!ok)
        return 1;
    return WriteWhole(argv[1], CSource(texts)) ? 0 : 1;
}
