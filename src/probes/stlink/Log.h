#pragma once
// One line of the communication log: collected in a string stream, prefixed with a time stamp,
// the level's name and an indent, and handed whole to the output when the line object dies.
// Lines are local objects, never copied.
#include <array>
#include <ctime>
#include <sstream>
#include <string>
#include <string_view>

enum TLogLevel
{
    logERROR = 0,
    logWARNING = 1,
    logINFO = 2,
    logDEBUG = 3,
    logDEBUG1 = 4,
    logDEBUG2 = 5,
    logDEBUG3 = 6,
    logDEBUG4 = 7,
};

struct LogLevelName
{
    TLogLevel level;
    std::string_view inLine; // always 7 characters
    std::string_view parsed;
};

inline constexpr std::array<LogLevelName, 8> kLogLevelNames{{
    {logERROR, "ERROR  ", "ERROR"},
    {logWARNING, "WARNING", "WARNING"},
    {logINFO, "INFO   ", "INFO"},
    {logDEBUG, "DEBUG  ", "DEBUG"},
    {logDEBUG1, "DEBUG1 ", "DEBUG1"},
    {logDEBUG2, "DEBUG2 ", "DEBUG2"},
    {logDEBUG3, "DEBUG3 ", "DEBUG3"},
    {logDEBUG4, "DEBUG4 ", "DEBUG4"},
}};

// "mar 3/09:05:07.042": month name, day, time of day with milliseconds.
std::string FormatTimeStamp(const std::tm& local, unsigned milliseconds);
// The current local time, as FormatTimeStamp writes it.
std::string TimeStamp();

template <typename T> class Log
{
public:
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    virtual ~Log()
    {
        m_line << '\n';
        T::Output(m_line.str());
    }

    // The line's stream, already holding its prefix.
    std::ostringstream& BeginLine(TLogLevel level = logINFO)
    {
        m_line << TimeStamp() << ' ' << NameOf(level) << ": ";
        if (level > logDEBUG)
            m_line << std::string(static_cast<size_t>(level - logDEBUG), '\t');
        return m_line;
    }

    // The process-wide reporting level: DEBUG4 at load.
    static int& ReportingLevel()
    {
        static int level = logDEBUG4;
        return level;
    }

    static std::string_view NameOf(TLogLevel level)
    {
        for (const auto& row : kLogLevelNames)
            if (row.level == level)
                return row.inLine;
        return kLogLevelNames[logINFO].inLine;
    }

    // The level by its exact (case-sensitive) name; another name is reported in the log and
    // taken as INFO.
    static TLogLevel ParseLevel(std::string_view text)
    {
        for (const auto& row : kLogLevelNames)
            if (row.parsed == text)
                return row.level;
        Log<T>().BeginLine(logWARNING)
            << "Unknown logging level '" << text << "'. Using INFO level as default.";
        return logINFO;
    }

protected:
    std::ostringstream m_line;
};
