#pragma once

#include "platform/security/KeychainBackend.h"

#include <memory>
#include <mutex>

typedef struct _SecretService SecretService;

namespace pf {

// Keychain items in the desktop's Secret Service (through libsecret), under the schema
// "org.tiskaverun.GenericPassword" with the attributes "service" and "account". The secret store
// keeps them encrypted and beyond the process.
class SecretServiceKeychainBackend : public KeychainBackend {
public:
    // Connects to the Secret Service of the session bus. Null when none is reachable (no session
    // bus, no daemon); the reason is then written to *reason.
    static std::shared_ptr<SecretServiceKeychainBackend> connect(std::string* reason);

    explicit SecretServiceKeychainBackend(SecretService* service);
    ~SecretServiceKeychainBackend() override;

    int add(const KeychainItem& item, const Data& password) override;
    int update(const std::string& service, const std::string& account, const Data& password,
        const std::string* label) override;
    int find(const std::string& service, const std::string& account, KeychainItem* attributes,
        Data* password) override;
    int remove(const std::string& service, const std::string& account) override;
    int findAll(const std::string& service, std::vector<KeychainItem>& items) override;
    bool persists() const override { return true; }

private:
    std::recursive_mutex mutex_;
    SecretService* service_;
};

} // namespace pf
