/*
 * Keeps one process-wide list of interceptors behind a single mutex and answers a request with the
 * first interceptor that claims it. Registration appends only interceptors not already listed, so
 * the list keeps registration order, and intercept walks a snapshot taken under the lock.
 */
#include "platform/web/WebRequestInterceptor.h"

#include <algorithm>
#include <mutex>

namespace pf {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<WebRequestInterceptor>> interceptors;
};

// Never freed: loader threads may still ask while the process exits.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

} // namespace

void WebRequestInterceptor::registerInterceptor(const std::shared_ptr<WebRequestInterceptor>& interceptor)
{
    // A null pointer is ignored, so the list never holds null.
    if (!interceptor)
        return;
    std::lock_guard lock(registry().mutex);
    auto& list = registry().interceptors;
    // Registering the same pointer again keeps its one entry in its first place.
    if (std::find(list.begin(), list.end(), interceptor) == list.end())
        list.push_back(interceptor);
}

void WebRequestInterceptor::unregisterInterceptor(const std::shared_ptr<WebRequestInterceptor>& interceptor)
{
    std::lock_guard lock(registry().mutex);
    auto& list = registry().interceptors;
    // Removes every entry equal to the pointer; an unlisted one leaves the list unchanged.
    list.erase(std::remove(list.begin(), list.end(), interceptor), list.end());
}

std::vector<std::shared_ptr<WebRequestInterceptor>> WebRequestInterceptor::registeredInterceptors()
{
    std::lock_guard lock(registry().mutex);
    // Returns a copy, so the list may change while a caller walks the result.
    return registry().interceptors;
}

std::optional<WebInterceptedResponse> WebRequestInterceptor::intercept(const WebInterceptedRequest& request)
{
    // Asked outside the lock: an interceptor may take its time or register another.
    for (const auto& interceptor : registeredInterceptors())
        if (interceptor->canInterceptRequest(request))
            return interceptor->interceptRequest(request);
    // Also reached at once when no interceptor is registered.
    return std::nullopt;
}

} // namespace pf
