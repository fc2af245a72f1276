/*
 * Describes the command-line options for a host. A fixed table holds the driver's own rows.
 * TdOptionHelpText turns any rows into indented text with each description loaded from the
 * language module. TdPublishOptionHelp hands the host a callable that builds the driver's text,
 * then the probe heading, then the probe's rows. That callable keeps the heading pointer and the
 * span, not copies of their contents, so both must outlive it.
 */
#include "driver/TdOptionHelp.h"

#include "norfra/UxHostTexts.h"
#include "runtime/ResString.h"

#include <sstream>

namespace
{

// Text ids run from 34200 up in table order. An empty values string marks an option that takes no
// value.
constexpr TdOptionHelpRow kDriverOptions[] = {
    {"--cpu", "CORE", 34200},
    {"--fpu", "UNIT", 34201},
    {"--device", "NAME", 34202},
    {"--endian", "little|big", 34203},
    {"--semihosting", "[none|zel_breakpoint]", 34204},
    {"--proc_debug_semihosting", "", 34205},
    {"--proc_device_desc_file", "FILE", 34206},
    {"--proc_stack_KIND", "START,END", 34207},
    {"--proc_generic_plugin_cmdline", "TEXT", 34208},
    {"--proc_disable_exception_remapper", "", 34209},
    {"--proc_disable_bitband", "", 34210},
    {"--drv_reset_to_pgm_start", "", 34211},
    {"--drv_vector_table_base", "EXPRESSION", 34212},
    {"--drv_suppress_download", "", 34213},
    {"--drv_verify_download", "[all|boundaries]", 34214},
    {"--drv_disable_device_macros", "", 34215},
    {"--drv_communication", "USBn|USB:#SERIAL|TCPIP:ADDRESS", 34216},
    {"--drv_communication_log", "FILE", 34217},
    {"--drv_interface", "JTAG|SWD|cJTAG|auto", 34218},
    {"--drv_interface_speed", "KHZ|auto|adaptive", 34219},
    {"--drv_swo_clock_setup", "CPU,AUTO,WANTED", 34220},
    {"--drv_catch_exceptions", "MASK", 34221},
    {"--drv_default_breakpoint", "0|1|2", 34222},
    {"--drv_restore_breakpoints", "LOCATION", 34223},
    {"--drv_mtb_regbase", "ADDRESS", 34224},
    {"--drv_mtb_dwtregbase", "ADDRESS", 34225},
    {"--drv_mtb_minramaddr", "ADDRESS", 34226},
    {"--drv_mtb_maxramaddr", "ADDRESS", 34227},
};

} // namespace

std::span<const TdOptionHelpRow> TdDriverOptionHelp()
{
    return kDriverOptions;
}

// Each row gives two lines. For example, {"--device", "NAME", 34202} becomes "  --device NAME",
// then six spaces and the loaded text 34202. Values is dereferenced, so it must be non-null.
std::string TdOptionHelpText(std::span<const TdOptionHelpRow> rows)
{
    std::ostringstream text;
    for (const TdOptionHelpRow& row : rows)
    {
        text << "  " << row.option;
        if (*row.values != '\0')
            text << " " << row.values;
        text << "\n      " << LoadStr(row.text) << "\n";
    }
    return text.str();
}

void TdPublishOptionHelp(const char* probeHeading, std::span<const TdOptionHelpRow> probeRows)
{
    UxPublishHostText(kTdOptionHelpName,
                      [probeHeading, probeRows] {
                          return TdOptionHelpText(TdDriverOptionHelp()) + probeHeading + "\n" +
                                 TdOptionHelpText(probeRows);
                      });
}
