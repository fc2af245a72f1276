#pragma once
// The ST-LINK communication log: lines into the file named by "--drv_communication_log".
#include "stlink/Log.h"
#include "stlink/Output2FILE.h"

class FILELog : public Log<Output2FILE>
{
};

// True when the probe driver's lines (level DEBUG2) are to be written: the level allows them
// and the file is open.
inline bool CommLogActive()
{
    return FILELog::ReportingLevel() >= logDEBUG2 && Output2FILE::IsOpen();
}

// Opens the log at `path` (an empty path opens nothing) and sets the level the driver writes at.
inline bool CommLogOpen(const std::string& path)
{
    if (path.empty() || !Output2FILE::Open(path))
        return false;
    FILELog::ReportingLevel() = FILELog::ParseLevel("DEBUG2");
    return true;
}

inline void CommLogClose()
{
    Output2FILE::Close();
}

// One line of the probe driver's traffic, written at DEBUG2 when the log is open.
inline void CommLogLine(const std::string& text)
{
    if (CommLogActive())
        FILELog().BeginLine(logDEBUG2) << text;
}
