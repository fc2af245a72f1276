#include "stlink/TdSTLinkOptionHelp.h"

namespace
{

constexpr TdOptionHelpRow kSTLinkOptions[] = {
    {"--drv_debug_ap", "NUMBER", 34228},
    {"--stlink_reset_strategy", "STRATEGY,DELAY", 34300},
    {"--stlink_silent_CPU_status_check", "", 34301},
};

} // namespace

std::span<const TdOptionHelpRow> TdSTLinkOptionHelp()
{
    return kSTLinkOptions;
}
