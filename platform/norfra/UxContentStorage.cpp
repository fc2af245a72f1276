/*
 * Stores every value as text together with its kind, in a key-ordered map. The typed Save
 * overloads format numbers and flags into that text. The Restore overloads parse it back and use
 * the fallback when the text does not read as the requested type.
 */
#include "norfra/UxContentStorage.h"

#include <charconv>

namespace
{

template <typename Number> bool UxContentReadNumber(const std::string& text, Number& value)
{
    Number read{};
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), read);
    // The whole text must parse. "12x", an empty text, a value out of the type's range, or "-3"
    // for an unsigned type all fail, and in each case `value` is left untouched.
    if (failure != std::errc() || end != text.data() + text.size() || text.empty())
        return false;
    value = read;
    return true;
}

} // namespace

void UxContentStorage::Save(int kind, const std::string& key, const std::string& value)
{
    // Saving again under a key replaces both its text and its kind.
    values_[key] = {kind, value};
}

void UxContentStorage::Save(int kind, const std::string& key, uint64_t value)
{
    values_[key] = {kind, std::to_string(value)};
}

void UxContentStorage::Save(int kind, const std::string& key, bool value)
{
    values_[key] = {kind, value ? "1" : "0"};
}

void UxContentStorage::Save(int kind, const std::string& key, int value)
{
    values_[key] = {kind, std::to_string(value)};
}

void UxContentStorage::Restore(const std::string& key, std::string& value, const std::string& fallback) const
{
    const auto found = values_.find(key);
    value = found == values_.end() ? fallback : found->second.text;
}

void UxContentStorage::Restore(const std::string& key, uint64_t& value, uint64_t fallback) const
{
    const auto found = values_.find(key);
    // The fallback is written first, and the parse overwrites it only when it succeeds.
    value = fallback;
    if (found != values_.end())
        UxContentReadNumber(found->second.text, value);
}

void UxContentStorage::Restore(const std::string& key, bool& value, bool fallback) const
{
    const auto found = values_.find(key);
    value = fallback;
    // Only "0" and "1", the forms Save writes, are accepted; "true" or any other text gives the
    // fallback.
    if (found != values_.end() && (found->second.text == "0" || found->second.text == "1"))
        value = found->second.text == "1";
}

void UxContentStorage::Restore(const std::string& key, int& value, int fallback) const
{
    const auto found = values_.find(key);
    value = fallback;
    if (found != values_.end())
        UxContentReadNumber(found->second.text, value);
}

int UxContentStorage::KindOf(const std::string& key) const
{
    const auto found = values_.find(key);
    return found == values_.end() ? -1 : found->second.kind;
}
