#pragma once
// What the flash loader throws below its public operations: a code (-1 general, -3 argument
// writing, -4 aborted by the user, else the status of the failing call) and the message text.
#include <string>

namespace DkFlash
{
struct Error
{
    int code = -1;
    std::string text;
};
} // namespace DkFlash

namespace DkSimpleCode
{
struct Error
{
    int code = -1;
    std::string text;
};
} // namespace DkSimpleCode
