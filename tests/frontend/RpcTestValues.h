#pragma once
// The arguments a front end's tests put into remote calls.
#include "frontend/ZulRpcConventions.h"

#include <cstdint>
#include <string>

namespace RpcTestValues
{

inline veskRPC::Value Handle(int64_t handle)
{
    veskRPC::Value value;
    RpcWriteHandle(value, handle);
    return value;
}

inline veskRPC::Value Text(const std::string& text)
{
    veskRPC::Value value;
    value.set_string_value(text);
    return value;
}

inline veskRPC::Value Int(int32_t number)
{
    veskRPC::Value value;
    value.set_int_value(number);
    return value;
}

} // namespace RpcTestValues
