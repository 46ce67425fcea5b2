/*
 * Tests ProtectionSpace equality and key round trips, then CredentialStorage over a memory
 * keychain the test inspects directly. Session credentials live only in the storage object that
 * set them. Permanent ones become keychain items named by the space's key with the user as
 * account, and a credential for the same user and space replaces the other kind. A final test runs
 * against a real Secret Service to check that permanent credentials outlive their storage and that
 * no password is written in the clear.
 */
#include "SecretServiceSession.h"

#include "platform/foundation/Log.h"
#include "platform/security/CredentialStorage.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pf {
namespace {

const ProtectionSpace kServer("Example.org", 443, kProtectionSpaceHTTPS, "Staff only", kAuthenticationMethodDefault);
const ProtectionSpace kProxy = ProtectionSpace::proxy("proxy.local", 3128, kProtectionSpaceHTTPProxy, "Squid", kAuthenticationMethodDefault);

// Map order makes the names sorted, which is why the expected vectors are alphabetical.
std::vector<std::string> users(const std::map<std::string, Credential>& credentials)
{
    std::vector<std::string> names;
    for (const auto& [user, credential] : credentials)
        names.push_back(user);
    return names;
}

TEST(ProtectionSpaceTest, SpacesDifferByEveryPartButTheHostsCase)
{
    // Host case is ignored. The four-argument form equals a space built with
    // kAuthenticationMethodDefault.
    EXPECT_EQ(kServer, ProtectionSpace("example.ORG", 443, "https", "Staff only"));
    // Each space differs from kServer in one part: port, protocol, realm case, method, or being a
    // proxy.
    const ProtectionSpace others[] = {
        ProtectionSpace("example.org", 80, "https", "Staff only"),
        ProtectionSpace("example.org", 443, "http", "Staff only"),
        ProtectionSpace("example.org", 443, "https", "staff only"),
        ProtectionSpace("example.org", 443, "https", "Staff only", kAuthenticationMethodBasic),
        ProtectionSpace::proxy("example.org", 443, "https", "Staff only"),
    };
    for (const ProtectionSpace& other : others)
        EXPECT_FALSE(other == kServer) << other.key();
    EXPECT_TRUE(kProxy.isProxy());
    // For a proxy space the scheme string is reported as the proxy type, and the protocol is
    // empty.
    EXPECT_EQ(kProxy.proxyType(), "http");
    EXPECT_EQ(kProxy.protocol(), "");
    EXPECT_TRUE(kServer.receivesCredentialSecurely());
    EXPECT_FALSE(ProtectionSpace("h", 80, "http", "r", kAuthenticationMethodBasic).receivesCredentialSecurely());
}

TEST(ProtectionSpaceTest, KeysReadBackAsTheSameSpace)
{
    // A realm with spaces, a percent sign, quotes and a newline, and also an empty realm, must
    // read back unchanged, so the key has to escape them.
    const ProtectionSpace spaces[] = {
        kServer, kProxy,
        ProtectionSpace("::1", 8080, "http", "realm with spaces, % and \"quotes\"\n", kAuthenticationMethodNTLM),
        ProtectionSpace("h", 80, "http", ""),
    };
    for (const ProtectionSpace& space : spaces) {
        auto back = ProtectionSpace::fromKey(space.key());
        ASSERT_TRUE(back) << space.key();
        EXPECT_EQ(*back, space);
        EXPECT_EQ(back->realm(), space.realm());
    }
    // The broken keys are empty, missing the realm, of an unknown kind, with a non-numeric port,
    // and with a truncated percent escape.
    for (const char* broken : { "", "server http h 80 Default", "other http h 80 Default r", "server http h port Default r",
             "server http h 80 Default %4" })
        EXPECT_FALSE(ProtectionSpace::fromKey(broken)) << broken;
}

class CredentialStorageTest : public ::testing::Test {
protected:
    // keychain_ is declared first, so it exists when storage_ is built from it.
    std::shared_ptr<MemoryKeychainBackend> keychain_ = std::make_shared<MemoryKeychainBackend>();
    CredentialStorage storage_ { keychain_ };
};

TEST_F(CredentialStorageTest, KeepsSessionCredentialsBySpaceAndUser)
{
    // The second "ann" replaces the first, and the credential with persistence None is dropped.
    EXPECT_EQ(storage_.setCredential({ "ann", "a1", CredentialPersistence::ForSession }, kServer), KeychainStatus::Success);
    storage_.setCredential({ "bob", "b1", CredentialPersistence::ForSession }, kServer);
    storage_.setCredential({ "ann", "a2", CredentialPersistence::ForSession }, kServer);
    storage_.setCredential({ "nobody", "x", CredentialPersistence::None }, kServer);
    storage_.setCredential({ "pat", "p1", CredentialPersistence::ForSession }, kProxy);

    auto credentials = storage_.credentialsForProtectionSpace(kServer);
    EXPECT_EQ(users(credentials), (std::vector<std::string> { "ann", "bob" })) << "a credential of no persistence is not kept";
    EXPECT_EQ(credentials["ann"].password, "a2") << "a user has one credential per space";
    EXPECT_EQ(users(storage_.credentialsForProtectionSpace(kProxy)), (std::vector<std::string> { "pat" }));
    EXPECT_TRUE(storage_.credentialsForProtectionSpace(ProtectionSpace("example.org", 443, "https", "Other")).empty());

    std::vector<KeychainItem> items;
    keychain_->findAll("", items);
    EXPECT_TRUE(items.empty()) << "session credentials stay out of the keychain";
    // A second storage on the same keychain sees none of the first storage's session credentials.
    EXPECT_TRUE(CredentialStorage(keychain_).credentialsForProtectionSpace(kServer).empty())
        << "session credentials belong to their storage";

    // Removal matches by user; the password is left empty.
    storage_.removeCredential({ "ann", "", CredentialPersistence::ForSession }, kServer);
    EXPECT_EQ(users(storage_.credentialsForProtectionSpace(kServer)), (std::vector<std::string> { "bob" }));
}

TEST_F(CredentialStorageTest, TheDefaultCredentialFollowsSetAndRemove)
{
    EXPECT_FALSE(storage_.defaultCredentialForProtectionSpace(kServer));
    storage_.setDefaultCredential({ "ann", "a1", CredentialPersistence::ForSession }, kServer);
    storage_.setCredential({ "bob", "b1", CredentialPersistence::ForSession }, kServer);
    EXPECT_EQ(storage_.defaultCredentialForProtectionSpace(kServer), (Credential { "ann", "a1", CredentialPersistence::ForSession }));

    // A permanent default replaces the session default and is stored in the keychain.
    storage_.setDefaultCredential({ "carl", "c1", CredentialPersistence::Permanent }, kServer);
    EXPECT_EQ(storage_.defaultCredentialForProtectionSpace(kServer), (Credential { "carl", "c1", CredentialPersistence::Permanent }));
    EXPECT_EQ(CredentialStorage(keychain_).defaultCredentialForProtectionSpace(kServer)->user, "carl")
        << "a permanent default is found by a new storage";

    // Removing the default's credential clears the default in both storages, while the other
    // session credentials stay.
    storage_.removeCredential({ "carl", "", CredentialPersistence::Permanent }, kServer);
    EXPECT_FALSE(storage_.defaultCredentialForProtectionSpace(kServer));
    EXPECT_FALSE(CredentialStorage(keychain_).defaultCredentialForProtectionSpace(kServer));
    EXPECT_EQ(users(storage_.credentialsForProtectionSpace(kServer)), (std::vector<std::string> { "ann", "bob" }));
}

TEST_F(CredentialStorageTest, PermanentCredentialsAreKeychainItemsOfTheirSpace)
{
    storage_.setCredential({ "ann", "session pw", CredentialPersistence::ForSession }, kServer);
    ASSERT_EQ(storage_.setCredential({ "ann", "kept pw", CredentialPersistence::Permanent }, kServer), KeychainStatus::Success);
    storage_.setCredential({ "pat", "proxy pw", CredentialPersistence::Permanent }, kProxy);

    Data bytes;
    // The item's service is a fixed prefix followed by the space's key, and its account is the
    // user; nullptr skips the attributes.
    ASSERT_EQ(keychain_->find("org.tiskaverun.credential " + kServer.key(), "ann", nullptr, &bytes), KeychainStatus::Success);
    EXPECT_EQ(stringFromData(bytes), "kept pw");

    auto credentials = storage_.credentialsForProtectionSpace(kServer);
    ASSERT_EQ(credentials.size(), 1u) << "the permanent credential replaced the session one";
    EXPECT_EQ(credentials["ann"].persistence, CredentialPersistence::Permanent);
    // Setting a session credential for the same user deletes the keychain item.
    storage_.setCredential({ "ann", "session again", CredentialPersistence::ForSession }, kServer);
    EXPECT_EQ(keychain_->find("org.tiskaverun.credential " + kServer.key(), "ann", nullptr, nullptr), KeychainStatus::ItemNotFound)
        << "and a session one replaces a permanent one";

    // A fresh storage returns one entry per space, holding only the permanent credential for the
    // proxy.
    auto all = CredentialStorage(keychain_).allCredentials();
    ASSERT_EQ(all.size(), 1u) << "a new storage knows only the permanent credentials";
    EXPECT_EQ(all[0].space, kProxy);
    EXPECT_EQ(all[0].credentials.at("pat").password, "proxy pw");
    EXPECT_EQ(storage_.allCredentials().size(), 2u);
}

// Permanent credentials in the real Secret Service outlive the storage that wrote them, and no
// password shows up in a log line or in any file under the keyring's home.
TEST(CredentialStorageSecretServiceTest, PermanentCredentialsSurviveAndNoPasswordIsWrittenInTheClear)
{
    REQUIRE_SECRET_SERVICE();
    auto backend = test::SecretServiceSession::shared().backend();
    const std::string secret = "pw-7f3a9c-do-not-leak";
    std::vector<std::string> lines;
    // Every log line is collected so the check below can search it; capture is reset at the end.
    setLogCapture([&](const std::string& line) { lines.push_back(line); });
    {
        CredentialStorage storage(backend);
        ASSERT_EQ(storage.setDefaultCredential({ "ann", secret, CredentialPersistence::Permanent }, kServer), KeychainStatus::Success);
        storage.setCredential({ "sam", secret + "-session", CredentialPersistence::ForSession }, kServer);
        storage.setCredential({ "pat", secret + "-proxy", CredentialPersistence::Permanent }, kProxy);
    }
    CredentialStorage later(backend);
    EXPECT_EQ(later.defaultCredentialForProtectionSpace(kServer), (Credential { "ann", secret, CredentialPersistence::Permanent }));
    // Only "ann" is found, because the session credential for "sam" died with the first storage.
    EXPECT_EQ(users(later.credentialsForProtectionSpace(kServer)), (std::vector<std::string> { "ann" }));
    EXPECT_EQ(later.credentialsForProtectionSpace(kProxy).at("pat").password, secret + "-proxy");

    for (const std::string& line : lines)
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    // The scan reports how many files it read and which ones hold the secret. A nonzero count
    // shows it actually examined the keyring's data.
    auto scan = test::SecretServiceSession::shared().scanFilesFor(secret);
    EXPECT_TRUE(scan.holding.empty()) << scan.holding.front();
    EXPECT_GT(scan.files, 0u) << "the keyring wrote its file";

    // Both permanent items are removed, so the shared backend is left without this test's
    // credentials.
    later.removeCredential({ "ann", "", CredentialPersistence::Permanent }, kServer);
    later.removeCredential({ "pat", "", CredentialPersistence::Permanent }, kProxy);
    EXPECT_TRUE(CredentialStorage(backend).allCredentials().empty());
    setLogCapture({});
}

} // namespace
} // namespace pf
