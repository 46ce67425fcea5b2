/*
 * Runs the Keychain facade's generic-password operations against two backends, chosen per run by
 * the Store parameter: a fresh in-memory backend, or the backend of the shared private Secret
 * Service session. SetUp installs the backend with Keychain::setBackend and derives a per-test
 * service name. TearDown deletes every item under that service and its ".other" variant, then
 * clears the backend. Two further tests stand apart from the parameterized suite. One reads an
 * item through a second Secret Service connection to show that it persists, and a death test
 * checks the in-memory fallback and its single log line when no session bus can be reached.
 */
#include "SecretServiceSession.h"

#include "platform/foundation/Log.h"
#include "platform/security/Keychain.h"
#include "platform/security/MemoryKeychainBackend.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace pf {
namespace {

// Every keychain test runs on both stores: in memory, and in a private Secret Service.
enum class Store { Memory, SecretService };

class KeychainTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        if (GetParam() == Store::SecretService) {
            REQUIRE_SECRET_SERVICE();
            // The shared session's backend and its daemon last across tests, so items left by one
            // test would still be there for the next; the per-test service below keeps them apart.
            Keychain::setBackend(test::SecretServiceSession::shared().backend());
        } else {
            // A new empty store for each memory run, so nothing carries over between tests.
            Keychain::setBackend(std::make_shared<MemoryKeychainBackend>());
        }
        // Items of the Secret Service outlive a test: each test has services of its own.
        service_ = std::string("tk.test.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A parameterized test's name carries the generator's suffix, e.g.
        // "AddFindUpdateAndDeleteAnItem/Memory" becomes
        // "tk.test.AddFindUpdateAndDeleteAnItem.Memory", so the two stores' runs of one test use
        // different services.
        for (char& c : service_)
            if (c == '/')
                c = '.';
    }
    void TearDown() override
    {
        std::vector<KeychainItem> items;
        // ".other" is the second service that ItemsAreKeptApartByServiceAndAccount writes to; both
        // must be emptied for the Secret Service runs.
        for (const char* suffix : { "", ".other" }) {
            Keychain::findAllGenericPasswords(service_ + suffix, items);
            for (const auto& item : items)
                Keychain::deleteGenericPassword(item.service, item.account);
        }
        // Leaves no backend installed, so the next SetUp, or the fallback test, starts from none.
        Keychain::setBackend(nullptr);
    }
    std::string service_;
};

TEST_P(KeychainTest, AddFindUpdateAndDeleteAnItem)
{
    ASSERT_EQ(Keychain::addGenericPassword(service_, "alice", dataFromString("first secret"), "Alice's item"), KeychainStatus::Success);

    KeychainItem attributes;
    Data password;
    ASSERT_EQ(Keychain::findGenericPassword(service_, "alice", &attributes, &password), KeychainStatus::Success);
    EXPECT_EQ(attributes.service, service_);
    EXPECT_EQ(attributes.account, "alice");
    EXPECT_EQ(attributes.label, "Alice's item");
    // The creation date is filled in by the backend, not by the caller.
    EXPECT_GT(attributes.creationDate, 0);
    EXPECT_EQ(stringFromData(password), "first secret");

    // Attributes alone, and the password alone.
    KeychainItem only;
    // A null password pointer asks for the attributes only.
    EXPECT_EQ(Keychain::findGenericPassword(service_, "alice", &only, nullptr), KeychainStatus::Success);
    EXPECT_EQ(only.account, "alice");
    std::string text;
    EXPECT_EQ(Keychain::findGenericPasswordString(service_, "alice", &text), KeychainStatus::Success);
    EXPECT_EQ(text, "first secret");

    // Adding an existing service and account pair is refused rather than overwriting it.
    EXPECT_EQ(Keychain::addGenericPassword(service_, "alice", dataFromString("other")), KeychainStatus::DuplicateItem);
    EXPECT_EQ(Keychain::findGenericPasswordString(service_, "alice", &text), KeychainStatus::Success);
    EXPECT_EQ(text, "first secret") << "a refused add must not change the item";

    std::string label = "renamed";
    // The label is passed by pointer; the call without one further down changes only the password.
    EXPECT_EQ(Keychain::updateGenericPassword(service_, "alice", dataFromString("second secret"), &label), KeychainStatus::Success);
    EXPECT_EQ(Keychain::findGenericPassword(service_, "alice", &attributes, &password), KeychainStatus::Success);
    EXPECT_EQ(stringFromData(password), "second secret");
    EXPECT_EQ(attributes.label, "renamed");

    EXPECT_EQ(Keychain::deleteGenericPassword(service_, "alice"), KeychainStatus::Success);
    // Once deleted, find, delete and update all report ItemNotFound rather than Success.
    EXPECT_EQ(Keychain::findGenericPassword(service_, "alice", &attributes, &password), KeychainStatus::ItemNotFound);
    EXPECT_EQ(Keychain::deleteGenericPassword(service_, "alice"), KeychainStatus::ItemNotFound);
    EXPECT_EQ(Keychain::updateGenericPassword(service_, "alice", dataFromString("x")), KeychainStatus::ItemNotFound);
}

TEST_P(KeychainTest, ItemsAreKeptApartByServiceAndAccount)
{
    // Zero bytes, high bytes and a quote would be cut short or mangled by a store that handled
    // passwords as C strings.
    Data binary = { 0, 1, 0xFF, 0x80, 0, '"' };
    ASSERT_EQ(Keychain::addGenericPassword(service_, "a", binary), KeychainStatus::Success);
    ASSERT_EQ(Keychain::addGenericPassword(service_, "b", dataFromString("bee")), KeychainStatus::Success);
    ASSERT_EQ(Keychain::addGenericPassword(service_ + ".other", "a", dataFromString("other service")), KeychainStatus::Success);
    // An empty account is accepted and kept apart from the others, unlike an empty service, which
    // is refused below.
    ASSERT_EQ(Keychain::addGenericPassword(service_, "", dataFromString("empty account")), KeychainStatus::Success);

    Data password;
    ASSERT_EQ(Keychain::findGenericPassword(service_, "a", nullptr, &password), KeychainStatus::Success);
    EXPECT_EQ(password, binary) << "passwords are bytes, NULs included";
    std::string text;
    ASSERT_EQ(Keychain::findGenericPasswordString(service_ + ".other", "a", &text), KeychainStatus::Success);
    EXPECT_EQ(text, "other service");
    ASSERT_EQ(Keychain::findGenericPasswordString(service_, "", &text), KeychainStatus::Success);
    EXPECT_EQ(text, "empty account");

    std::vector<KeychainItem> items;
    ASSERT_EQ(Keychain::findAllGenericPasswords(service_, items), KeychainStatus::Success);
    std::vector<std::string> accounts;
    for (const auto& item : items)
        accounts.push_back(item.account);
    // The order of found items is not fixed, so the accounts are sorted before comparing.
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, (std::vector<std::string> { "", "a", "b" }));

    EXPECT_EQ(Keychain::deleteGenericPassword(service_, "a"), KeychainStatus::Success);
    EXPECT_EQ(Keychain::findGenericPasswordString(service_ + ".other", "a", &text), KeychainStatus::Success)
        << "deleting one service's item leaves the other's";
}

// Each of the four operations checks the service before touching the store.
TEST_P(KeychainTest, AnEmptyServiceIsAParameterError)
{
    Data password;
    EXPECT_EQ(Keychain::addGenericPassword("", "a", dataFromString("x")), KeychainStatus::Param);
    EXPECT_EQ(Keychain::updateGenericPassword("", "a", dataFromString("x")), KeychainStatus::Param);
    EXPECT_EQ(Keychain::findGenericPassword("", "a", nullptr, &password), KeychainStatus::Param);
    EXPECT_EQ(Keychain::deleteGenericPassword("", "a"), KeychainStatus::Param);
}

// The name generator gives readable suffixes, which SetUp folds into each test's service name.
INSTANTIATE_TEST_SUITE_P(Stores, KeychainTest, ::testing::Values(Store::Memory, Store::SecretService),
    [](const auto& info) { return info.param == Store::Memory ? std::string("Memory") : std::string("SecretService"); });

TEST(SecretServiceKeychainTest, ItemsOutliveTheBackendThatWroteThem)
{
    REQUIRE_SECRET_SERVICE();
    auto first = test::SecretServiceSession::shared().backend();
    EXPECT_TRUE(first->persists());
    // Written through the shared backend, then read and removed through a second, separate
    // connection, so the item must live in the daemon and not in the backend object; the first
    // backend then finds nothing.
    ASSERT_EQ(first->add({ "tk.test.outlive", "acct", "label" }, dataFromString("kept")), KeychainStatus::Success);

    std::string reason;
    auto second = SecretServiceKeychainBackend::connect(&reason);
    ASSERT_TRUE(second) << reason;
    Data password;
    EXPECT_EQ(second->find("tk.test.outlive", "acct", nullptr, &password), KeychainStatus::Success);
    EXPECT_EQ(stringFromData(password), "kept");
    EXPECT_EQ(second->remove("tk.test.outlive", "acct"), KeychainStatus::Success);
    EXPECT_EQ(first->find("tk.test.outlive", "acct", nullptr, nullptr), KeychainStatus::ItemNotFound);
}

// Without a reachable Secret Service the keychain keeps items in memory and says once that they
// will not persist. Run in a fresh process: the session bus of a process is chosen only once.
TEST(KeychainFallbackTest, WithoutASecretServiceItemsStayInMemoryAndTheLogSaysSoOnce)
{
    // The threadsafe style re-runs the test binary for the child, so its session bus has not yet
    // been chosen when it sets the unreachable address.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if every check holds: the fallback does not persist, an item
    // round-trips, the second backend() call adds no log line, and the one line logged does not
    // contain the password.
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tk-no-bus", 1);
            std::vector<std::string> lines;
            setLogCapture([&](const std::string& line) { lines.push_back(line); });
            Keychain::setBackend(nullptr);
            bool ok = !Keychain::backend()->persists();
            ok = ok && Keychain::addGenericPassword("svc", "acct", dataFromString("hunter2-secret")) == KeychainStatus::Success;
            std::string text;
            ok = ok && Keychain::findGenericPasswordString("svc", "acct", &text) == KeychainStatus::Success && text == "hunter2-secret";
            Keychain::backend();
            ok = ok && lines.size() == 1 && lines[0].find("will not persist") != std::string::npos
                && lines[0].find("hunter2") == std::string::npos;
            setLogCapture({});
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pf
