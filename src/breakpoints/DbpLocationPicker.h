#pragma once
// The location picker the breakpoint pages open from their browse button. The picker dialog
// belongs to the breakpoint windows, which install it; until they do, browsing picks nothing.
#include <cstdint>
#include <functional>
#include <string>

namespace Dbp
{

// Answers true with the chosen location in `text`; false leaves `text` alone.
using LocationPickerUser = std::function<bool(std::string& text, uint32_t options)>;
void SetLocationPicker(LocationPickerUser picker);
bool PickLocation(std::string& text, uint32_t options);

} // namespace Dbp
