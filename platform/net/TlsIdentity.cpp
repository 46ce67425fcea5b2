/*
 * Loads certificates and private keys from PEM text or a PKCS#12 archive into TlsIdentity objects.
 * Each object owns one reference to its certificate and, for an identity, to its key, and frees
 * both when destroyed. readCertificate takes the first certificate in the PEM text. Each loader
 * returns null or an empty vector when reading fails, freeing anything it had read.
 */
#include "platform/net/TlsIdentity.h"

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace pf {

namespace {

X509* readCertificate(const std::string& pem)
{
    // A read-only memory BIO over the string's bytes; it is freed before pem can go away.
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return certificate;
}

} // namespace

TlsIdentity::TlsIdentity(X509* certificate, EVP_PKEY* key)
    : certificate_(certificate)
    , key_(key)
{
}

TlsIdentity::~TlsIdentity()
{
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

std::shared_ptr<TlsIdentity> TlsIdentity::certificateWithPEM(const std::string& certificatePEM)
{
    X509* certificate = readCertificate(certificatePEM);
    return certificate ? std::make_shared<TlsIdentity>(certificate, nullptr) : nullptr;
}

std::shared_ptr<TlsIdentity> TlsIdentity::identityWithPEM(const std::string& certificatePEM, const std::string& privateKeyPEM)
{
    X509* certificate = readCertificate(certificatePEM);
    BIO* bio = BIO_new_mem_buf(privateKeyPEM.data(), int(privateKeyPEM.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // The key must match the certificate's public key; a mismatched pair is freed and refused, as
    // is a pair with either half missing.
    if (!certificate || !key || X509_check_private_key(certificate, key) != 1) {
        X509_free(certificate);
        EVP_PKEY_free(key);
        return nullptr;
    }
    return std::make_shared<TlsIdentity>(certificate, key);
}

std::vector<std::shared_ptr<TlsIdentity>> TlsIdentity::identityAndChainWithPKCS12(const Data& archive, const std::string& password)
{
    std::vector<std::shared_ptr<TlsIdentity>> out;
    // d2i_PKCS12 moves p past what it reads; the archive's bytes are needed only during the call.
    const unsigned char* p = archive.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(archive.size()));
    if (!p12)
        return out;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // A parse that succeeds but yields no certificate or no key gives an empty result.
    if (PKCS12_parse(p12, password.c_str(), &key, &certificate, &chain) == 1 && certificate && key) {
        out.push_back(std::make_shared<TlsIdentity>(certificate, key));
        for (int i = 0; chain && i < sk_X509_num(chain); ++i) {
            X509* c = sk_X509_value(chain, i);
            // sk_X509_pop_free below drops the stack's references, so each kept chain certificate
            // takes its own reference first.
            X509_up_ref(c);
            out.push_back(std::make_shared<TlsIdentity>(c, nullptr));
        }
    } else {
        // Frees whatever a failed or partial parse had set; both calls accept null.
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    sk_X509_pop_free(chain, X509_free);
    PKCS12_free(p12);
    return out;
}

} // namespace pf
