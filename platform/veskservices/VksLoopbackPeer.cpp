/*
 * Asks the Linux socket-diagnostics netlink interface how many bytes the other end of a loopback
 * TCP connection has received and not yet read. The constructor records both addresses once;
 * Unread sends one request naming the peer's socket by swapping the two, reads one answer without
 * waiting and returns its receive-queue count. Any failed query leaves answers_ false, so later
 * calls return empty at once without asking again.
 */
#include "veskservices/VksLoopbackPeer.h"

#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A netlink socket of the system's socket diagnostics, closed with the object.
class VksDiagSocket
{
public:
    // The socket may fail to open (negative); the destructor closes only a valid one and Unread
    // checks Get.
    VksDiagSocket() : socket_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~VksDiagSocket()
    {
        if (socket_ >= 0)
            ::close(socket_);
    }
    VksDiagSocket(const VksDiagSocket&) = delete;
    VksDiagSocket& operator=(const VksDiagSocket&) = delete;

    int Get() const { return socket_; }

private:
    const int socket_;
};

} // namespace

VksLoopbackPeer::VksLoopbackPeer(int socket)
{
    socklen_t localLength = sizeof local_;
    socklen_t peerLength = sizeof peer_;
    // Only a connection with IPv4 addresses on both sides is ever asked about.
    answers_ = ::getsockname(socket, reinterpret_cast<sockaddr*>(&local_), &localLength) == 0 &&
               ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer_), &peerLength) == 0 &&
               local_.sin_family == AF_INET && peer_.sin_family == AF_INET;
}

std::optional<uint32_t> VksLoopbackPeer::Unread()
{
    if (!answers_)
        return std::nullopt;
    // Asked for the one socket whose own address is the peer's and whose peer is this end; the
    // system answers at once, within the send, with that socket or an error.
    answers_ = false;
    const VksDiagSocket diag;
    if (diag.Get() < 0)
        return std::nullopt;
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } asked{};
    asked.header.nlmsg_len = sizeof asked;
    asked.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    asked.header.nlmsg_flags = NLM_F_REQUEST;
    asked.request.sdiag_family = AF_INET;
    asked.request.sdiag_protocol = IPPROTO_TCP;
    // Every TCP state is accepted: the socket is picked by its addresses and ports alone.
    asked.request.idiag_states = ~0u;
    // The peer's socket is the one asked for: its source is this end's peer and its destination
    // this end, ports and addresses in network order as getsockname and getpeername gave them.
    asked.request.id.idiag_sport = peer_.sin_port;
    asked.request.id.idiag_dport = local_.sin_port;
    asked.request.id.idiag_src[0] = peer_.sin_addr.s_addr;
    asked.request.id.idiag_dst[0] = local_.sin_addr.s_addr;
    asked.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    asked.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (::send(diag.Get(), &asked, sizeof asked, 0) != ssize_t(sizeof asked))
        return std::nullopt;
    alignas(nlmsghdr) char answer[1024];
    // Does not block: if no answer is queued, recv fails and the result is empty.
    const ssize_t got = ::recv(diag.Get(), answer, sizeof answer, MSG_DONTWAIT);
    if (got < ssize_t(NLMSG_LENGTH(sizeof(inet_diag_msg))))
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    // Any other message type, such as an error, or a length beyond what was read, gives no answer.
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len > size_t(got) ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    inet_diag_msg found;
    // Copied out of the byte buffer rather than read through a cast pointer.
    std::memcpy(&found, NLMSG_DATA(header), sizeof found);
    // The answer must be for the socket asked about.
    if (found.id.idiag_sport != peer_.sin_port || found.id.idiag_dport != local_.sin_port)
        return std::nullopt;
    answers_ = true;
    // For the peer's connected socket, the bytes in its receive queue that its owner has not read.
    return found.idiag_rqueue;
}
