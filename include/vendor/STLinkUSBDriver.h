#pragma once
// The probe vendor's USB library as the ST-LINK device layer uses it: the request record handed
// to its send function, the device-info records, and the functions bound by name at run time.
// Written by this project from what the device layer relies on; the library's inner working is
// the vendor's. The request record carries the data buffer's address at the native pointer
// width, so it is not the 43-byte block of 32-bit builds: both sides take its layout from here.
#include <cstddef>
#include <cstdint>

extern "C"
{

    // Results of the library's functions.
    constexpr uint32_t STLINK_OK = 1;
    constexpr uint32_t STLINK_DEVICE_IN_USE = 4180;
    constexpr uint32_t STLINK_ENUMERATION_FAILED = 4181;

    // Transports the functions that take one understand.
    constexpr int32_t STLINK_TRANSPORT_USB = 0;
    constexpr int32_t STLINK_TRANSPORT_TCP = 2;

    // Directions of a request.
    constexpr uint8_t STLINK_DIR_IN = 1;  // data from the probe
    constexpr uint8_t STLINK_DIR_OUT = 0; // data to the probe
    constexpr uint8_t STLINK_DIR_SWO = 3; // captured SWO bytes, no command block

    constexpr uint8_t STLINK_CDB_LENGTH = 10;
    constexpr uint8_t STLINK_SENSE_LENGTH = 14;

    struct STLinkDeviceRequest
    {
        uint8_t CDBLength;     // 10 for a command, 0 for the SWO data read
        uint8_t CDBByte[16];   // command, sub-command or argument, then parameters (little-endian)
        uint8_t InputRequest;  // STLINK_DIR_*
        void* Buffer;          // the caller's data buffer
        uint32_t BufferLength; // bytes the probe moves to or from Buffer; never more
        uint8_t SenseLength;   // STLINK_SENSE_LENGTH
        uint8_t Sense[16];
    };
    static_assert(offsetof(STLinkDeviceRequest, CDBByte) == 1);
    static_assert(offsetof(STLinkDeviceRequest, InputRequest) == 17);
    static_assert(offsetof(STLinkDeviceRequest, Buffer) % alignof(void*) == 0);
    static_assert(sizeof(static_cast<STLinkDeviceRequest*>(nullptr)->Buffer) == sizeof(void*));
    static_assert(offsetof(STLinkDeviceRequest, BufferLength) ==
                  offsetof(STLinkDeviceRequest, Buffer) + sizeof(void*));

    // The device-info record of STLink_GetDeviceInfo (297 bytes, no padding).
    struct STLinkDeviceInfo
    {
        char DevicePath[260];
        char SerialNumber[34]; // zero-terminated
        uint8_t ProductId[2];  // little-endian
        uint8_t UsedByAnother; // non-zero: another program has the probe open
    };
    static_assert(sizeof(STLinkDeviceInfo) == 297);
    static_assert(offsetof(STLinkDeviceInfo, SerialNumber) == 260);
    static_assert(offsetof(STLinkDeviceInfo, ProductId) == 294);
    static_assert(offsetof(STLinkDeviceInfo, UsedByAnother) == 296);

    // The shorter record of STLink_GetDeviceInfo2 (41 bytes).
    struct STLinkDeviceInfo2
    {
        char SerialNumber[34];
        uint8_t ProductId[2];
        uint8_t UsedByAnother;
        uint8_t Reserved[4];
    };
    static_assert(sizeof(STLinkDeviceInfo2) == 41);

    using STLinkHandle = void*;
    using STMassDevice = void*;

    // The newer set.
    uint32_t STLink_Reenumerate(int32_t transport, uint8_t listing);
    uint32_t STLink_GetNbDevices(int32_t transport);
    uint32_t STLink_GetDeviceInfo(int32_t transport, uint32_t index, void* record, uint32_t recordSize);
    uint32_t STLink_GetDeviceInfo2(int32_t transport, uint32_t index, void* record, uint32_t recordSize);
    uint32_t STLink_OpenDevice(int32_t transport, uint32_t index, uint8_t exclusive, STLinkHandle* handle);
    uint32_t STLink_CloseDevice(STLinkHandle handle);
    uint32_t STLink_SendCommand(STLinkHandle handle, STLinkDeviceRequest* request, uint32_t timeoutMs);
    uint32_t STLink_ReenumerateTcp(int32_t transport, uint8_t listing, const char* address,
                                   const char* arguments);
    uint32_t STLink_OpenDeviceTcp(int32_t transport, uint32_t connectionId, uint8_t exclusive);
    uint32_t STLink_CloseDeviceTcp(uint32_t connectionId, uint32_t flags);
    uint32_t STLink_SendCommandTcp(uint32_t connectionId, STLinkDeviceRequest* request, uint32_t timeoutMs);
    uint32_t STLink_GetNumOfDeviceClientsTcp(uint32_t connectionId);

    // The older set.
    uint32_t STMass_Enum_Reenumerate();
    uint32_t STMass_Enum_GetNbDevices();
    uint32_t STMass_Enum_GetDevice(uint32_t index, STMassDevice* device);
    uint32_t STMass_GetDeviceInfo(STMassDevice device, void* record, uint32_t recordSize);
    uint32_t STMass_OpenDevice(STMassDevice device, STLinkHandle* handle);
    uint32_t STMass_OpenDeviceExclusive(STMassDevice device, STLinkHandle* handle);
    uint32_t STMass_CloseDevice(STMassDevice device, STLinkHandle handle);
    uint32_t STMass_SendCommand(STMassDevice device, STLinkHandle handle, STLinkDeviceRequest* request,
                                uint32_t timeoutMs);

} // extern "C"

// Types of the bound entry points.
using PfnSTLink_Reenumerate = decltype(&STLink_Reenumerate);
using PfnSTLink_GetNbDevices = decltype(&STLink_GetNbDevices);
using PfnSTLink_GetDeviceInfo = decltype(&STLink_GetDeviceInfo);
using PfnSTLink_GetDeviceInfo2 = decltype(&STLink_GetDeviceInfo2);
using PfnSTLink_OpenDevice = decltype(&STLink_OpenDevice);
using PfnSTLink_CloseDevice = decltype(&STLink_CloseDevice);
using PfnSTLink_SendCommand = decltype(&STLink_SendCommand);
using PfnSTLink_ReenumerateTcp = decltype(&STLink_ReenumerateTcp);
using PfnSTLink_OpenDeviceTcp = decltype(&STLink_OpenDeviceTcp);
using PfnSTLink_CloseDeviceTcp = decltype(&STLink_CloseDeviceTcp);
using PfnSTLink_SendCommandTcp = decltype(&STLink_SendCommandTcp);
using PfnSTLink_GetNumOfDeviceClientsTcp = decltype(&STLink_GetNumOfDeviceClientsTcp);
using PfnSTMass_Enum_Reenumerate = decltype(&STMass_Enum_Reenumerate);
using PfnSTMass_Enum_GetNbDevices = decltype(&STMass_Enum_GetNbDevices);
using PfnSTMass_Enum_GetDevice = decltype(&STMass_Enum_GetDevice);
using PfnSTMass_GetDeviceInfo = decltype(&STMass_GetDeviceInfo);
using PfnSTMass_OpenDevice = decltype(&STMass_OpenDevice);
using PfnSTMass_OpenDeviceExclusive = decltype(&STMass_OpenDeviceExclusive);
using PfnSTMass_CloseDevice = decltype(&STMass_CloseDevice);
using PfnSTMass_SendCommand = decltype(&STMass_SendCommand);
