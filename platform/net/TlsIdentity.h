#pragma once

#include "platform/foundation/Data.h"

#include <memory>
#include <optional>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace pf {

// A certificate, optionally with its private key: a client identity a secure connection presents,
// a further certificate of its chain, or a trust anchor.
class TlsIdentity {
public:
    // From PEM text: a certificate and (for an identity) its private key. Nothing when unreadable
    // or when the key does not belong to the certificate.
    static std::shared_ptr<TlsIdentity> identityWithPEM(const std::string& certificatePEM, const std::string& privateKeyPEM);
    static std::shared_ptr<TlsIdentity> certificateWithPEM(const std::string& certificatePEM);
    // From a PKCS#12 archive and its password (the identity and its chain, in that order).
    static std::vector<std::shared_ptr<TlsIdentity>> identityAndChainWithPKCS12(const Data& archive, const std::string& password);

    ~TlsIdentity();
    X509* certificate() const { return certificate_; }
    EVP_PKEY* privateKey() const { return key_; }
    bool hasPrivateKey() const { return key_ != nullptr; }

    TlsIdentity(X509* certificate, EVP_PKEY* key); // takes ownership of both
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

private:
    X509* certificate_;
    EVP_PKEY* key_;
};

} // namespace pf
