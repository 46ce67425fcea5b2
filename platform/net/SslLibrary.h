#pragma once
// OpenSSL's TLS functions (libssl; its libcrypto is linked), found in libssl.so.3 when the first call
// needs them: the program does not load the library at its start (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <openssl/ssl.h>

namespace pf {

// clang-format off
#define PF_SSL_FUNCTIONS(X) \
    X(SSL_CTX_ctrl) \
    X(SSL_CTX_free) \
    X(SSL_CTX_get_cert_store) \
    X(SSL_CTX_new) \
    X(SSL_CTX_set_default_verify_paths) \
    X(SSL_CTX_set_verify) \
    X(SSL_CTX_use_PrivateKey) \
    X(SSL_CTX_use_certificate) \
    X(SSL_connect) \
    X(SSL_ctrl) \
    X(SSL_free) \
    X(SSL_get0_param) \
    X(SSL_get_error) \
    X(SSL_get_verify_result) \
    X(SSL_new) \
    X(SSL_pending) \
    X(SSL_read) \
    X(SSL_set_bio) \
    X(SSL_write) \
    X(TLS_client_method)
// clang-format on

struct SslLibrary {
    PF_LAZY_LIBRARY_MEMBERS(PF_SSL_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(SslLibrary, "libssl.so.3", PF_SSL_FUNCTIONS)
};

} // namespace pf
