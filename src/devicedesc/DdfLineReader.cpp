/*
 * Reads a description file line by line for the description readers, and can check each line as
 * UTF-8. The constructor opens the file only when CanOpenDdfFile accepts the name. A reader for a
 * missing, special or unopenable file therefore acts as if it were already at its end. ReadLine
 * skips lines that are empty as read, counts every physical line and strips one trailing carriage
 * return. Lines that are not UTF-8 are reported to the caller, not silently dropped.
 */
#include "devicedesc/DdfLineReader.h"

#include <filesystem>

bool IsValidUtf8(const std::string& text)
{
    size_t pos = 0;
    while (pos < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80)
        {
            ++pos;
            continue;
        }
        size_t length = 0;
        uint32_t codePoint = 0;
        uint32_t minimum = 0;
        // The lead byte fixes the sequence length: 110xxxxx starts 2 bytes, 1110xxxx 3 and
        // 11110xxx 4. A stray continuation byte (10xxxxxx) or a byte from 0xF8 up is rejected as a
        // lead.
        if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            codePoint = lead & 0x1F;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            codePoint = lead & 0x0F;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            codePoint = lead & 0x07;
            minimum = 0x10000;
        }
        else
            return false;
        if (pos + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i)
        {
            const auto next = static_cast<unsigned char>(text[pos + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms fail the minimum test. For example, C0 80 decodes to 0, which is below
        // the 2-byte minimum of 0x80.
        if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        pos += length;
    }
    return true;
}

DdfLineReader::DdfLineReader(const std::string& fileName, bool utf8) : utf8_(utf8)
{
    // Without this check, opening a device or pipe could block the session.
    if (CanOpenDdfFile(fileName))
        stream_.open(fileName, std::ios::binary);
}

DdfLineReader::Result DdfLineReader::ReadLine(std::string& line)
{
    if (!stream_.is_open())
        return Result::End;
    do
    {
        if (!std::getline(stream_, line))
            return Result::End;
        // The count goes up before the emptiness test, so skipped empty lines still advance
        // LineNumber.
        ++lineNumber_;
    } while (line.empty());
    // The loop above guarantees a non-empty line, so back() is defined here.
    if (line.back() == '\r')
        line.pop_back();
    // Narrow text is UTF-8 already, so a valid line needs no conversion.
    if (utf8_ && !IsValidUtf8(line))
        return Result::InvalidUtf8;
    return Result::Line;
}

bool CanOpenDdfFile(const std::string& name)
{
    // Only regular files: a device, pipe or directory named in a description file would
    // block the session or feed it endless input.
    std::error_code error;
    if (name.empty() || !std::filesystem::is_regular_file(name, error))
        return false;
    std::ifstream probe(name, std::ios::binary);
    return probe.is_open();
}
