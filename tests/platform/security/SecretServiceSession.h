#pragma once

#include "platform/security/SecretServiceKeychainBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace pf::test {

// A private Secret Service for the tests: a session bus of its own (dbus-daemon with a minimal
// configuration) and gnome-keyring-daemon on it, its login keyring created and unlocked with a
// test password, all under a fresh home in the build folder's "test-data-home" (/tmp when run
// elsewhere). Started once per test program on first use and stopped when the program's tests end.
class SecretServiceSession {
public:
    static SecretServiceSession& shared();

    // The backend on the private bus; null when the daemons could not be started (see failure()).
    std::shared_ptr<SecretServiceKeychainBackend> backend() const { return backend_; }
    const std::string& failure() const { return failure_; }
    // The temporary home of the daemons (the keyring files live below it).
    const std::string& directory() const { return directory_; }
    // What the daemons wrote below their home: how many files, and those holding the text (a
    // secret must only be there encrypted).
    struct FileScan {
        size_t files = 0;
        std::vector<std::string> holding;
    };
    FileScan scanFilesFor(const std::string& text) const;
    // The password that unlocks the test keyring.
    static constexpr const char* kKeyringPassword = "keyring-unlock-for-tests";

    void stop();

private:
    SecretServiceSession();
    bool start();

    std::string directory_;
    std::string failure_;
    int busPid_ = -1;
    int keyringPid_ = -1;
    std::shared_ptr<SecretServiceKeychainBackend> backend_;
};

} // namespace pf::test

// Skips the calling test when the private Secret Service is not there.
#define REQUIRE_SECRET_SERVICE()                                                                    \
    do {                                                                                            \
        if (!::pf::test::SecretServiceSession::shared().backend())                                  \
            GTEST_SKIP() << "no private Secret Service: " << ::pf::test::SecretServiceSession::shared().failure(); \
    } while (0)
