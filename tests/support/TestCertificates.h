#pragma once

#include <string>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace tk::test {

// A certificate and its key in PEM.
struct PemPair {
    std::string certificate;
    std::string privateKey;
};

// Certificates made afresh for a test with OpenSSL: a certificate authority, server certificates it
// signs, a self-signed one, and a client certificate.
class TestCertificates {
public:
    TestCertificates();

    const PemPair& authority() const { return authority_; }
    // Signed by the authority for the given DNS names and IP addresses.
    PemPair serverCertificate(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const;
    // Self-signed for "localhost" and 127.0.0.1: trusted by nobody.
    PemPair selfSignedCertificate() const;
    // A client certificate signed by the authority.
    PemPair clientCertificate() const;

    // A PKCS#12 archive of the pair with the authority's certificate as its chain.
    std::string pkcs12(const PemPair& pair, const std::string& password) const;

    // A server context presenting the pair; when `requireClientCertificate`, the client must show
    // one signed by the authority. The caller frees it (SSL_CTX_free).
    SSL_CTX* serverContext(const PemPair& pair, bool requireClientCertificate = false) const;

private:
    PemPair authority_;
};

} // namespace tk::test
