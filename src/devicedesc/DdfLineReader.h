#pragma once
// Reads a device description file line by line.
#include <cstdint>
#include <fstream>
#include <string>

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool IsValidUtf8(const std::string& text);

class DdfLineReader
{
public:
    enum class Result
    {
        Line,        // `line` holds the next line
        InvalidUtf8, // in UTF-8 mode the next line was not UTF-8; it is dropped, reading may go on
        End,         // end of file or read error
    };

    DdfLineReader(const std::string& fileName, bool utf8);

    bool IsOpen() const { return stream_.is_open(); }
    // Lines empty as read are skipped; a trailing carriage return is removed afterwards, so a
    // line holding only one comes back empty.
    Result ReadLine(std::string& line);
    // Number of the line last returned, counting every line of the file from 1.
    uint32_t LineNumber() const { return lineNumber_; }

private:
    std::ifstream stream_;
    bool utf8_;
    uint32_t lineNumber_ = 0;
};

// Whether `name` names a regular file that can be opened for reading.
bool CanOpenDdfFile(const std::string& name);
