/*
 * Keeps a fixed table of the J-Link driver's command-line options, each with its argument form and
 * a help message number, and returns it as a read-only span.
 */
#include "jlink/TdJLinkOptionHelp.h"

namespace
{

constexpr TdOptionHelpRow kJLinkOptions[] = {
    {"--jlink_exec_command", "COMMAND", 34350},
    {"--jlink_reset_pulls_trst", "[1|0]", 34351},
    {"--jlink_no_jlinkflashloader", "", 34352},
    {"--jlink_reset_strategy", "STRATEGY,DELAY", 34353},
    {"--jlink_initial_speed", "KHZ", 34354},
    {"--jlink_device_select", "POSITION", 34355},
    {"--jlink_ir_length", "BITS", 34356},
    {"--jlink_power_sampling_source", "jlink-simple|jlink|energy", 34357},
    {"--jlink_trace_source", "etm|etb|none", 34358},
    {"--jlink_script_file", "FILE", 34359},
    {"--jlink_device_name", "NAME", 34360},
    {"--jlink_no_dcc", "", 34361},
    {"--jlink_dcc_timeout", "MILLISECONDS", 34362},
    {"--jlink_silent_CPU_status_check", "", 34363},
    {"--jlink_no_sleep", "", 34364},
};

} // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const TdOptionHelpRow> TdJLinkOptionHelp()
{
    return kJLinkOptions;
}
