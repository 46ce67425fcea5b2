#pragma once

// The product list the FSStoreManager tests and their child process use: one consumable ("coins",
// 100 a purchase), the non-consumable and the product with hosted content of the local store.

#include "tests/support/StoreServer.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace tk::test {

constexpr const char* kFSStoreCoins = "com.pelodrin.tiskaverun.buyrefresh1";
constexpr const char* kFSStoreCoinsName = "coins";
constexpr long long kFSStoreCoinsPerPurchase = 100;

// Writes "FSStoreConfigs.plist" into the resource folder (made when missing).
inline void writeFSStoreConfigs(const std::string& resources)
{
    std::filesystem::create_directories(resources);
    std::ofstream(resources + "/FSStoreConfigs.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>Consumables</key><dict><key>" << kFSStoreCoins << "</key><dict><key>Name</key><string>" << kFSStoreCoinsName
        << "</string><key>Count</key><integer>" << kFSStoreCoinsPerPurchase << "</integer></dict></dict>"
        << "<key>Non-Consumables</key><array><string>" << StoreServer::kNonConsumable << "</string><string>"
        << StoreServer::kHostedContentProduct << "</string></array>"
        << "</dict></plist>\n";
}

} // namespace tk::test
