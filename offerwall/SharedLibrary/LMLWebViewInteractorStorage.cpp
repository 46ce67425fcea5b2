/*
 * Registers the storage commands. Each is keyed by the host of the asking document's normalized
 * origin, so pages of one host share pairs and no host reaches another's.
 */
#include "offerwall/SharedLibrary/LMLWebViewInteractorStorage.h"

#include "offerwall/SharedLibrary/LMLWebViewOrigins.h"
#include "offerwall/SharedLibrary/LMLWebViewStorage.h"

namespace {

// Uses the origin of the document that asked, not the page's origin.
std::string hostOf(const LMLWebViewCommand& command) { return LMLWebViewOrigins::normalized(command.origin).host; }

} // namespace

LMLWebViewInteractorStorage::LMLWebViewInteractorStorage()
{
    addAction("actionSet:", [](const LMLWebViewCommand& command) {
        const std::string& key = command.value("key");
        const std::string& value = command.value("value");
        // An empty key or value stores nothing, and set never replies.
        if (!key.empty() && !value.empty())
            LMLWebViewStorage::sharedInstance()->setValue(hostOf(command), key, value);
    });
    addAction("actionGet:", [](const LMLWebViewCommand& command) {
        // A key with no stored value replies callback(null).
        replyOrNull(command, LMLWebViewStorage::sharedInstance()->valueForKey(hostOf(command), command.value("key")));
    });
    addAction("actionClear:", [](const LMLWebViewCommand& command) {
        LMLWebViewStorage::sharedInstance()->clear(hostOf(command));
        replyOrNull(command, std::string("1"));
    });
}
