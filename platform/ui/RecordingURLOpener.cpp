#include "platform/ui/RecordingURLOpener.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/URLInbox.h"

namespace pf {

bool RecordingURLOpener::openURL(const URL& url, const std::string& app)
{
    openings_.push_back({ url.absoluteString(), app });
    // An app's URL also goes to its inbox, so a peer running beside a headless app receives it.
    std::string self = Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleIdentifier").stringValue();
    if (!app.empty() && !self.empty() && !URLInbox::append(app, self, url))
        log("Cannot leave %@ in the inbox of %@", url.absoluteString(), app);
    return true;
}

} // namespace pf
