#pragma once
// Connects the call-stack log to the trace pipeline: the call records of core 0's primary
// trace reach the log, and the log goes at session end with the providers.
//
// Installed once by whoever assembles the driver (and by tests).
void InstallCallStackFeed();
void RemoveCallStackFeed();
