#pragma once
// Commands a library offers its host by name, beside its windows and menus: what the host's own
// views of the library's data ask of it (saving or loading a code-coverage session). The host
// runs them on its user-interface thread through the door (UxHostDoor::RunHostCommand).
#include <cstdint>
#include <functional>
#include <string>

using UxHostCommand = std::function<int32_t()>;

// A command of that name already registered is replaced.
void UxRegisterHostCommand(const std::string& name, UxHostCommand command);
// Removes the command of that name, and the text command of that name.
void UxUnregisterHostCommand(const std::string& name);
// False when no command has that name; else true with the command's answer.
bool UxRunHostCommand(const std::string& name, int32_t& answer);

// A command that takes a text (a file name, a count) and answers a text for the host to show,
// beside its status.
using UxHostTextCommand = std::function<int32_t(const std::string& argument, std::string& answer)>;

void UxRegisterHostTextCommand(const std::string& name, UxHostTextCommand command);
// False when no text command has that name; else true with the command's status and answer.
bool UxRunHostTextCommand(const std::string& name, const std::string& argument, int32_t& status,
                          std::string& answer);

// A question the library asks its host while it waits on work the user may want to stop (the
// flash loader, between two looks at a running loader: does the user want it aborted?). The
// library's part registers, by name, how it takes the host's answerer; the host gives one through
// the door (UxHostDoor::SetHostQuery).
using UxHostQuery = std::function<bool()>;
using UxHostQueryTaker = std::function<void(UxHostQuery)>;

void UxRegisterHostQuery(const std::string& name, UxHostQueryTaker taker);
// False when no question has that name; else the registered part takes `query` (empty: none).
bool UxSetHostQuery(const std::string& name, UxHostQuery query);
