#pragma once

#include "bannerads/mediation/BRXMAdNetwork.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class BRXCustomEvent;

// The adapters and custom events the app links in, by the names the ad server uses. The server's
// names are looked up here and only here: a name the app did not register is a missing class.
class BRXMAdapterRegistry {
public:
    using Factory = std::function<std::shared_ptr<BRXMAdNetworkAdapter>()>;
    struct Entry {
        Factory factory;
        // False for an adapter written for an older interface (it cannot fetch banners by size).
        bool answersGetBannerWithSize = true;
    };
    static void registerAdapter(const std::string& name, Factory factory, bool answersGetBannerWithSize = true);
    static void unregisterAdapter(const std::string& name);
    static std::optional<Entry> adapterNamed(const std::string& name);

    // The custom events the app links in, by the "class_name" the ad server gives them.
    using CustomEventFactory = std::function<std::shared_ptr<BRXCustomEvent>()>;
    static void registerCustomEvent(const std::string& name, CustomEventFactory factory);
    static void unregisterCustomEvent(const std::string& name);
    static CustomEventFactory customEventNamed(const std::string& name);
};
