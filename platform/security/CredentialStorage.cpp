/*
 * Keeps credentials per protection space in two places: session credentials and session defaults
 * in an in-memory map keyed by the space key, and permanent ones as keychain items whose service
 * is a prefix plus that key. Lookups merge both places, with the session copy winning. Storing a
 * credential in one place removes that user's copy in the other, and the same holds for defaults,
 * so one user has one credential per space. A recursive mutex guards the map; methods that call
 * each other while holding it rely on that.
 */
#include "platform/security/CredentialStorage.h"

#include "platform/foundation/Strings.h"
#include "platform/security/Keychain.h"

#include <algorithm>

namespace pf {

namespace {

// Keychain services of permanent credentials: one item per user under the first, and the user name
// of the space's default credential under the second. Never destroyed: a request still answering a
// challenge on a worker while the process ends looks them up.
const std::string& kCredentialService = *new std::string("org.tiskaverun.credential ");
const std::string& kDefaultCredentialService = *new std::string("org.tiskaverun.credential-default ");

// The keychain item's label, for example "Password for user1 at host:443", or "Proxy password for
// …" when the space is a proxy.
std::string labelFor(const std::string& user, const ProtectionSpace& space)
{
    return (space.isProxy() ? "Proxy password for " : "Password for ") + user + " at " + space.host() + ":"
        + std::to_string(space.port());
}

} // namespace

CredentialStorage& CredentialStorage::shared()
{
    static CredentialStorage storage;
    return storage;
}

CredentialStorage::CredentialStorage(std::shared_ptr<KeychainBackend> permanentStore)
    : permanentStore_(std::move(permanentStore))
{
}

// Chosen on each call, so a storage built with no store follows whatever Keychain::backend()
// currently returns.
std::shared_ptr<KeychainBackend> CredentialStorage::store()
{
    return permanentStore_ ? permanentStore_ : Keychain::backend();
}

// Lists the space's items, then reads each password separately; an item whose password cannot be
// read is skipped, and a failed listing yields an empty map.
std::map<std::string, Credential> CredentialStorage::permanentCredentials(const std::string& spaceKey)
{
    std::map<std::string, Credential> credentials;
    auto keychain = store();
    std::vector<KeychainItem> items;
    if (keychain->findAll(kCredentialService + spaceKey, items) != KeychainStatus::Success)
        return credentials;
    for (const KeychainItem& item : items) {
        Data password;
        if (keychain->find(item.service, item.account, nullptr, &password) == KeychainStatus::Success)
            credentials[item.account] = Credential { item.account, stringFromData(password), CredentialPersistence::Permanent };
    }
    return credentials;
}

std::map<std::string, Credential> CredentialStorage::credentialsForProtectionSpace(const ProtectionSpace& space)
{
    std::lock_guard lock(mutex_);
    std::map<std::string, Credential> credentials = permanentCredentials(space.key());
    // Session entries override permanent ones of the same user name.
    if (auto it = session_.find(space.key()); it != session_.end()) {
        for (const auto& [user, credential] : it->second.credentials)
            credentials[user] = credential;
    }
    return credentials;
}

std::optional<Credential> CredentialStorage::defaultCredentialForProtectionSpace(const ProtectionSpace& space)
{
    std::lock_guard lock(mutex_);
    std::string key = space.key();
    std::optional<std::string> user;
    if (auto it = session_.find(key); it != session_.end())
        user = it->second.defaultUser;
    // A session default takes precedence; the keychain default is consulted only when the session
    // names none.
    if (!user) {
        Data bytes;
        if (store()->find(kDefaultCredentialService + key, "", nullptr, &bytes) == KeychainStatus::Success)
            user = stringFromData(bytes);
    }
    if (!user)
        return std::nullopt;
    // Reentering the lock is fine because the mutex is recursive. A default whose user no longer
    // has a credential gives no default.
    auto credentials = credentialsForProtectionSpace(space);
    auto it = credentials.find(*user);
    if (it == credentials.end())
        return std::nullopt;
    return it->second;
}

std::vector<CredentialStorage::SpaceCredentials> CredentialStorage::allCredentials()
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> keys;
    for (const auto& [key, space] : session_) {
        if (!space.credentials.empty())
            keys.push_back(key);
    }
    std::vector<KeychainItem> items;
    // The default-credential prefix continues with "-default" rather than the space after
    // "credential", so default items do not match the credential prefix.
    if (store()->findAll("", items) == KeychainStatus::Success) {
        for (const KeychainItem& item : items) {
            if (hasPrefix(item.service, kCredentialService))
                keys.push_back(item.service.substr(kCredentialService.size()));
        }
    }
    // A space can hold both session and keychain credentials, so its key may appear twice.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    std::vector<SpaceCredentials> all;
    for (const std::string& key : keys) {
        // Keys that no longer parse into a protection space are skipped.
        if (auto space = ProtectionSpace::fromKey(key))
            all.push_back({ *space, credentialsForProtectionSpace(*space) });
    }
    return all;
}

void CredentialStorage::removeCredential(const Credential& credential, const ProtectionSpace& space)
{
    std::lock_guard lock(mutex_);
    const std::string& user = credential.user;
    std::string key = space.key();
    if (auto it = session_.find(key); it != session_.end()) {
        it->second.credentials.erase(user);
        if (it->second.defaultUser == user)
            it->second.defaultUser.reset();
    }
    auto keychain = store();
    // Removed from the keychain whatever the credential's persistence, since the same user may be
    // stored there.
    keychain->remove(kCredentialService + key, user);
    Data bytes;
    // The stored default is removed only when it names this user.
    if (keychain->find(kDefaultCredentialService + key, "", nullptr, &bytes) == KeychainStatus::Success
        && stringFromData(bytes) == user)
        keychain->remove(kDefaultCredentialService + key, "");
}

int CredentialStorage::setCredential(const Credential& credential, const ProtectionSpace& space)
{
    if (credential.persistence == CredentialPersistence::None)
        return KeychainStatus::Success;
    std::lock_guard lock(mutex_);
    std::string key = space.key();
    if (credential.persistence == CredentialPersistence::ForSession) {
        // Replacing a permanent credential with a session one drops the keychain copy, so only one
        // credential remains per user.
        store()->remove(kCredentialService + key, credential.user);
        session_[key].credentials[credential.user] = credential;
        return KeychainStatus::Success;
    }
    if (auto it = session_.find(key); it != session_.end())
        it->second.credentials.erase(credential.user);
    auto keychain = store();
    Data password = dataFromString(credential.password);
    std::string label = labelFor(credential.user, space);
    int status = keychain->update(kCredentialService + key, credential.user, password, &label);
    // Update first and add only when nothing exists, so a second permanent store of the same user
    // overwrites it instead of failing as a duplicate.
    if (status == KeychainStatus::ItemNotFound)
        status = keychain->add(KeychainItem { kCredentialService + key, credential.user, label }, password);
    return status;
}

int CredentialStorage::setDefaultCredential(const Credential& credential, const ProtectionSpace& space)
{
    if (credential.persistence == CredentialPersistence::None)
        return KeychainStatus::Success;
    std::lock_guard lock(mutex_);
    // setCredential locks again; the mutex is recursive. Its failure stops the default from naming
    // a credential that was not stored.
    int status = setCredential(credential, space);
    if (status != KeychainStatus::Success)
        return status;
    std::string key = space.key();
    auto keychain = store();
    if (credential.persistence == CredentialPersistence::ForSession) {
        session_[key].defaultUser = credential.user;
        keychain->remove(kDefaultCredentialService + key, "");
        return KeychainStatus::Success;
    }
    // A session default would shadow the keychain one in defaultCredentialForProtectionSpace, so
    // it is cleared.
    if (auto it = session_.find(key); it != session_.end())
        it->second.defaultUser.reset();
    Data user = dataFromString(credential.user);
    std::string label = "Default " + labelFor(credential.user, space);
    status = keychain->update(kDefaultCredentialService + key, "", user, &label);
    if (status == KeychainStatus::ItemNotFound)
        status = keychain->add(KeychainItem { kDefaultCredentialService + key, "", label }, user);
    return status;
}

} // namespace pf
