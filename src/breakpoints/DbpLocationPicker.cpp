#include "breakpoints/DbpLocationPicker.h"

#include <mutex>

namespace Dbp
{

namespace
{
std::mutex pickerMutex;
LocationPickerUser installedPicker;
} // namespace

void SetLocationPicker(LocationPickerUser picker)
{
    std::lock_guard<std::mutex> lock(pickerMutex);
    installedPicker = std::move(picker);
}

bool PickLocation(std::string& text, uint32_t options)
{
    LocationPickerUser picker;
    {
        std::lock_guard<std::mutex> lock(pickerMutex);
        picker = installedPicker;
    }
    if (!picker)
        return false;
    std::string chosen = text;
    if (!picker(chosen, options))
        return false;
    text = chosen;
    return true;
}

} // namespace Dbp
