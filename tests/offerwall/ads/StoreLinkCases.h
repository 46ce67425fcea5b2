#pragma once

#include "platform/ui/URLSchemeRegistry.h"

#include <string>
#include <vector>

namespace tk::test {

// Texts an ad, a wall page or a spot may give as a store link, with the store host set to
// kStoreHost: whether each is one. A store link is a text beginning with one of the store app's
// schemes and "//" (parsed as a URL or not), a URL of those schemes, or an http(s) URL whose host
// and port are the store host's; a text that only holds the store host (in a fragment, a path, a
// user name or a script) is none, whatever its scheme would do.
struct StoreLinkCase {
    std::string text;
    bool storeLink;
    bool webAddress = false; // an http(s) URL with a host, which ads may open as a page anyway
    bool parses = true;      // else no URL: opening it fails as any other open, and nothing opens
};

inline constexpr const char* kStoreHost = "store.example.org:8443";

inline const std::vector<StoreLinkCase>& storeLinkCases()
{
    static const std::vector<StoreLinkCase> cases = {
        // Fair forms.
        { "https://store.example.org:8443/app/id42", true, true },
        { "HTTPS://STORE.Example.ORG:8443/app/id42", true, true },
        { "http://store.example.org:8443/app/id42?mt=8", true, true },
        { "https://buyer@store.example.org:8443/app/id42", true, true },
        { "https://store.example.org:8443/app/id42#reviews", true, true },
        { "itms-apps://store.example.org:8443/app/id42", true },
        { "ITMS://anything/app/id42", true },
        // Store app links that do not parse as URLs (a space, a bracket left open, a letter in the
        // port): still store links, which nothing can open.
        { "itms-apps://store.example.org:8443/app/my app/id42", true, false, false },
        { "Itms-Apps://[store.example.org/app/id42", true, false, false },
        { "itms://store.example.org:84x3/app/id42", true, false, false },
        // An http(s) text must parse to be one.
        { "https://store.example.org:8443/app/my app/id42", false, false, false },
        { "itms-app://store.example.org:8443/app/id42", false },
        // Hostile texts holding the store host.
        { "tel:10086#store.example.org:8443/", false },
        { "TEL:10086#store.example.org:8443/app/id42", false },
        { "javascript:alert('store.example.org:8443/')", false },
        { "file:///tmp/store.example.org:8443/app", false },
        { "pl5d2e8b0a47c913f6://share?to=store.example.org:8443/", false },
        { "lumo://wall/install?store.example.org:8443/", false },
        { "https://evil.test/store.example.org:8443/app/id42", false, true },
        { "https://store.example.org.evil.test:8443/app/id42", false, true },
        { "https://store.example.org.evil.test:8443/app/id42", false, true },
        { "https://evil.test/#store.example.org:8443/", false, true },
        // The store host on another port, or without one.
        { "https://store.example.org/app/id42", false, true },
        { "https://store.example.org:443/app/id42", false, true },
        { "store.example.org:8443/app/id42", false },
        { "", false },
    };
    return cases;
}

// With a store host without port, a link names the scheme's default port or none.
inline const std::vector<StoreLinkCase>& storeLinkCasesWithoutPort()
{
    static const std::vector<StoreLinkCase> cases = {
        { "https://store.example.org/app/id42", true, true },
        { "https://store.example.org:443/app/id42", true, true },
        { "http://Store.Example.org:80/app/id42", true, true },
        { "https://store.example.org:80/app/id42", false, true },
        { "http://store.example.org:8443/app/id42", false, true },
        { "tel:10086#store.example.org/", false },
    };
    return cases;
}

// Apps for the schemes of the table, so that whatever the kit tries to open would open: a text the
// kit wrongly took for a store link shows up as opened. Gone with the object.
struct StoreLinkSchemes {
    StoreLinkSchemes()
    {
        for (const char* scheme : kSchemes)
            pf::URLSchemeRegistry::registerScheme(scheme, "org.example.opener");
    }
    ~StoreLinkSchemes()
    {
        for (const char* scheme : kSchemes)
            pf::URLSchemeRegistry::unregisterScheme(scheme);
    }
    static constexpr const char* kSchemes[] = { "itms-apps", "itms", "tel", "javascript", "file", "pl5d2e8b0a47c913f6" };
};

} // namespace tk::test
