#pragma once
// Every call the driver makes into the kernel stand-in, with its arguments.
#include "abi/DkKernelFunctions.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct KsArg
{
    enum class Kind
    {
        Integer,
        Pointer,
        Text,
    };
    Kind kind = Kind::Integer;
    int64_t integer = 0;
    const void* pointer = nullptr;
    std::string text; // a copy, taken during the call

    static KsArg Int(int64_t value) { return {Kind::Integer, value, nullptr, {}}; }
    static KsArg Ptr(const void* value) { return {Kind::Pointer, 0, value, {}}; }
    static KsArg Str(const char* value) { return {Kind::Text, 0, value, value ? value : ""}; }
};

struct KsCall
{
    uint16_t index = 0;
    std::vector<KsArg> args;
    std::string Name() const;
};

class KsRecorder
{
public:
    // A program that never reads the calls back (vesk) keeps none: a long session would otherwise
    // hold every call it ever made.
    void SetKeeping(bool keeping);
    void Record(uint16_t index, std::vector<KsArg> args);
    std::vector<KsCall> Calls() const;
    std::vector<KsCall> CallsTo(uint16_t index) const;
    size_t CountOf(uint16_t index) const;

private:
    mutable std::mutex mutex_;
    std::vector<KsCall> calls_;
    bool keeping_ = true;
};
