#pragma once
// libsecret's functions, for the keychain kept by the desktop's secret service, found in
// libsecret-1.so.0 when the first call needs them: the program does not load the library at its start
// (platform/foundation/LazyLibrary.h).
#include "platform/foundation/LazyLibrary.h"

#include <libsecret/secret.h>

namespace pf {

// clang-format off
#define PF_SECRET_FUNCTIONS(X) \
    X(secret_item_get_attributes) \
    X(secret_item_get_created) \
    X(secret_item_get_label) \
    X(secret_item_get_modified) \
    X(secret_item_get_secret) \
    X(secret_item_get_type) \
    X(secret_item_set_label_sync) \
    X(secret_item_set_secret_sync) \
    X(secret_service_clear_sync) \
    X(secret_service_get_sync) \
    X(secret_service_search_sync) \
    X(secret_service_store_sync) \
    X(secret_value_get) \
    X(secret_value_new) \
    X(secret_value_unref)
// clang-format on

struct SecretLibrary {
    PF_LAZY_LIBRARY_MEMBERS(PF_SECRET_FUNCTIONS)
    PF_LAZY_LIBRARY_FUNCTIONS(SecretLibrary, "libsecret-1.so.0", PF_SECRET_FUNCTIONS)
};

} // namespace pf
