#pragma once
// The other end of a TCP connection over loopback, as the system shows it to this end: both ends
// live on one machine, so the system's socket diagnostics (Linux's sock_diag) tell how much the
// peer's socket holds that the program at that end has not read yet. That is what this end's own
// socket cannot tell: once the peer's system has taken data in (and acknowledged it), it has left
// this end's socket, whether the peer's program has read it or not.
#include <cstdint>
#include <netinet/in.h>
#include <optional>

class VksLoopbackPeer
{
public:
    // The peer of a connected TCP socket of this machine's IPv4 loopback.
    explicit VksLoopbackPeer(int socket);

    // The bytes the peer's socket holds unread; none when the system does not tell (no socket
    // diagnostics, a peer that is not on this machine's loopback, a connection gone). Once it did
    // not tell, it is not asked again.
    std::optional<uint32_t> Unread();

private:
    sockaddr_in local_{};
    sockaddr_in peer_{};
    bool answers_ = false;
};
