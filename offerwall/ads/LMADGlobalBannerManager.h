#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class LMADBannerRequestHandler;

// The banner request handlers of the process by content size identifier string: one per size,
// shared by every banner of that size, kept until the process ends. Main thread.
class LMADGlobalBannerManager {
public:
    static LMADGlobalBannerManager& sharedGlobalRequestManager();
    // Forgets every handler (tests: a new process).
    static void resetSharedInstance();

    std::shared_ptr<LMADBannerRequestHandler> requestForContentSizeIdentifier(const std::string& identifier) const;
    bool hasRequestForContentSizeIdentifier(const std::string& identifier) const;
    // Whether a handler is stored under this handler's identifier.
    bool hasRequest(const std::shared_ptr<LMADBannerRequestHandler>& handler) const;
    // Stored under its identifier, replacing any other.
    void addRequest(const std::shared_ptr<LMADBannerRequestHandler>& handler);
    void removeRequest(const std::shared_ptr<LMADBannerRequestHandler>& handler);
    void removeRequestForContentSizeIdentifier(const std::string& identifier);

    size_t count() const { return requests_.size(); }
    std::vector<std::string> allContentSizeIdentifiers() const;
    std::vector<std::shared_ptr<LMADBannerRequestHandler>> allRequests() const;

private:
    std::map<std::string, std::shared_ptr<LMADBannerRequestHandler>> requests_;
};
