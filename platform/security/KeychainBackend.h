#pragma once

#include "platform/foundation/Data.h"

#include <string>
#include <vector>

namespace pf {

// Status codes of keychain operations. The values are the ones callers of a phone keychain test
// for, so code written against them keeps its meaning:
//   Success        0       the operation was done
//   Param          -50     an argument is missing or invalid (an empty service name)
//   NotAvailable   -25291  the secret store cannot be reached or refused the operation
//   DuplicateItem  -25299  an item with that service and account already exists
//   ItemNotFound   -25300  no item with that service and account
namespace KeychainStatus {
inline constexpr int Success = 0;
inline constexpr int Param = -50;
inline constexpr int NotAvailable = -25291;
inline constexpr int DuplicateItem = -25299;
inline constexpr int ItemNotFound = -25300;
} // namespace KeychainStatus

// The attributes of a generic-password item. An item is identified by service and account; the
// label is the name a person sees when browsing the secret store. Times are seconds since 1970
// (0 when the store does not keep them).
struct KeychainItem {
    std::string service;
    std::string account;
    std::string label;
    double creationDate = 0;
    double modificationDate = 0;
};

// Where keychain items live. The Secret Service is the real store; the in-memory store stands in
// when no Secret Service is reachable, and in tests.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // Adds an item; DuplicateItem when one with the same service and account exists.
    virtual int add(const KeychainItem& item, const Data& password) = 0;
    // Replaces the password (and the label, when one is given) of an existing item.
    virtual int update(const std::string& service, const std::string& account, const Data& password,
        const std::string* label) = 0;
    // Looks an item up; fills in whichever of attributes and password is asked for.
    virtual int find(const std::string& service, const std::string& account, KeychainItem* attributes,
        Data* password) = 0;
    virtual int remove(const std::string& service, const std::string& account) = 0;
    // The attributes of every item of a service (of every service for an empty name).
    virtual int findAll(const std::string& service, std::vector<KeychainItem>& items) = 0;

    // True when items outlive the process.
    virtual bool persists() const = 0;
};

} // namespace pf
