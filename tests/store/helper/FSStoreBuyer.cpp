// An app of the block-based store component for the kill tests (see BuyerProcess.h for its
// arguments and kill points): it buys the consumable of "FSStoreConfigs.plist" (in
// $TK_RESOURCES_DIR) through FSStoreManager, whose count lives in the keychain of the Secret
// Service on $DBUS_SESSION_BUS_ADDRESS. Settled once nothing is left unfinished and the consumable
// has a count; exits 4 when the Secret Service cannot be reached, 5 when the purchase is cancelled.
#include "platform/security/Keychain.h"
#include "platform/security/SecretServiceKeychainBackend.h"
#include "store/FSStoreManager.h"
#include "tests/store/FSStoreTestConfig.h"
#include "tests/store/helper/BuyerProcess.h"

#include <cstdio>

int main(int argc, char** argv)
{
    auto arguments = buyer::start(argc, argv);
    if (!arguments)
        return 2;

    // The counts must go to the parent's keyring, never to memory alone.
    std::string reason;
    auto keyring = pf::SecretServiceKeychainBackend::connect(&reason);
    if (!keyring) {
        std::fprintf(stderr, "no Secret Service: %s\n", reason.c_str());
        return 4;
    }
    pf::Keychain::setBackend(keyring);

    auto killer = std::make_shared<buyer::ReplyStoredKiller>(arguments->killAt);
    pf::PaymentQueue::defaultQueue().addTransactionObserver(killer);
    auto manager = FSStoreManager::sharedManager();
    std::string killAt = arguments->killAt;
    return buyer::runUntilSettled(
        *arguments, [&] { return manager->isProductsAvailable(); },
        [&] {
            manager->buyFeature_onComplete_onCancelled(tk::test::kFSStoreCoins,
                [killAt](const std::string&, const pf::Data&, const auto&) {
                    if (killAt == "credited")
                        std::raise(SIGKILL);
                },
                [] { std::exit(5); });
        },
        [] { return pf::PaymentQueue::defaultQueue().transactions().empty() && FSStoreManager::numberForKey(tk::test::kFSStoreCoinsName) > 0; },
        [] { return pf::PaymentQueue::defaultQueue().transactions().empty() && FSStoreManager::numberForKey(tk::test::kFSStoreCoinsName) == 0; });
}
