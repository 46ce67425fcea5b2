#pragma once
// Included last by the sources that call libsecret-1.so.0: their calls go through SecretLibrary, so the
// program names the library to the loader nowhere and loads it on the first call.
#include "platform/security/SecretLibrary.h"

// clang-format off
#define secret_item_get_attributes (::pf::SecretLibrary::functions().secret_item_get_attributes)
#define secret_item_get_created (::pf::SecretLibrary::functions().secret_item_get_created)
#define secret_item_get_label (::pf::SecretLibrary::functions().secret_item_get_label)
#define secret_item_get_modified (::pf::SecretLibrary::functions().secret_item_get_modified)
#define secret_item_get_secret (::pf::SecretLibrary::functions().secret_item_get_secret)
#define secret_item_get_type (::pf::SecretLibrary::functions().secret_item_get_type)
#define secret_item_set_label_sync (::pf::SecretLibrary::functions().secret_item_set_label_sync)
#define secret_item_set_secret_sync (::pf::SecretLibrary::functions().secret_item_set_secret_sync)
#define secret_service_clear_sync (::pf::SecretLibrary::functions().secret_service_clear_sync)
#define secret_service_get_sync (::pf::SecretLibrary::functions().secret_service_get_sync)
#define secret_service_search_sync (::pf::SecretLibrary::functions().secret_service_search_sync)
#define secret_service_store_sync (::pf::SecretLibrary::functions().secret_service_store_sync)
#define secret_value_get (::pf::SecretLibrary::functions().secret_value_get)
#define secret_value_new (::pf::SecretLibrary::functions().secret_value_new)
#define secret_value_unref (::pf::SecretLibrary::functions().secret_value_unref)
// clang-format on
