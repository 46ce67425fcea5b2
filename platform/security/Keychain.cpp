/*
 * Routes generic-password calls to one process-wide store that is chosen on first use and can be
 * replaced. Each public call checks its arguments, asks backend() for the current store and
 * forwards to it, returning the store's status code unchanged. backendMutex guards only
 * currentBackend, so the operations themselves run outside it.
 */
#include "platform/security/Keychain.h"

#include "platform/foundation/Log.h"
#include "platform/security/MemoryKeychainBackend.h"
#include "platform/security/SecretServiceKeychainBackend.h"

#include <mutex>

namespace pf {

namespace {

std::mutex backendMutex;
std::shared_ptr<KeychainBackend> currentBackend;

std::shared_ptr<KeychainBackend> chooseBackend()
{
    std::string reason;
    // connect fills in reason when it fails, and that reason goes into the log line below.
    if (auto secretService = SecretServiceKeychainBackend::connect(&reason))
        return secretService;
    log("Keychain: no Secret Service is reachable (%@); secrets are kept in memory for this process only "
        "and will not persist.",
        reason);
    return std::make_shared<MemoryKeychainBackend>();
}

} // namespace

std::shared_ptr<KeychainBackend> Keychain::backend()
{
    std::lock_guard lock(backendMutex);
    // chooseBackend runs only while no store is set, so the fallback message appears on first use
    // and again only after setBackend(nullptr).
    if (!currentBackend)
        currentBackend = chooseBackend();
    // A copy of the shared_ptr is returned, so a call already under way keeps its store alive even
    // if setBackend replaces it.
    return currentBackend;
}

void Keychain::setBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(backendMutex);
    currentBackend = std::move(backend);
}

int Keychain::addGenericPassword(const std::string& service, const std::string& account, const Data& password,
    const std::string& label)
{
    if (service.empty())
        return KeychainStatus::Param;
    return backend()->add(KeychainItem { service, account, label }, password);
}

int Keychain::updateGenericPassword(const std::string& service, const std::string& account, const Data& password,
    const std::string* label)
{
    if (service.empty())
        return KeychainStatus::Param;
    return backend()->update(service, account, password, label);
}

int Keychain::findGenericPassword(const std::string& service, const std::string& account, KeychainItem* attributes,
    Data* password)
{
    if (service.empty())
        return KeychainStatus::Param;
    return backend()->find(service, account, attributes, password);
}

int Keychain::findGenericPasswordString(const std::string& service, const std::string& account, std::string* password)
{
    Data bytes;
    // Asks for the bytes only when the caller wants text; with a null password this only tests
    // that the item exists.
    int status = findGenericPassword(service, account, nullptr, password ? &bytes : nullptr);
    if (status == KeychainStatus::Success && password)
        *password = stringFromData(bytes);
    return status;
}

int Keychain::deleteGenericPassword(const std::string& service, const std::string& account)
{
    if (service.empty())
        return KeychainStatus::Param;
    return backend()->remove(service, account);
}

int Keychain::findAllGenericPasswords(const std::string& service, std::vector<KeychainItem>& items)
{
    // There is no empty-service check here, because an empty name means every service.
    return backend()->findAll(service, items);
}

} // namespace pf
