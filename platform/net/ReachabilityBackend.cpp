/*
 * Gives a reachability target a text key: the numeric text of an IPv4 or IPv6 address, port left
 * out, or else the host name.
 */
#include "platform/net/ReachabilityBackend.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace pf {

std::string ReachabilityTarget::key() const
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    else
        return hostName;
    return text;
}

} // namespace pf
