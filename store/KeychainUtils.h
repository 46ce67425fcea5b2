#pragma once

#include "platform/foundation/Error.h"

#include <optional>
#include <string>

// Generic-password keychain items by account (user) and service, for the store manager. Errors
// are in "KeychainUtilsErrorDomain": -2000 an argument is missing, -1999 the item exists but its
// data cannot be read, else the keychain's status.
class KeychainUtils {
public:
    static constexpr const char* kErrorDomain = "KeychainUtilsErrorDomain";
    static constexpr long kMissingArgument = -2000;
    static constexpr long kUnreadableItem = -1999;

    // The password; nothing (and no error) when there is no item.
    static std::optional<std::string> getPasswordForUsername_andServiceName_error(
        const std::optional<std::string>& username, const std::optional<std::string>& serviceName, pf::Error* error);
    // Stores the password. An existing different password is replaced only with updateExisting;
    // a missing item is always added.
    static bool storeUsername_andPassword_forServiceName_updateExisting_error(const std::optional<std::string>& username,
        const std::optional<std::string>& password, const std::optional<std::string>& serviceName, bool updateExisting, pf::Error* error);
    static bool deleteItemForUsername_andServiceName_error(
        const std::optional<std::string>& username, const std::optional<std::string>& serviceName, pf::Error* error);
};
