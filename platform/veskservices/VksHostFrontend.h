#pragma once
// The host's one connection to a front end apart from it: made when the host starts behind a front
// end (before the driver initialises, so that the driver's services find it), registered as the
// host's front-end service, and closed when the library goes.
#include <chrono>
#include <cstdint>
#include <string>

// The front end's own id, to which the host addresses what it tells the front end.
inline constexpr const char* kVksFrontEndId = "com.zel.ide.frontend";

// Connects to a front end listening on 127.0.0.1:port; false with the reason otherwise (also when
// the host is connected already). The front end is let go once it has taken in nothing for
// `stallLimit` while something waited to be sent to it.
bool VksConnectHostFrontend(uint16_t port, std::chrono::milliseconds limit,
                            std::chrono::milliseconds stallLimit, std::string& error);
// Whether the host's front end is still connected.
bool VksHostFrontendConnected();
// Tells the front end that the debug session is open (OPEN_SESSION with the driver and the
// processor): from now on it may call the driver's services. False without a connection.
bool VksAnnounceSession(const std::string& driver, const std::string& processor);
// Tells the front end that the session ends (a CLOSE_SESSION command; the envelope has no payload
// for it, and it is left out when what waits for the front end fills the send queue) and closes
// the connection at once: a request still waiting for the front end fails, what waits to be sent
// is dropped, and the connection's threads are joined, also when the front end closed it first.
// False when none was open (nothing was told).
bool VksCloseHostFrontend();
