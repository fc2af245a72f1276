#pragma once
// Texts a library publishes for its host by name, made when the host asks (the driver's
// description of its own command-line options). The host reads them through its door.
#include <functional>
#include <optional>
#include <string>

// Publishes (or replaces) the text of that name.
void UxPublishHostText(const std::string& name, std::function<std::string()> make);
// The text published under the name; none when nothing is.
std::optional<std::string> UxHostText(const std::string& name);
