#pragma once

#include "platform/security/KeychainBackend.h"

#include <memory>
#include <string>

namespace pf {

// Generic-password keychain items, identified by service and account, with a label and a password
// (any bytes; text is stored as its UTF-8). Every operation answers a KeychainStatus code.
//
// The items live in the desktop's Secret Service. Where none is reachable (no session bus, no
// daemon) they are kept in this process's memory only and never written anywhere; the log then
// says once that secrets will not persist.
class Keychain {
public:
    // Adds an item. Param for an empty service; DuplicateItem when the item exists.
    static int addGenericPassword(const std::string& service, const std::string& account, const Data& password,
        const std::string& label = {});
    // Replaces an existing item's password, and its label when one is given. ItemNotFound when absent.
    static int updateGenericPassword(const std::string& service, const std::string& account, const Data& password,
        const std::string* label = nullptr);
    // Looks an item up, filling in its attributes and/or its password (either may be null).
    static int findGenericPassword(const std::string& service, const std::string& account,
        KeychainItem* attributes, Data* password);
    // The password as UTF-8 text; ItemNotFound when absent.
    static int findGenericPasswordString(const std::string& service, const std::string& account, std::string* password);
    static int deleteGenericPassword(const std::string& service, const std::string& account);
    // The attributes of every item of a service (of every service for an empty name).
    static int findAllGenericPasswords(const std::string& service, std::vector<KeychainItem>& items);

    // The store in use: the Secret Service when reachable, chosen on first use.
    static std::shared_ptr<KeychainBackend> backend();
    // Makes every later operation use this store (tests choose the in-memory one, or a Secret
    // Service on a private bus). Null goes back to choosing on next use.
    static void setBackend(std::shared_ptr<KeychainBackend> backend);
};

} // namespace pf
