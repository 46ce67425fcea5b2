/*
 * Stores keychain items as Secret Service items, using synchronous libsecret calls on the
 * connection made by connect. Each public call takes the recursive mutex, builds a borrowed
 * attribute table from the service and account, and runs one search, store, set or clear call.
 * RAII helpers release the lists, values and tables that libsecret hands back. Failures reported
 * by libsecret are logged and returned as NotAvailable, while an empty search result becomes
 * ItemNotFound. add calls find while already holding the lock, which is why the mutex is
 * recursive.
 */
#include "platform/security/SecretServiceKeychainBackend.h"

#include "platform/foundation/Log.h"

#include <libsecret/secret.h>

// Last: libsecret's functions are found in the library loaded on their first use.
#include "platform/security/SecretCalls.h"

namespace pf {

namespace {

const SecretSchema kSchema = {
    "org.tiskaverun.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
        { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};

// The attributes that select items: the service and the account when given. The strings are
// borrowed, so the table must not outlive them.
struct Attributes {
    // Created without destroy functions, so unref frees only the table, never the borrowed keys or
    // values.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    Attributes(const std::string& service, const std::string* account)
    {
        // An empty service adds no service attribute and a null account adds no account attribute,
        // so neither narrows the query.
        if (!service.empty())
            g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        if (account)
            g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account->c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// A list of found items, released with it.
struct ItemList {
    GList* items = nullptr;
    // Unrefs each found item, then frees the list. An empty result is a null list.
    ~ItemList() { g_list_free_full(items, g_object_unref); }
    SecretItem* first() const { return items ? SECRET_ITEM(items->data) : nullptr; }
};

struct SecretValueRef {
    SecretValue* value;
    explicit SecretValueRef(const Data& password)
        : value(secret_value_new(reinterpret_cast<const gchar*>(password.data()), static_cast<gssize>(password.size()),
              "application/octet-stream"))
    {
    }
    ~SecretValueRef() { secret_value_unref(value); }
    SecretValueRef(const SecretValueRef&) = delete;
    SecretValueRef& operator=(const SecretValueRef&) = delete;
};

// Logs a failure of the secret store (its message never holds a secret) and gives the status.
int failure(const char* operation, GError* error)
{
    log("Keychain: %s failed in the Secret Service: %s", operation, error ? error->message : "unknown error");
    if (error)
        g_error_free(error);
    // Every store failure maps to NotAvailable, whatever the error. The error is freed here, so
    // callers must not touch it afterwards.
    return KeychainStatus::NotAvailable;
}

std::string attribute(GHashTable* attributes, const char* name)
{
    auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    // A missing attribute reads as an empty string.
    return value ? value : "";
}

KeychainItem attributesOf(SecretItem* item)
{
    KeychainItem result;
    // The attribute table and the label are new references owned here, hence the unref and the
    // g_free.
    GHashTable* attributes = secret_item_get_attributes(item);
    result.service = attribute(attributes, "service");
    result.account = attribute(attributes, "account");
    g_hash_table_unref(attributes);
    gchar* label = secret_item_get_label(item);
    result.label = label ? label : "";
    g_free(label);
    result.creationDate = static_cast<double>(secret_item_get_created(item));
    result.modificationDate = static_cast<double>(secret_item_get_modified(item));
    return result;
}

} // namespace

std::shared_ptr<SecretServiceKeychainBackend> SecretServiceKeychainBackend::connect(std::string* reason)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        // The message is copied before the error is freed, because it lives inside the error.
        if (reason)
            *reason = error ? error->message : "no Secret Service";
        if (error)
            g_error_free(error);
        return nullptr;
    }
    // The backend takes over the reference returned by secret_service_get_sync and drops it in its
    // destructor.
    return std::make_shared<SecretServiceKeychainBackend>(service);
}

SecretServiceKeychainBackend::SecretServiceKeychainBackend(SecretService* service)
    : service_(service)
{
}

SecretServiceKeychainBackend::~SecretServiceKeychainBackend()
{
    g_object_unref(service_);
}

int SecretServiceKeychainBackend::add(const KeychainItem& item, const Data& password)
{
    std::lock_guard lock(mutex_);
    // Checks existence only, with no secret loaded. Success means an item with this service and
    // account already exists, and any failure other than ItemNotFound is passed on.
    int status = find(item.service, item.account, nullptr, nullptr);
    if (status == KeychainStatus::Success)
        return KeychainStatus::DuplicateItem;
    if (status != KeychainStatus::ItemNotFound)
        return status;
    Attributes attributes(item.service, &item.account);
    SecretValueRef value(password);
    GError* error = nullptr;
    if (!secret_service_store_sync(service_, &kSchema, attributes.table, SECRET_COLLECTION_DEFAULT,
            item.label.c_str(), value.value, nullptr, &error))
        return failure("adding an item", error);
    return KeychainStatus::Success;
}

int SecretServiceKeychainBackend::update(const std::string& service, const std::string& account, const Data& password,
    const std::string* label)
{
    std::lock_guard lock(mutex_);
    Attributes attributes(service, &account);
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL, libsecret returns at most one item, so only the first match is
    // updated.
    ItemList found { secret_service_search_sync(service_, &kSchema, attributes.table, SECRET_SEARCH_UNLOCK, nullptr, &error) };
    if (error)
        return failure("looking an item up", error);
    SecretItem* item = found.first();
    if (!item)
        return KeychainStatus::ItemNotFound;
    SecretValueRef value(password);
    // The secret is replaced before the label, so a failed relabel still leaves the new password
    // stored. A null label leaves the label alone.
    if (!secret_item_set_secret_sync(item, value.value, nullptr, &error))
        return failure("updating an item", error);
    if (label && !secret_item_set_label_sync(item, label->c_str(), nullptr, &error))
        return failure("relabelling an item", error);
    return KeychainStatus::Success;
}

int SecretServiceKeychainBackend::find(const std::string& service, const std::string& account, KeychainItem* attributes,
    Data* password)
{
    std::lock_guard lock(mutex_);
    Attributes query(service, &account);
    // Secrets are loaded, and locked items unlocked, only when the caller asks for the password.
    auto flags = password ? SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS) : SECRET_SEARCH_NONE;
    GError* error = nullptr;
    ItemList found { secret_service_search_sync(service_, &kSchema, query.table, flags, nullptr, &error) };
    if (error)
        return failure("looking an item up", error);
    SecretItem* item = found.first();
    if (!item)
        return KeychainStatus::ItemNotFound;
    // Attributes are written before the secret is read, so they may be filled even when the call
    // then fails.
    if (attributes)
        *attributes = attributesOf(item);
    if (password) {
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            return failure("reading an item's secret", nullptr);
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // Copies the bytes before the value is released.
        password->assign(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
        secret_value_unref(value);
    }
    return KeychainStatus::Success;
}

int SecretServiceKeychainBackend::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    Attributes attributes(service, &account);
    GError* error = nullptr;
    // A false result with no error means nothing matched, which is reported as ItemNotFound.
    if (secret_service_clear_sync(service_, &kSchema, attributes.table, nullptr, &error))
        return KeychainStatus::Success;
    if (error)
        return failure("deleting an item", error);
    return KeychainStatus::ItemNotFound;
}

int SecretServiceKeychainBackend::findAll(const std::string& service, std::vector<KeychainItem>& items)
{
    std::lock_guard lock(mutex_);
    // Cleared first, so a failed search leaves the list empty.
    items.clear();
    Attributes query(service, nullptr);
    GError* error = nullptr;
    // SECRET_SEARCH_ALL returns every match, and only attributes are read, so no secrets are
    // loaded.
    ItemList found { secret_service_search_sync(service_, &kSchema, query.table, SECRET_SEARCH_ALL, nullptr, &error) };
    if (error)
        return failure("searching items", error);
    for (GList* node = found.items; node; node = node->next)
        items.push_back(attributesOf(SECRET_ITEM(node->data)));
    return KeychainStatus::Success;
}

} // namespace pf
