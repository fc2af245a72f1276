#pragma once
// The ST-LINK probe driver's description of the command-line options it reads.
#include "driver/TdOptionHelp.h"

#include <span>

std::span<const TdOptionHelpRow> TdSTLinkOptionHelp();
