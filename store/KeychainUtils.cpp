/*
 * Wraps the platform keychain's generic-password calls for an account and service pair and turns
 * their statuses into errors in the utility's own domain. Reading looks the item up twice, first
 * for its attributes and then for its data, so an item that exists but cannot be read (-1999) is
 * told apart from one that is absent, which gives no value and no error. Storing reads first: an
 * unreadable item is deleted and added again, an equal or kept value is left alone, and otherwise
 * the item is updated or added.
 */
#include "store/KeychainUtils.h"

#include "platform/security/Keychain.h"

namespace {

// Fills the caller's error only when one was passed, and returns false so that a bool method can
// end with `return fail(...)`.
bool fail(pf::Error* error, long code)
{
    if (error)
        *error = pf::Error { KeychainUtils::kErrorDomain, code, {} };
    return false;
}

} // namespace

std::optional<std::string> KeychainUtils::getPasswordForUsername_andServiceName_error(
    const std::optional<std::string>& username, const std::optional<std::string>& serviceName, pf::Error* error)
{
    if (!username || !serviceName) {
        fail(error, kMissingArgument);
        return std::nullopt;
    }
    pf::KeychainItem attributes;
    // This first lookup asks only for attributes, so ItemNotFound here means there is no item, and
    // the error is left untouched.
    int status = pf::Keychain::findGenericPassword(*serviceName, *username, &attributes, nullptr);
    if (status == pf::KeychainStatus::ItemNotFound)
        return std::nullopt;
    if (status != pf::KeychainStatus::Success) {
        fail(error, status);
        return std::nullopt;
    }
    pf::Data password;
    // The item was found a moment ago, so ItemNotFound on the data fetch is reported as unreadable
    // rather than absent.
    status = pf::Keychain::findGenericPassword(*serviceName, *username, nullptr, &password);
    if (status == pf::KeychainStatus::ItemNotFound) {
        fail(error, kUnreadableItem);
        return std::nullopt;
    }
    if (status != pf::KeychainStatus::Success) {
        fail(error, status);
        return std::nullopt;
    }
    return pf::stringFromData(password);
}

bool KeychainUtils::storeUsername_andPassword_forServiceName_updateExisting_error(const std::optional<std::string>& username,
    const std::optional<std::string>& password, const std::optional<std::string>& serviceName, bool updateExisting, pf::Error* error)
{
    if (!username || !password || !serviceName)
        return fail(error, kMissingArgument);
    pf::Error lookupError;
    auto existing = getPasswordForUsername_andServiceName_error(username, serviceName, &lookupError);
    // A read that found no item leaves lookupError as it was constructed, so only a non-empty
    // domain marks a failed read. An unreadable item is deleted first (its result is ignored);
    // `existing` is then empty, so the item is added fresh below.
    if (!existing && lookupError.code == kUnreadableItem && lookupError.domain == kErrorDomain) {
        deleteItemForUsername_andServiceName_error(username, serviceName, nullptr);
    } else if (!existing && !lookupError.domain.empty()) {
        if (error)
            *error = lookupError;
        return false;
    }
    // An equal password, or any existing one when updateExisting is false, succeeds without a
    // write.
    if (existing && (*existing == *password || !updateExisting))
        return true;
    int status;
    if (existing) {
        const std::string label = *serviceName;
        status = pf::Keychain::updateGenericPassword(*serviceName, *username, pf::dataFromString(*password), &label);
    } else {
        status = pf::Keychain::addGenericPassword(*serviceName, *username, pf::dataFromString(*password), *serviceName);
    }
    if (status != pf::KeychainStatus::Success)
        return fail(error, status);
    return true;
}

bool KeychainUtils::deleteItemForUsername_andServiceName_error(
    const std::optional<std::string>& username, const std::optional<std::string>& serviceName, pf::Error* error)
{
    if (!username || !serviceName)
        return fail(error, kMissingArgument);
    int status = pf::Keychain::deleteGenericPassword(*serviceName, *username);
    // Every status other than Success fails, including ItemNotFound.
    if (status != pf::KeychainStatus::Success)
        return fail(error, status);
    return true;
}
