#pragma once
// Ids of the texts the device description readers report (resources/ENU/devicedesc.txt).
#include <cstdint>

namespace DdfText
{
constexpr uint32_t kDeviceFileNotOpened = 25675;  // file name
constexpr uint32_t kNotFoundSuffix = 25676;       // appended to 25675 by ReportIfNotFound
constexpr uint32_t kSfrFileNotOpened = 25677;     // file name; referencing file name
constexpr uint32_t kIncludeNotOpened = 26059;     // file name; referencing file name
constexpr uint32_t kBadMemoryValue = 26060;       // value text; file name
constexpr uint32_t kBadProtectValue = 25885;      // value text; file name
constexpr uint32_t kSecondSfrInclude = 26061;     // stored value; its file; new value; file name
constexpr uint32_t kFileTableFull = 26065;        // file name; referencing file name; limit
constexpr uint32_t kHeaderWithoutBracket = 26066; // file name; line number
constexpr uint32_t kInvalidUtf8Line = 26067;      // file name; line number
constexpr uint32_t kSvdDerivationLoop = 26068;    // file name; element kind; element name
constexpr uint32_t kSvdArrayTooLarge = 26069;     // file name; element name; count; limit
constexpr uint32_t kSvdNoAddressUnitBits = 26070; // file name
constexpr uint32_t kSvdTooManyElements = 26071;   // file name; limit
constexpr uint32_t kSvdClustersTooDeep = 26072;   // file name; cluster name; limit
constexpr uint32_t kSvdModelTooLarge = 26073;     // file name; limit in MB
constexpr uint32_t kSvdOutOfMemory = 26074;       // file name
} // namespace DdfText
