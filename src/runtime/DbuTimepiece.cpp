/*
 * Gives the pure destructor the body that derived clocks call, and gives the default unit.
 */
#include "runtime/DbuTimepiece.h"

namespace Dbu::Trace
{

Timepiece::~Timepiece() = default;

std::string Timepiece::UnitName()
{
    return "cycles";
}

} // namespace Dbu::Trace
