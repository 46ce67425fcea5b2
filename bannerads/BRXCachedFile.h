#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLConnection.h"

#include <memory>
#include <optional>
#include <string>

class BRXCachedFile;
namespace pf {
class Image;
}

class BRXCachedFileDelegate {
public:
    virtual ~BRXCachedFileDelegate() = default;
    // An error refuses the redirect.
    virtual std::optional<pf::Error> cachedFile_shouldRedirectToURL(BRXCachedFile&, const pf::URL&) { return std::nullopt; }
    virtual void cachedFileDownloadDidEnd(BRXCachedFile&) { }
    virtual void cachedFile_downloadDidFail(BRXCachedFile&, const std::optional<pf::Error>&) { }
};

// One URL's content kept in a file under the kit's cache folder ("<Caches>/Banrix/<host>/<hash>")
// and revalidated with If-Modified-Since. The host becomes a single escaped folder name, so no URL
// can place a file outside the kit's folder.
class BRXCachedFile : public std::enable_shared_from_this<BRXCachedFile> {
public:
    static std::shared_ptr<BRXCachedFile> initWithDelegate_URL(std::weak_ptr<BRXCachedFileDelegate> delegate, const pf::URL& url);
    ~BRXCachedFile();

    void validate();
    void validateWithCacheBuster();
    void validateWithDelegate_URL(std::weak_ptr<BRXCachedFileDelegate> delegate, const pf::URL& url);
    void cancel();
    void invalidate();
    void clear();

    std::optional<pf::Data> contentAsData() const;
    std::string contentAsString() const;
    // The file as an image (PNG or JPEG); scale 2 when the source URL's last component holds "@2x".
    std::shared_ptr<pf::Image> contentAsImage() const;
    bool fileExists() const;
    // The file's time as "EEE, dd MMM yyyy HH:mm:ss" (no zone name); none without a file.
    std::optional<std::string> fileModificationDate() const;
    static std::string formatHTTPDate(double secondsSince1970);
    static std::optional<double> parseHTTPDate(std::string_view text);
    std::string description() const;

    const std::optional<pf::URL>& sourceURL() const { return sourceURL_; }
    const std::optional<pf::URL>& httpDestinationURL() const { return httpDestinationURL_; }
    int httpStatusCode() const { return httpStatusCode_; }
    const pf::Value& httpHeaders() const { return httpHeaders_; }
    const pf::Value& userInfo() const { return userInfo_; }
    void setUserInfo(pf::Value info) { userInfo_ = std::move(info); }
    bool isDownloading() const { return connection_ != nullptr; }
    const std::string& filePath();
    // The folder the host folders go in (the kit's cache folder unless set before the first use).
    void setCacheFolder(std::string folder) { cacheFolder_ = std::move(folder); }
    // The folder name a host becomes.
    static std::string folderNameForHost(std::string_view host);

    BRXCachedFile() = default;

private:
    class Loader;
    friend class Loader;
    void beginFetchWithCacheBuster(bool cacheBuster);
    void redirected(const pf::URL& target, const pf::URLResponse& redirectResponse);
    void processResponse(const pf::URLResponse& response);
    void saveDataToFile();
    void failed(const std::optional<pf::Error>& error);

    std::weak_ptr<BRXCachedFileDelegate> delegate_;
    std::optional<pf::URL> sourceURL_;
    std::optional<pf::URL> httpDestinationURL_;
    std::string filePath_;
    std::string cacheFolder_;
    std::shared_ptr<pf::URLConnection> connection_;
    std::shared_ptr<Loader> loader_;
    pf::Data receivedData_;
    std::optional<std::string> receivedModificationDate_;
    int httpStatusCode_ = 0;
    pf::Value httpHeaders_;
    pf::Value userInfo_;
};
