#pragma once
// The value texts of the keys the device description reader interprets.
#include "devicedesc/DdfRecords.h"

#include <string>
#include <vector>

// Words of a value, separated by blanks, tabs and other white space.
std::vector<std::string> SplitDdfWords(const std::string& text);

// "name label start end access [attribute=value ...]"; false when the value is malformed.
bool ParseDdfMemoryValue(const std::string& value, DdfMemoryRange& range);

// "zone start length" (start hexadecimal, length decimal); false when malformed, which
// includes a value without length: an entry whose size is unknown cannot be kept away from.
bool ParseDdfProtectValue(const std::string& value, DdfProtectRange& range);

// Whether reset lines carry a name, as decided by the first reset line read: they do unless
// its first word begins with '0' or 'x'.
bool DdfResetLinesHaveNames(const std::string& firstValue);

// "[name] address size value" (address and value hexadecimal, size decimal). Missing or
// unreadable numbers read as 0; nothing is rejected.
DdfResetRecord ParseDdfResetValue(const std::string& value, bool withName);
