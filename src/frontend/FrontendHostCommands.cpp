#include "frontend/ArmDriverSessionServices.h"
#include "kernelapi/DkLog.h"
#include "norfra/UxHostCommands.h"
#include "veskservices/VksFrameWriter.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksHostFrontend.h"

#include <charconv>

namespace
{

constexpr auto kFrontendConnectLimit = std::chrono::seconds(10);
// The longest a time argument of vesk may be: a day.
constexpr uint64_t kMostStallMilliseconds = 24ull * 60 * 60 * 1000;

// A whole decimal number, all of `text`, from 1 to `most`.
bool ParseWhole(const std::string& text, uint64_t most, uint64_t& value)
{
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    return failure == std::errc() && end == text.data() + text.size() && value >= 1 && value <= most;
}

// The argument: the port, then, after a line end, how many milliseconds the front end may take
// in nothing while something waits for it (the connection's own limit when not given).
int32_t ConnectFrontendCommand(const std::string& argument, std::string& answer)
{
    const size_t lineEnd = argument.find('\n');
    const std::string portText = argument.substr(0, lineEnd);
    uint64_t port = 0;
    if (!ParseWhole(portText, 65535, port))
    {
        answer = "not a port: " + portText;
        return 1;
    }
    std::chrono::milliseconds stallLimit = VksFrameWriter::kStallLimit;
    if (lineEnd != std::string::npos)
    {
        const std::string stallText = argument.substr(lineEnd + 1);
        uint64_t milliseconds = 0;
        if (!ParseWhole(stallText, kMostStallMilliseconds, milliseconds))
        {
            answer = "not a stall limit in milliseconds: " + stallText;
            return 1;
        }
        stallLimit = std::chrono::milliseconds(milliseconds);
    }
    if (!VksConnectHostFrontend(static_cast<uint16_t>(port), kFrontendConnectLimit, stallLimit, answer))
        return 1;
    // The user learns from the host's log why the front end was let go, or is no longer waited for.
    if (VksFrontendService* connection = VksFrontendService::GetFrontendService())
        connection->SetNoticeHandler([](const std::string& text) { LogWarning(text); });
    answer = "connected to the front end at 127.0.0.1:" + portText;
    return 0;
}

int32_t AnnounceSessionCommand(const std::string& argument, std::string& answer)
{
    const size_t lineEnd = argument.find('\n');
    const std::string driver = argument.substr(0, lineEnd);
    const std::string processor = lineEnd == std::string::npos ? std::string() : argument.substr(lineEnd + 1);
    if (!VksAnnounceSession(driver, processor))
    {
        answer = "no front end is connected";
        return 1;
    }
    return 0;
}

} // namespace

void InstallFrontendHostCommands()
{
    UxRegisterHostTextCommand("frontend.connect", &ConnectFrontendCommand);
    UxRegisterHostTextCommand("frontend.announce", &AnnounceSessionCommand);
    UxRegisterHostCommand("frontend.close", [] { return VksCloseHostFrontend() ? 0 : 1; });
    UxRegisterHostCommand("frontend.connected", [] { return VksHostFrontendConnected() ? 0 : 1; });
    UxRegisterHostCommand("services.collect",
                          [] { return static_cast<int32_t>(CollectDriverServicesForHost()); });
}
