/*
 * Classifies an item by the instruction at its location, starting from *kind (else 2) and writing
 * *kind back only on status 0.
 */
#include "trace/DbuTraceDataProviderFragment.h"

#include "disasm/DbuInstrInfo.h"

int16_t DbuTraceDataProviderFragment::ClassifyItem(int32_t, const DkLocation& location, int32_t* kind,
                                                   int32_t) const
{
    int out = kind ? *kind : 2;
    const int16_t status = ClassifyInstructionAt(location, out);
    if (kind && status == 0)
        *kind = out;
    return status;
}
