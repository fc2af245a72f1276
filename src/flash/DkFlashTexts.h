#pragma once
// The flash loader's texts: ids of the language module's texts.
#include <cstdint>

namespace DkFlashText
{
// Board, device and dictionary files.
constexpr uint32_t kArgVarsNotExpanded = 21595;  // text
constexpr uint32_t kXmlNotLoaded = 21653;        // path
constexpr uint32_t kWrongRoot = 21594;           // path
constexpr uint32_t kItemMissing = 21644;         // item, path
constexpr uint32_t kXmlLoader = 21645;           // loader
constexpr uint32_t kBadValue = 21646;            // value, item, path
constexpr uint32_t kDuplicateKey = 21647;        // key, file
constexpr uint32_t kDictPathNotExpanded = 21648; // path, file
constexpr uint32_t kDictEntryIncomplete = 21649; // file
// Planning.
constexpr uint32_t kNoBlockAt = 21609;       // address
constexpr uint32_t kGapAt = 21650;           // address
constexpr uint32_t kBufferBelowPage = 21592; // buffer size, page size
// Simple-code files: the prefix, then the message of the code.
constexpr uint32_t kSimpleCodePrefix = 21613;
constexpr uint32_t kSimpleCodeGeneral = 21614;
constexpr uint32_t kSimpleCodeBadTag = 21615; // path
constexpr uint32_t kSimpleCodeBadMagic = 21616;
constexpr uint32_t kSimpleCodeChecksum = 21617;    // path
constexpr uint32_t kSimpleCodeEndOfFile = 21618;   // path
constexpr uint32_t kSimpleCodeNotOpened = 21619;   // path
constexpr uint32_t kSimpleCodeWriteFailed = 21620; // path
constexpr uint32_t kSimpleCodeUnknown = 21621;
constexpr uint32_t kOverlap = 21672; // address, end
} // namespace DkFlashText
