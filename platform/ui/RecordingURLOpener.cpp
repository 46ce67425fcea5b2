#include "platform/ui/RecordingURLOpener.h"

namespace pf {

bool RecordingURLOpener::openURL(const URL& url, const std::string& app)
{
    openings_.push_back({ url.absoluteString(), app });
    return true;
}

} // namespace pf
