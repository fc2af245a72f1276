#pragma once
// The J-Link probe driver's description of the command-line options it reads.
#include "driver/TdOptionHelp.h"

#include <span>

std::span<const TdOptionHelpRow> TdJLinkOptionHelp();
