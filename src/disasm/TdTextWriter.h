#pragma once
// Appends formatted pieces to a line of instruction text.
#include <cstdarg>
#include <cstdio>
#include <string>

class TdTextWriter
{
public:
    explicit TdTextWriter(std::string& text) : text_(text) {}

    TdTextWriter& Put(const char* piece)
    {
        text_ += piece;
        return *this;
    }
    TdTextWriter& Put(const std::string& piece)
    {
        text_ += piece;
        return *this;
    }
    __attribute__((format(printf, 2, 3))) TdTextWriter& Printf(const char* format, ...)
    {
        char buffer[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text_ += buffer;
        return *this;
    }
    // Pads the current line with blanks up to `column` (nothing when it is already there).
    TdTextWriter& PadTo(size_t column)
    {
        const size_t lineStart = text_.rfind('\n');
        const size_t lineLength =
            lineStart == std::string::npos ? text_.size() : text_.size() - lineStart - 1;
        if (lineLength < column)
            text_.append(column - lineLength, ' ');
        return *this;
    }
    std::string& Text() { return text_; }

private:
    std::string& text_;
};

// Column where the operands start.
constexpr size_t kOperandColumn = 13;
// Column where the comment starts.
constexpr size_t kCommentColumn = 37;
