#pragma once

#include <string>

namespace pf {

// How long credential storage keeps a credential: not at all, until the process ends, or in the
// keychain beyond the process.
enum class CredentialPersistence { None, ForSession, Permanent };

// A user name and password for a protection space.
struct Credential {
    std::string user;
    std::string password;
    CredentialPersistence persistence = CredentialPersistence::ForSession;

    friend bool operator==(const Credential&, const Credential&) = default;
};

} // namespace pf
