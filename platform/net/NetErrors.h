#pragma once

#include "platform/foundation/Error.h"

#include <string>

namespace pf {

// Error domains and codes of the network layer, with the values callers test for.
//   kCFNetworkErrorDomain: name resolution, proxies, and the transfer itself;
//   kPOSIXErrorDomain (Error.h): socket calls, with the errno value as code;
//   kOSStatusErrorDomain: TLS, with codes in -9800 ... -9850.
inline constexpr const char* kCFNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";

namespace NetErrorCode {
// kCFNetworkErrorDomain
inline constexpr long HostNotFound = 1;               // the name does not resolve
inline constexpr long HostUnknown = 2;                // resolution failed for another reason
inline constexpr long SOCKS5BadState = 120;           // the SOCKS proxy broke the protocol
inline constexpr long SOCKS5BadResponseAddr = 121;    // the SOCKS proxy refused the connection
inline constexpr long SOCKS5NoAcceptableMethod = 124; // the SOCKS proxy wants authentication
inline constexpr long HTTPParseFailure = 303;         // the response could not be read
inline constexpr long PACFileError = 308;             // a proxy script could not be read or run
inline constexpr long HTTPSProxyConnectionFailure = 310;
inline constexpr long HTTPSProxyUnexpectedResponseToCONNECT = 311;
inline constexpr long BadURL = -1000;
inline constexpr long CannotConnectToHost = -1004;
inline constexpr long NetworkConnectionLost = -1005;  // the peer closed in the middle of a response
// kOSStatusErrorDomain (TLS)
inline constexpr long TLSProtocol = -9800;            // handshake or record-layer failure
inline constexpr long TLSFatalAlert = -9802;          // the peer sent a fatal alert
inline constexpr long TLSClosedAbort = -9806;         // the connection closed during the handshake
inline constexpr long TLSCertificateChainInvalid = -9807; // untrusted chain or wrong host name
inline constexpr long TLSBadCertificate = -9808;      // the client certificate could not be used
inline constexpr long TLSCertificateExpired = -9814;
inline constexpr long TLSCertificateNotYetValid = -9815;
} // namespace NetErrorCode

inline Error makeNetError(const char* domain, long code, std::string description)
{
    return Error::make(domain, code, std::move(description));
}

// A POSIX error with the system's text for the errno value.
Error makePOSIXError(int errnoValue);

} // namespace pf
