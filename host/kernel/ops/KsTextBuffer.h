#pragma once
// Texts the stand-in answers into a caller's buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace KsTextBuffer
{

// A text within a buffer of `size` bytes, always ended.
inline void CopyText(const std::string& text, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return;
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

} // namespace KsTextBuffer
