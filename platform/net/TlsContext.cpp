/*
 * Builds an OpenSSL client context from a TlsSettings, makes each connection's session from it,
 * ties that session to a socket, and turns a failed handshake into an error of
 * kOSStatusErrorDomain. contextWithSettings copies the process-wide extra trust anchors into its
 * store under their mutex, so an anchor added later reaches only contexts made afterwards. A
 * connection calls newSession, then attachSocket with its descriptor, and on a failed handshake
 * passes the session and its SSL_get_error() value to handshakeError. The socket BIO here reuses
 * the stock socket BIO's ctrl, create, destroy and puts functions and replaces only read and
 * write.
 */
#include "platform/net/TlsContext.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/net/NetErrors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <sys/socket.h>

// Last: libssl's functions are found in the library loaded on their first use.
#include "platform/net/SslCalls.h"

namespace pf {

namespace {

// Never destroyed: a TLS connection still being set up while the process ends reads them.
struct Trusted {
    std::mutex mutex;
    std::vector<std::shared_ptr<TlsIdentity>> certificates;
};
// Both accessors reach the same process-wide Trusted; the vector is read or changed only while its
// mutex is held.
std::mutex& trustedMutex() { return processWide<Trusted>().mutex; }
std::vector<std::shared_ptr<TlsIdentity>>& trustedCertificates() { return processWide<Trusted>().certificates; }

bool isAddressLiteral(const std::string& host)
{
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// A socket BIO whose writes use MSG_NOSIGNAL: a peer that closed must give EPIPE, not kill the
// process with SIGPIPE.
int socketWrite(BIO* bio, const char* data, int length)
{
    // Retry flags left by an earlier call are cleared first, so only this call's result tells the
    // caller whether to retry.
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(int(BIO_get_fd(bio, nullptr)), data, size_t(length), MSG_NOSIGNAL);
    // Only these errnos mark the write as retryable, so SSL_write reports SSL_ERROR_WANT_WRITE;
    // any other failure, EPIPE included, returns -1 with no retry flag set.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_write(bio);
    return int(n);
}

int socketRead(BIO* bio, char* data, int length)
{
    BIO_clear_retry_flags(bio);
    // recv's 0 at the end of the stream is passed through unchanged, and a retryable error is
    // flagged as in socketWrite.
    ssize_t n = ::recv(int(BIO_get_fd(bio, nullptr)), data, size_t(length), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        BIO_set_retry_read(bio);
    return int(n);
}

const BIO_METHOD* socketMethod()
{
    // Built once on first use and kept for the life of the process; C++ makes this static's
    // initialisation happen once even with several threads.
    static BIO_METHOD* method = [] {
        const BIO_METHOD* base = BIO_s_socket();
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "pf socket");
        BIO_meth_set_write(m, socketWrite);
        BIO_meth_set_read(m, socketRead);
        // The stock socket BIO's ctrl is what BIO_set_fd and BIO_get_fd go through, so the
        // descriptor is stored where socketRead and socketWrite fetch it.
        BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
        BIO_meth_set_create(m, BIO_meth_get_create(base));
        BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
        BIO_meth_set_puts(m, BIO_meth_get_puts(base));
        return m;
    }();
    return method;
}

} // namespace

bool TlsContext::attachSocket(SSL* ssl, int fd)
{
    BIO* bio = BIO_new(socketMethod());
    // False only when the BIO cannot be allocated.
    if (!bio)
        return false;
    // BIO_NOCLOSE: freeing the session leaves the descriptor open; closing it is up to the caller.
    BIO_set_fd(bio, fd, BIO_NOCLOSE);
    // One BIO serves both directions; SSL_set_bio gives the session ownership of it, so it is
    // freed along with the session.
    SSL_set_bio(ssl, bio, bio);
    return true;
}

void TlsContext::addTrustedCertificate(const std::shared_ptr<TlsIdentity>& certificate)
{
    std::lock_guard lock(trustedMutex());
    trustedCertificates().push_back(certificate);
}

void TlsContext::removeAllTrustedCertificates()
{
    std::lock_guard lock(trustedMutex());
    trustedCertificates().clear();
}

TlsContext::TlsContext(SSL_CTX* context, TlsSettings settings)
    : context_(context)
    , settings_(std::move(settings))
{
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(context_);
}

std::shared_ptr<TlsContext> TlsContext::contextWithSettings(const TlsSettings& settings, Error& error)
{
    keepCryptoLibraryToTheEnd();
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        error = makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSProtocol, "Unable to set up TLS");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (settings.validatesCertificateChain) {
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_default_verify_paths(context);
        // System anchors are loaded first, then the process-wide ones go into the same store.
        std::lock_guard lock(trustedMutex());
        for (const auto& anchor : trustedCertificates())
            X509_STORE_add_cert(SSL_CTX_get_cert_store(context), anchor->certificate());
    } else {
        // Without verification any certificate, expired or self-signed, lets the handshake
        // complete.
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    if (settings.clientIdentity) {
        // An identity without a private key fails here before OpenSSL is asked to use it.
        bool ok = settings.clientIdentity->hasPrivateKey()
            && SSL_CTX_use_certificate(context, settings.clientIdentity->certificate()) == 1
            && SSL_CTX_use_PrivateKey(context, settings.clientIdentity->privateKey()) == 1;
        for (const auto& extra : settings.clientCertificateChain) {
            // SSL_CTX_add_extra_chain_cert takes over the reference it is given, so one is added
            // first while the TlsIdentity keeps its own.
            X509_up_ref(extra->certificate());
            ok = ok && SSL_CTX_add_extra_chain_cert(context, extra->certificate()) == 1;
        }
        if (!ok) {
            SSL_CTX_free(context);
            error = makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSBadCertificate, "The client certificate cannot be used");
            return nullptr;
        }
    }
    return std::make_shared<TlsContext>(context, settings);
}

SSL* TlsContext::newSession(const std::string& host) const
{
    SSL* ssl = SSL_new(context_);
    if (!ssl)
        return nullptr;
    const std::string& name = settings_.peerName.empty() ? host : settings_.peerName;
    bool address = isAddressLiteral(name);
    if (!address)
        SSL_set_tlsext_host_name(ssl, name.c_str());
    if (settings_.validatesCertificateChain) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // "*.example.com" still matches "a.example.com", but a partial label such as
        // "a*.example.com" matches nothing.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // A literal is checked against the certificate's IP entries, a name against its DNS names;
        // the length 0 means the name is read up to its NUL.
        if (address)
            X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
        else
            X509_VERIFY_PARAM_set1_host(param, name.c_str(), 0);
    }
    return ssl;
}

Error TlsContext::handshakeError(SSL* ssl, int sslError)
{
    // The verify result is checked first, so a certificate failure wins over whatever SSL error
    // the handshake reported.
    long verify = SSL_get_verify_result(ssl);
    unsigned long queued = ERR_peek_last_error();
    // The thread's error queue is emptied so a later OpenSSL call on this thread does not pick up
    // this failure.
    ERR_clear_error();
    if (verify != X509_V_OK) {
        std::string reason = X509_verify_cert_error_string(verify);
        long code = NetErrorCode::TLSCertificateChainInvalid;
        if (verify == X509_V_ERR_CERT_HAS_EXPIRED)
            code = NetErrorCode::TLSCertificateExpired;
        else if (verify == X509_V_ERR_CERT_NOT_YET_VALID)
            code = NetErrorCode::TLSCertificateNotYetValid;
        return makeNetError(kOSStatusErrorDomain, code, "The server's certificate is not valid: " + reason);
    }
    // A clean close, or a system-call error with nothing queued, means the peer ended the
    // connection.
    if (sslError == SSL_ERROR_ZERO_RETURN || (sslError == SSL_ERROR_SYSCALL && queued == 0))
        return makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSClosedAbort, "The server closed the connection during the TLS handshake");
    // Reasons at or above SSL_AD_REASON_OFFSET come from an alert the server sent.
    if (queued && ERR_GET_LIB(queued) == ERR_LIB_SSL && ERR_GET_REASON(queued) >= SSL_AD_REASON_OFFSET)
        return makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSFatalAlert, std::string("The server refused the TLS handshake: ") + ERR_reason_error_string(queued));
    // ERR_reason_error_string can return null for a code it does not know; that case and an empty
    // queue both read "unknown".
    std::string detail = queued ? ERR_reason_error_string(queued) ? ERR_reason_error_string(queued) : "unknown" : "unknown";
    return makeNetError(kOSStatusErrorDomain, NetErrorCode::TLSProtocol, "The TLS handshake failed: " + detail);
}

} // namespace pf
