// The front end of --frontend: connected before the driver initialises, told when the session is
// open, served by serve; and the services the driver offers it, collected again when they change.
#include "vesk/VeskRunner.h"

#include "norfra/UxHostDoor.h"
#include "vesk/VeskDoor.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"

#include <algorithm>

using VeskRunnerParts::DoorOf;
using VeskRunnerParts::Seconds;

namespace
{

// The notification a driver sends through the kernel when its services changed: the host collects
// them again.
constexpr uint32_t kVeskServicesChanged = 31;

} // namespace

bool VeskRunner::ConnectFrontend(const VeskRunOptions& options)
{
    if (!options.frontendPort)
        return true;
    int32_t status = -1;
    std::string said;
    std::string connect = std::to_string(*options.frontendPort);
    if (options.frontendStallLimit)
        connect += "\n" + std::to_string(options.frontendStallLimit->count());
    if (!VeskRunTextCommand(DoorOf(*session_), "frontend.connect", connect, status, said))
    {
        err_ << "vesk: the library cannot serve a front end apart from the host\n";
        return false;
    }
    if (status != 0)
    {
        err_ << "vesk: cannot reach the front end: " << said << "\n";
        return false;
    }
    out_ << "front end: " << said << "\n";
    frontend_ = true;
    return true;
}

void VeskRunner::AnnounceSession(const VeskRunOptions& options)
{
    if (!frontend_)
        return;
    std::string processor;
    for (size_t i = 0; i + 1 < options.driverOptions.size(); ++i)
        if (options.driverOptions[i] == "--cpu")
            processor = options.driverOptions[i + 1];
    int32_t status = -1;
    std::string answer;
    if (VeskRunTextCommand(DoorOf(*session_), "frontend.announce", options.library + "\n" + processor, status,
                           answer) &&
        status == 0)
        out_ << "front end: told the session is open\n";
    else
        err_ << "vesk: the front end could not be told the session is open: " << answer << "\n";
}

void VeskRunner::CollectServicesIfChanged()
{
    const std::vector<uint32_t> sent = session_->Kernel().Model().SentNotifications();
    const size_t changes = static_cast<size_t>(std::count(sent.begin(), sent.end(), kVeskServicesChanged));
    if (changes == servicesChangesSeen_)
        return;
    servicesChangesSeen_ = changes;
    const UxHostDoor* door = DoorOf(*session_);
    int32_t collected = 0;
    if (door && door->RunHostCommand("services.collect", &collected) == 0 && collected > 0)
        out_ << "services: " << collected << " new from the driver\n";
}

bool VeskRunner::Serve(const VeskCommand& command)
{
    if (!frontend_)
        return Fail(command, "no front end: start vesk with --frontend PORT");
    const UxHostDoor* door = DoorOf(*session_);
    const auto connected = [door]
    {
        int32_t status = 1;
        return door->RunHostCommand("frontend.connected", &status) == 0 && status == 0;
    };
    if (!WaitFor([&] { return !connected(); }, command.limit, true))
        return Fail(command, Interrupted()
                                 ? "interrupted while serving the front end"
                                 : "the front end was still connected after " + Seconds(command.limit));
    out_ << "front end: closed the connection\n";
    return true;
}
