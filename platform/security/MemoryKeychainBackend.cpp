/*
 * Keeps keychain items in a map keyed by the (service, account) pair, each entry holding
 * attributes and password bytes. One mutex is taken by every operation. A password is overwritten
 * with OPENSSL_cleanse before its storage is dropped or replaced, and the destructor does the same
 * for every entry left. Nothing is written outside the process.
 */
#include "platform/security/MemoryKeychainBackend.h"

#include "platform/foundation/Clock.h"

#include <openssl/crypto.h>

namespace pf {

namespace {

// OPENSSL_cleanse overwrites the bytes in a way the optimizer does not remove; clear alone would
// leave them in the buffer.
void wipe(Data& bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace

MemoryKeychainBackend::~MemoryKeychainBackend()
{
    for (auto& [key, entry] : items_)
        wipe(entry.password);
}

int MemoryKeychainBackend::add(const KeychainItem& item, const Data& password)
{
    std::lock_guard lock(mutex_);
    auto key = std::make_pair(item.service, item.account);
    if (items_.count(key))
        return KeychainStatus::DuplicateItem;
    Entry entry { item, password };
    // Any dates the caller set are replaced; both start at the time of adding.
    entry.attributes.creationDate = entry.attributes.modificationDate = Clock::now();
    items_.emplace(std::move(key), std::move(entry));
    return KeychainStatus::Success;
}

int MemoryKeychainBackend::update(const std::string& service, const std::string& account, const Data& password,
    const std::string* label)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({ service, account });
    if (it == items_.end())
        return KeychainStatus::ItemNotFound;
    // The old bytes are overwritten first, since the assignment may reuse or free the buffer
    // without clearing it.
    wipe(it->second.password);
    it->second.password = password;
    if (label)
        it->second.attributes.label = *label;
    it->second.attributes.modificationDate = Clock::now();
    return KeychainStatus::Success;
}

int MemoryKeychainBackend::find(const std::string& service, const std::string& account, KeychainItem* attributes,
    Data* password)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({ service, account });
    if (it == items_.end())
        return KeychainStatus::ItemNotFound;
    if (attributes)
        *attributes = it->second.attributes;
    if (password)
        *password = it->second.password;
    return KeychainStatus::Success;
}

int MemoryKeychainBackend::remove(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    auto it = items_.find({ service, account });
    if (it == items_.end())
        return KeychainStatus::ItemNotFound;
    // Wiped before erase, which would free the bytes without overwriting them.
    wipe(it->second.password);
    items_.erase(it);
    return KeychainStatus::Success;
}

int MemoryKeychainBackend::findAll(const std::string& service, std::vector<KeychainItem>& items)
{
    std::lock_guard lock(mutex_);
    // items is cleared first, so it holds only this call's matches, in the map's (service,
    // account) order.
    items.clear();
    for (const auto& [key, entry] : items_) {
        if (service.empty() || key.first == service)
            items.push_back(entry.attributes);
    }
    return KeychainStatus::Success;
}

} // namespace pf
