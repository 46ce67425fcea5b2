/*
 * Builds certificates with OpenSSL for tests: the constructor makes a self-signed P-256 authority,
 * and each later call issues a fresh leaf certificate, wraps a pair into PKCS#12, or builds a
 * server TLS context. Between the helpers every certificate and key travels as PEM text, so each
 * function parses the PEM it needs into OpenSSL objects, uses them, and frees them before
 * returning. Serial numbers come from one process-wide counter, so certificates made in one run
 * never share a serial.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace tk::test {

namespace {

// Shared by every TestCertificates instance and atomic, so certificates made on different threads
// still get distinct serials, starting at 1.
std::atomic<long> serialCounter { 1 };

EVP_PKEY* newKey()
{
    return EVP_EC_gen("P-256");
}

std::string keyPem(EVP_PKEY* key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // The text is copied out of the memory BIO before BIO_free, because the pointer from
    // BIO_get_mem_data points into the BIO's own buffer.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data;
    long length = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(length));
    BIO_free(bio);
    return out;
}

std::string certificatePem(X509* certificate)
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, certificate);
    char* data;
    long length = BIO_get_mem_data(bio, &data);
    std::string out(data, size_t(length));
    BIO_free(bio);
    return out;
}

X509* readCertificate(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    // The caller owns the result and must free it; a PEM that does not parse yields null.
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

EVP_PKEY* readKey(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    // With no config database, the value is read as inline text such as "critical,CA:TRUE". A
    // value that does not parse throws.
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("bad certificate extension " + value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `commonName` with `key`, signed by issuer (or itself when issuer is null).
PemPair makeCertificate(const std::string& commonName, const std::string& subjectAltName, bool isAuthority, const PemPair* issuer)
{
    EVP_PKEY* key = newKey();
    X509* certificate = X509_new();
    // Version field 2 means X.509 v3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serialCounter++);
    // Valid from one hour ago until seven days from now (604800 s), so a small clock skew does not
    // fail the check.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 7 * 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* issuerCertificate = issuer ? readCertificate(issuer->certificate) : nullptr;
    EVP_PKEY* issuerKey = issuer ? readKey(issuer->privateKey) : nullptr;
    // The issuer name is copied from the issuer's subject so that chain building links the two; a
    // self-signed certificate names itself.
    X509_set_issuer_name(certificate, issuerCertificate ? X509_get_subject_name(issuerCertificate) : name);
    X509* signer = issuerCertificate ? issuerCertificate : certificate;
    addExtension(certificate, signer, NID_basic_constraints, isAuthority ? "critical,CA:TRUE" : "CA:FALSE");
    if (isAuthority)
        addExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    if (!subjectAltName.empty())
        addExtension(certificate, signer, NID_subject_alt_name, subjectAltName);
    // Signed with the issuer's key, or with the certificate's own new key when there is no issuer.
    X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256());
    PemPair pair { certificatePem(certificate), keyPem(key) };
    X509_free(certificate);
    X509_free(issuerCertificate);
    EVP_PKEY_free(issuerKey);
    EVP_PKEY_free(key);
    return pair;
}

std::string altNames(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses)
{
    std::string out;
    for (const auto& n : dnsNames)
        out.append(out.empty() ? "" : ",").append("DNS:").append(n);
    for (const auto& a : ipAddresses)
        out.append(out.empty() ? "" : ",").append("IP:").append(a);
    return out;
}

} // namespace

TestCertificates::TestCertificates()
    : authority_(makeCertificate("Tiskaverun Test Authority", "", true, nullptr))
{
}

PemPair TestCertificates::serverCertificate(const std::vector<std::string>& dnsNames, const std::vector<std::string>& ipAddresses) const
{
    // The first DNS name becomes the common name; with no DNS names the name is "server".
    return makeCertificate(dnsNames.empty() ? "server" : dnsNames.front(), altNames(dnsNames, ipAddresses), false, &authority_);
}

PemPair TestCertificates::selfSignedCertificate() const
{
    return makeCertificate("localhost", altNames({ "localhost" }, { "127.0.0.1" }), false, nullptr);
}

PemPair TestCertificates::clientCertificate() const
{
    return makeCertificate("test client", "", false, &authority_);
}

std::string TestCertificates::pkcs12(const PemPair& pair, const std::string& password) const
{
    X509* certificate = readCertificate(pair.certificate);
    EVP_PKEY* key = readKey(pair.privateKey);
    STACK_OF(X509)* chain = sk_X509_new_null();
    // The stack owns this freshly parsed authority certificate, which sk_X509_pop_free releases
    // below.
    sk_X509_push(chain, readCertificate(authority_.certificate));
    // The zero arguments ask OpenSSL for its default algorithms, iteration counts and key type.
    PKCS12* archive = PKCS12_create(password.c_str(), "test client", key, certificate, chain, 0, 0, 0, 0, 0);
    unsigned char* bytes = nullptr;
    // When the archive cannot be made, the result is an empty string.
    int length = archive ? i2d_PKCS12(archive, &bytes) : 0;
    std::string out(reinterpret_cast<char*>(bytes), size_t(length > 0 ? length : 0));
    OPENSSL_free(bytes);
    PKCS12_free(archive);
    sk_X509_pop_free(chain, X509_free);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return out;
}

SSL_CTX* TestCertificates::serverContext(const PemPair& pair, bool requireClientCertificate) const
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    X509* certificate = readCertificate(pair.certificate);
    EVP_PKEY* key = readKey(pair.privateKey);
    // The context takes its own reference to the certificate and the key, so the local copies can
    // be freed right after.
    SSL_CTX_use_certificate(context, certificate);
    SSL_CTX_use_PrivateKey(context, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (requireClientCertificate) {
        X509* anchor = readCertificate(authority_.certificate);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context), anchor);
        X509_free(anchor);
        // A client that shows no certificate, or one that does not chain to the authority, fails
        // the handshake.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return context;
}

} // namespace tk::test
