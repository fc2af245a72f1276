#pragma once
// The host's persistent streams: an ordered run of items (text, bool, 32-bit signed and
// unsigned) written by one side and read back, in the same order, by the other. The text form
// is the host's own; every item carries its kind and length, so a reader that meets an item of
// another kind, a cut-off item or stray characters fails instead of taking a wrong value.
#include <cstdint>
#include <string>

class UxPerOStream
{
public:
    void Write(const std::string& text);
    void Write(const char* text) { Write(std::string(text ? text : "")); }
    void Write(bool value);
    void Write(int32_t value);
    void Write(uint32_t value);
    // Always false here: the in-memory stream cannot fail; kept for the callers' checks.
    bool Failed() const { return false; }
    // Everything written so far.
    const std::string& Text() const { return text_; }

private:
    void Put(char kind, const std::string& payload);
    std::string text_;
};

class UxPerIStream
{
public:
    explicit UxPerIStream(std::string text) : text_(std::move(text)) {}
    // False, with the target unchanged, when the next item is not one of that kind; the stream
    // then stays failed and every later read fails too.
    bool Read(std::string& text);
    bool Read(bool& value);
    bool Read(int32_t& value);
    bool Read(uint32_t& value);
    bool Failed() const { return failed_; }
    // True when every item has been read.
    bool AtEnd() const { return !failed_ && position_ == text_.size(); }

private:
    bool Take(char kind, std::string& payload);
    std::string text_;
    size_t position_ = 0;
    bool failed_ = false;
};
