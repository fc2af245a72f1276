#pragma once
// Number, bit-mask and array-index texts of SVD files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An SVD number: "#" binary, "0x"/"0X" hexadecimal, else decimal. Reading stops at the first
// character that does not fit; a value beyond 32 bits reads as 0xFFFFFFFF.
uint32_t ParseSvdNumber(std::string_view text);

// The bits from `lowBit` to `highBit` that lie within 0..31; empty when highBit < lowBit.
uint32_t SvdBitMask(int64_t lowBit, int64_t highBit);

// "[msb:lsb]"; false when the text does not have that form.
bool ParseSvdBitRange(const std::string& text, uint32_t& msb, uint32_t& lsb);

// At least the number of index texts a dimIndex or dim gives, counted without building them:
// a range "first-last" may name billions.
uint64_t CountSvdIndexTexts(const std::string& dimIndex, uint32_t dim);

// The index texts of an array: from dimIndex when non-empty ("first-last" in decimal, else
// a comma list), else "0" to dim - 1.
std::vector<std::string> SvdIndexTexts(const std::string& dimIndex, uint32_t dim);

// Every "%s" in `text` replaced by `index`.
std::string ReplaceSvdPlaceholder(const std::string& text, const std::string& index);
