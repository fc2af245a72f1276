#pragma once
// One driver session of the host: the deliverable loaded by full path, its entry table, and the
// kernel stand-in whose table the driver receives and whose host side calls the entries.
#include "abi/DkDriverFunctions.h"
#include "kernel/KernelSim.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

class VeskSession
{
public:
    VeskSession();
    ~VeskSession();
    VeskSession(const VeskSession&) = delete;
    VeskSession& operator=(const VeskSession&) = delete;

    // Loads the library by its full path (a relative path is made absolute first, so the
    // dynamic loader's search path is never consulted) and resolves DriverApi_5.
    bool Load(const std::string& libraryPath, std::string& error);
    DkDriverFunctions* Table() const { return table_; }
    KernelSim& Kernel() { return kernel_; }

    // The host's start-up order: DbDriverInit with the kernel's table, then DbOptionsParse.
    int16_t DriverInit();
    int16_t OptionsParse(const std::vector<std::string>& options);
    // Looks an exported symbol up by name (null when absent).
    void* Symbol(const char* name) const;
    // A text the library publishes for its host through its framework's door ("driver
    // options"); none when it publishes none of that name.
    std::optional<std::string> HostText(const char* name) const;

    // From now on the stand-in's go, step, stop, memory and downloads call the loaded table.
    void AttachDriver();

    // Detaches the stand-in and frees the library. False, with the library left loaded, while
    // the host's execution thread is still inside the driver after `limit`.
    bool Unload(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    KernelSim kernel_;
    void* library_ = nullptr;
    DkDriverFunctions* table_ = nullptr;
};
