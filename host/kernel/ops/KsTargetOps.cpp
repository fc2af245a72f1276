// The target's areas: zones and registers, symbols and types, values, expressions, contexts
// and memory, and the application's source.
#include "kernel/KsOpRegistry.h"

void KsRegisterZoneOps(KsOpRegistry& registry);
void KsRegisterSymbolOps(KsOpRegistry& registry);
void KsRegisterValueOps(KsOpRegistry& registry);
void KsRegisterSourceOps(KsOpRegistry& registry);

void KsRegisterTargetOps(KsOpRegistry& registry)
{
    KsRegisterZoneOps(registry);
    KsRegisterSymbolOps(registry);
    KsRegisterValueOps(registry);
    KsRegisterSourceOps(registry);
}
