#include "frontend/ArmDriverSessionServices.h"
#include "kernelapi/DkLog.h"
#include "norfra/UxHostCommands.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksHostFrontend.h"

#include <charconv>

namespace
{

constexpr auto kFrontendConnectLimit = std::chrono::seconds(10);

int32_t ConnectFrontendCommand(const std::string& argument, std::string& answer)
{
    unsigned port = 0;
    const auto [end, failure] = std::from_chars(argument.data(), argument.data() + argument.size(), port);
    if (failure != std::errc() || end != argument.data() + argument.size() || port == 0 || port > 65535)
    {
        answer = "not a port: " + argument;
        return 1;
    }
    if (!VksConnectHostFrontend(static_cast<uint16_t>(port), kFrontendConnectLimit, answer))
        return 1;
    // The user learns from the host's log why the front end was let go, or is no longer waited for.
    if (VksFrontendService* connection = VksFrontendService::GetFrontendService())
        connection->SetNoticeHandler([](const std::string& text) { LogWarning(text); });
    answer = "connected to the front end at 127.0.0.1:" + argument;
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
