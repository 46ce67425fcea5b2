#pragma once

#include "platform/security/KeychainBackend.h"

#include <map>
#include <mutex>
#include <utility>

namespace pf {

// Keychain items kept in this process's memory only: nothing is ever written anywhere, so the
// items are gone when the process ends. Passwords are wiped from memory when replaced or removed.
class MemoryKeychainBackend : public KeychainBackend {
public:
    ~MemoryKeychainBackend() override;

    int add(const KeychainItem& item, const Data& password) override;
    int update(const std::string& service, const std::string& account, const Data& password,
        const std::string* label) override;
    int find(const std::string& service, const std::string& account, KeychainItem* attributes,
        Data* password) override;
    int remove(const std::string& service, const std::string& account) override;
    int findAll(const std::string& service, std::vector<KeychainItem>& items) override;
    bool persists() const override { return false; }

private:
    struct Entry {
        KeychainItem attributes;
        Data password;
    };
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Entry> items_;
};

} // namespace pf
