#pragma once
// Included last by the sources that call libssl.so.3: their calls go through SslLibrary, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/net/SslLibrary.h"

// clang-format off
#define SSL_CTX_ctrl (::pf::SslLibrary::functions().SSL_CTX_ctrl)
#define SSL_CTX_free (::pf::SslLibrary::functions().SSL_CTX_free)
#define SSL_CTX_get_cert_store (::pf::SslLibrary::functions().SSL_CTX_get_cert_store)
#define SSL_CTX_new (::pf::SslLibrary::functions().SSL_CTX_new)
#define SSL_CTX_set_default_verify_paths (::pf::SslLibrary::functions().SSL_CTX_set_default_verify_paths)
#define SSL_CTX_set_verify (::pf::SslLibrary::functions().SSL_CTX_set_verify)
#define SSL_CTX_use_PrivateKey (::pf::SslLibrary::functions().SSL_CTX_use_PrivateKey)
#define SSL_CTX_use_certificate (::pf::SslLibrary::functions().SSL_CTX_use_certificate)
#define SSL_connect (::pf::SslLibrary::functions().SSL_connect)
#define SSL_ctrl (::pf::SslLibrary::functions().SSL_ctrl)
#define SSL_free (::pf::SslLibrary::functions().SSL_free)
#define SSL_get0_param (::pf::SslLibrary::functions().SSL_get0_param)
#define SSL_get_error (::pf::SslLibrary::functions().SSL_get_error)
#define SSL_get_verify_result (::pf::SslLibrary::functions().SSL_get_verify_result)
#define SSL_new (::pf::SslLibrary::functions().SSL_new)
#define SSL_pending (::pf::SslLibrary::functions().SSL_pending)
#define SSL_read (::pf::SslLibrary::functions().SSL_read)
#define SSL_set_bio (::pf::SslLibrary::functions().SSL_set_bio)
#define SSL_write (::pf::SslLibrary::functions().SSL_write)
#define TLS_client_method (::pf::SslLibrary::functions().TLS_client_method)
// clang-format on
