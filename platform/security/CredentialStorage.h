#pragma once

#include "platform/security/Credential.h"
#include "platform/security/KeychainBackend.h"
#include "platform/security/ProtectionSpace.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pf {

// Credentials by protection space, one per user name, and each space's default credential.
// Session credentials live in this object's memory; permanent ones are keychain items (service
// "org.tiskaverun.credential <space key>", account = user, the password as the secret), so no
// password ever lands in a file of ours. A credential of persistence None is not stored.
class CredentialStorage {
public:
    // The process's storage; its permanent credentials go to Keychain::backend().
    static CredentialStorage& shared();

    // A storage whose permanent credentials go to the given store (null: Keychain::backend()).
    explicit CredentialStorage(std::shared_ptr<KeychainBackend> permanentStore = nullptr);

    // Every credential of a space, by user name.
    std::map<std::string, Credential> credentialsForProtectionSpace(const ProtectionSpace& space);
    std::optional<Credential> defaultCredentialForProtectionSpace(const ProtectionSpace& space);
    struct SpaceCredentials {
        ProtectionSpace space;
        std::map<std::string, Credential> credentials;
    };
    // Every space that holds a credential, with its credentials.
    std::vector<SpaceCredentials> allCredentials();

    // Stores a credential, replacing any of the same user in the space (whatever its persistence).
    // Answers a KeychainStatus code (Success for session credentials and ones not stored).
    int setCredential(const Credential& credential, const ProtectionSpace& space);
    // Stores it and makes it the space's default.
    int setDefaultCredential(const Credential& credential, const ProtectionSpace& space);
    // Removes the credential of that user from the space (and the default when it was that one).
    void removeCredential(const Credential& credential, const ProtectionSpace& space);

private:
    struct SessionSpace {
        std::map<std::string, Credential> credentials;
        std::optional<std::string> defaultUser;
    };
    std::shared_ptr<KeychainBackend> store();
    std::map<std::string, Credential> permanentCredentials(const std::string& spaceKey);

    std::recursive_mutex mutex_;
    std::shared_ptr<KeychainBackend> permanentStore_;
    std::map<std::string, SessionSpace> session_; // by space key
};

} // namespace pf
