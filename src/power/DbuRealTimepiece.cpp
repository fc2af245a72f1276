/*
 * Registers the process's one real clock at its index, skipping the call when that index already
 * holds it.
 */
#include "power/DbuRealTimepiece.h"

#include "runtime/DbuTimepieceRegistry.h"

void DbuRealTimepiece::Register()
{
    static DbuRealTimepiece timepiece;
    Dbu::Trace::TimepieceRegistry& registry = Dbu::Trace::TimepieceRegistry::Instance();
    if (registry.TimepieceAt(kIndex) != &timepiece)
        registry.Register(kIndex, &timepiece, kFrequencyHz);
}
