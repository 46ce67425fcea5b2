#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/TlsIdentity.h"

#include <memory>
#include <string>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace pf {

// What a secure connection checks and presents.
struct TlsSettings {
    // Verify the server's chain against the trust store and its name against the host. Off: any
    // certificate is accepted.
    bool validatesCertificateChain = true;
    // The name the certificate must carry (and the SNI name); empty: the URL's host.
    std::string peerName;
    // A client identity (certificate with private key) and further certificates of its chain.
    std::shared_ptr<TlsIdentity> clientIdentity;
    std::vector<std::shared_ptr<TlsIdentity>> clientCertificateChain;

    friend bool operator==(const TlsSettings&, const TlsSettings&) = default;
};

// An OpenSSL context made for one set of TLS settings: makes the session of one connection, and
// turns a failed handshake into an error of kOSStatusErrorDomain.
class TlsContext {
public:
    // Nothing, with `error`, when the client identity cannot be used.
    static std::shared_ptr<TlsContext> contextWithSettings(const TlsSettings& settings, Error& error);
    ~TlsContext();

    // A client session for a host, with SNI (for names, not addresses) and host-name checking.
    SSL* newSession(const std::string& host) const;

    // Lets the session read and write the socket; writes never raise SIGPIPE when the peer is gone.
    static bool attachSocket(SSL* ssl, int fd);

    // The error for a handshake that failed with SSL_get_error() value `sslError`.
    static Error handshakeError(SSL* ssl, int sslError);

    // Trust anchors added for the whole process beside the system's store (a test's own
    // certificate authority).
    static void addTrustedCertificate(const std::shared_ptr<TlsIdentity>& certificate);
    static void removeAllTrustedCertificates();

    explicit TlsContext(SSL_CTX* context, TlsSettings settings);
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

private:
    SSL_CTX* context_;
    TlsSettings settings_;
};

} // namespace pf
