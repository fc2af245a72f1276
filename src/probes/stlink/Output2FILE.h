#pragma once
// Where the communication log's lines go: one process-wide file, open from the probe driver's
// connect to its disconnect. Each line is written with one formatted write and flushed, under a
// mutex of its own, so lines never interleave even when written from several threads.
#include <string>

class Output2FILE
{
public:
    // Opens `path` for writing, truncating an existing file. False (and no file) on failure.
    static bool Open(const std::string& path);
    static void Close();
    static bool IsOpen();
    // Writes `text` as it stands; dropped when no file is open.
    static void Output(const std::string& text);
};
