#pragma once
// How a deliverable puts data sampling into its sessions: the data-sample manager is made when a
// debug session starts (it then loads the project's set-up entries and starts its sampler) and
// deleted when the host unloads its plug-ins; the host waits for the keeper's conversions as for
// the other logs'. Every place an expression names may be sampled; after each application
// download the entries' expressions name places of the program it brought.
//
// The deliverable calls InstallDataSampling once, after InstallPower.
void InstallDataSampling();

// Whether the work installed before, or the data-sample keeper, still converts what came.
bool AnyWorkOrDataSamplesUnderWay();
