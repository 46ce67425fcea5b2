/*
 * Keeps a local copy of one URL's content in a file under the caches folder, named from the host
 * and a hash of the URL. A fetch sends the file's modification time as If-Modified-Since; a 304
 * leaves the file as it is, a 200 writes the body atomically and stamps the file with the server's
 * Last-Modified, and any other status fails. A Loader receives the connection's callbacks and
 * forwards them to the file through a weak pointer. Each end of a download cancels the connection
 * before the delegate hears of it, and only one download runs at a time.
 */
#include "bannerads/BRXCachedFile.h"

#include "platform/ui/Image.h"

#include "bannerads/BRXNetworkUtilities.h"
#include "bannerads/BRXURLConnection.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>
#include <utime.h>

namespace {
// FNV-1a: stable across runs and builds.
std::uint32_t stableHash(std::string_view text)
{
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}
}

// The connection keeps the Loader, and the Loader keeps only a weak pointer to its file, so a
// download never keeps the file alive; after the file is gone, callbacks do nothing.
class BRXCachedFile::Loader : public pf::URLConnectionDelegate {
public:
    explicit Loader(std::weak_ptr<BRXCachedFile> owner) : owner_(std::move(owner)) { }
    std::optional<pf::URLRequest> connection_willSendRequest_redirectResponse(pf::URLConnection&, const pf::URLRequest& request,
                                                                               const pf::URLResponse& redirectResponse) override
    {
        if (auto owner = owner_.lock())
            owner->redirected(request.url(), redirectResponse);
        // The request is returned unchanged, so the redirect is followed unless redirected()
        // cancels the download.
        return request;
    }
    void connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& response) override
    {
        if (auto owner = owner_.lock())
            owner->processResponse(response);
    }
    void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override
    {
        if (auto owner = owner_.lock())
            owner->receivedData_.insert(owner->receivedData_.end(), data.begin(), data.end());
    }
    std::optional<pf::CachedURLResponse> connection_willCacheResponse(pf::URLConnection&, const pf::CachedURLResponse&) override
    {
        return std::nullopt; // the file is the cache
    }
    void connectionDidFinishLoading(pf::URLConnection&) override
    {
        if (auto owner = owner_.lock())
            owner->saveDataToFile();
    }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error& error) override
    {
        if (auto owner = owner_.lock())
            owner->failed(error);
    }

private:
    std::weak_ptr<BRXCachedFile> owner_;
};

std::shared_ptr<BRXCachedFile> BRXCachedFile::initWithDelegate_URL(std::weak_ptr<BRXCachedFileDelegate> delegate, const pf::URL& url)
{
    auto file = std::make_shared<BRXCachedFile>();
    file->delegate_ = std::move(delegate);
    file->sourceURL_ = url;
    file->httpDestinationURL_ = url;
    return file;
}

// Ends any download and forgets the URL and path; the file on disk stays.
BRXCachedFile::~BRXCachedFile()
{
    delegate_.reset();
    clear();
}

std::string BRXCachedFile::folderNameForHost(std::string_view host)
{
    std::string name = pf::addingPercentEscapes(host, pf::PercentEscaping::UnreservedOnly);
    // Names that would be empty or mean the current or parent folder are changed: ".." becomes
    // "%2E%2E%" and an empty name becomes "%".
    if (name.empty() || name == "." || name == "..")
        name = pf::replacingOccurrences(name, ".", "%2E") + "%";
    return name;
}

const std::string& BRXCachedFile::filePath()
{
    // The path is built once and kept until clear(), and only when the platform reports a caches
    // folder.
    if (filePath_.empty() && sourceURL_) {
        std::string caches = pf::cachesDirectory();
        if (!caches.empty())
            filePath_ = (cacheFolder_.empty() ? BRXURLConnection::defaultCachePath() : cacheFolder_) + "/" + folderNameForHost(sourceURL_->host().value_or(""))
                + pf::format("/%x", stableHash(sourceURL_->absoluteString()));
    }
    return filePath_;
}

void BRXCachedFile::validate()
{
    // Does nothing while a download runs, so repeated calls start only one.
    if (!connection_)
        beginFetchWithCacheBuster(false);
}

void BRXCachedFile::validateWithCacheBuster()
{
    if (!connection_)
        beginFetchWithCacheBuster(true);
}

void BRXCachedFile::validateWithDelegate_URL(std::weak_ptr<BRXCachedFileDelegate> delegate, const pf::URL& url)
{
    // The old URL's file is deleted before the URL changes, because afterwards its path could no
    // longer be found.
    invalidate();
    clear();
    delegate_ = std::move(delegate);
    sourceURL_ = url;
    httpDestinationURL_ = url;
    validate();
}

void BRXCachedFile::cancel()
{
    if (connection_)
        connection_->cancel();
    connection_.reset();
    loader_.reset();
    receivedData_.clear();
    receivedModificationDate_.reset();
}

void BRXCachedFile::invalidate()
{
    cancel();
    // With the file gone, the next fetch sends no If-Modified-Since and downloads the full
    // content.
    if (!filePath().empty())
        std::remove(filePath_.c_str());
}

void BRXCachedFile::clear()
{
    cancel();
    sourceURL_.reset();
    filePath_.clear();
    httpDestinationURL_.reset();
    httpHeaders_ = pf::Value();
}

std::optional<pf::Data> BRXCachedFile::contentAsData() const
{
    // With neither a path nor a URL there is no file to read.
    if (filePath_.empty() && !sourceURL_)
        return std::nullopt;
    std::string path = const_cast<BRXCachedFile*>(this)->filePath();
    return pf::readFile(path);
}

std::string BRXCachedFile::contentAsString() const
{
    std::optional<pf::Data> data = contentAsData();
    if (!data)
        return "";
    std::string text(data->begin(), data->end());
    // Content that is not valid UTF-8 comes back as an empty string.
    return pf::isValidUTF8(text) ? text : "";
}

std::shared_ptr<pf::Image> BRXCachedFile::contentAsImage() const
{
    std::optional<pf::Data> data = contentAsData();
    if (!data)
        return nullptr;
    // A last path component containing "@2x" makes an image of scale 2, else scale 1.
    double scale = sourceURL_ && sourceURL_->lastPathComponent().find("@2x") != std::string::npos ? 2.0 : 1.0;
    return pf::Image::imageWithData(*data, scale);
}

bool BRXCachedFile::fileExists() const
{
    std::string path = const_cast<BRXCachedFile*>(this)->filePath();
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string BRXCachedFile::formatHTTPDate(double secondsSince1970)
{
    // The days start with Thursday because day 0 of the epoch was one. For day count -1, ((-1 % 7)
    // + 7) % 7 is 6, which gives "Wed".
    static const char* days[] = { "Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed" };
    static const char* months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    using namespace std::chrono;
    long long whole = static_cast<long long>(std::floor(secondsSince1970));
    auto day = floor<std::chrono::days>(sys_seconds(seconds(whole)));
    year_month_day ymd(day);
    // Seconds into the day: the whole seconds less the day's start, split below into hours,
    // minutes and seconds.
    long long inDay = whole - (long long)day.time_since_epoch().count() * 86400;
    long long dayCount = day.time_since_epoch().count();
    return pf::format("%@, %02u %@ %04d %02lld:%02lld:%02lld", std::string(days[((dayCount % 7) + 7) % 7]), unsigned(ymd.day()),
        std::string(months[unsigned(ymd.month()) - 1]), int(ymd.year()), inDay / 3600, inDay / 60 % 60, inDay % 60);
}

// The stored Last-Modified value had its "GMT" cut off in processResponse, so the zone is added
// back before parsing.
std::optional<double> BRXCachedFile::parseHTTPDate(std::string_view text)
{
    // The same layout with the zone the formatter's own (GMT).
    std::string withZone = std::string(pf::trimmed(text)) + " GMT";
    std::optional<pf::Date> date = BRXNetworkUtilities::dateFromHttpDateString(withZone);
    if (!date)
        return std::nullopt;
    return date->timeIntervalSince1970();
}

std::optional<std::string> BRXCachedFile::fileModificationDate() const
{
    std::string path = const_cast<BRXCachedFile*>(this)->filePath();
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // This value becomes the If-Modified-Since header of the next fetch.
    return formatHTTPDate(double(st.st_mtim.tv_sec));
}

std::string BRXCachedFile::description() const
{
    return pf::format("<BRXCachedFile: %p> HTTP code: %i\n\turl: %@\n\tfile: %@", static_cast<const void*>(this), httpStatusCode_,
        sourceURL_ ? sourceURL_->absoluteString() : std::string("(null)"), filePath_);
}

void BRXCachedFile::beginFetchWithCacheBuster(bool cacheBuster)
{
    if (!sourceURL_)
        return;
    // Keeps the file alive to the end of this method, even if a delegate called here drops the
    // last outside reference.
    auto self = shared_from_this();
    std::optional<pf::URL> url = sourceURL_;
    pf::URLRequest request(*url);
    if (cacheBuster) {
        // The "unique" query carries the current clock value, and the request ignores the local
        // cache, so no cache between answers with old content.
        url = BRXNetworkUtilities::appendQueryKey_value_toURL("unique", pf::format("%.0f", pf::Clock::now()), url);
        request = pf::URLRequest(*url, pf::URLRequest::ReloadIgnoringLocalCacheData);
    }
    request.setHTTPShouldHandleCookies(true);
    if (auto agent = BRXNetworkUtilities::userAgentString(); agent && !agent->empty())
        request.setValue_forHTTPHeaderField(*agent, "User-Agent");
    if (auto modified = fileModificationDate())
        request.setValue_forHTTPHeaderField(*modified, "If-Modified-Since");
    loader_ = std::make_shared<Loader>(weak_from_this());
    // The connection is made without starting, so that it can be scheduled on the current run loop
    // first.
    connection_ = BRXMNSURLConnectionFactory::sharedFactory()->newConnectionWithRequest_delegate_startImmediately(request, loader_, false);
    // With no connection the delegate hears of a failure that has no error.
    if (!connection_) {
        loader_.reset();
        if (auto d = delegate_.lock())
            d->cachedFile_downloadDidFail(*this, std::nullopt);
        return;
    }
    receivedData_.clear();
    connection_->scheduleInRunLoop_forMode(pf::RunLoop::current(), pf::kDefaultRunLoopMode);
    connection_->start();
}

void BRXCachedFile::redirected(const pf::URL& target, const pf::URLResponse& redirectResponse)
{
    auto self = shared_from_this();
    httpDestinationURL_ = target;
    // The headers are those of the redirect response, replaced later by the final response's.
    if (auto headers = BRXNetworkUtilities::headersFromResponse(redirectResponse))
        httpHeaders_ = *headers;
    if (auto d = delegate_.lock()) {
        // An error returned by the delegate vetoes the redirect: the download is cancelled and the
        // delegate is told of the failure with that error.
        if (std::optional<pf::Error> error = d->cachedFile_shouldRedirectToURL(*this, target)) {
            cancel();
            d->cachedFile_downloadDidFail(*this, error);
        }
    }
}

void BRXCachedFile::processResponse(const pf::URLResponse& response)
{
    // Responses that are not HTTP leave status, headers and state as they were.
    if (!response.isHTTPResponse())
        return;
    auto self = shared_from_this();
    httpStatusCode_ = response.statusCode();
    httpHeaders_ = response.allHeaderFields();
    receivedData_.clear();
    auto d = delegate_.lock();
    // On 200 the body follows; Last-Modified is kept up to "GMT" for stamping the file once it is
    // written.
    if (httpStatusCode_ == 200) {
        if (auto modified = response.valueForHTTPHeaderField("Last-Modified"))
            receivedModificationDate_ = modified->substr(0, modified->find("GMT"));
    } else if (httpStatusCode_ == 304) {
        cancel();
        if (d)
            d->cachedFileDownloadDidEnd(*this);
    } else {
        cancel();
        if (d)
            d->cachedFile_downloadDidFail(*this, std::nullopt);
    }
}

void BRXCachedFile::saveDataToFile()
{
    auto self = shared_from_this();
    auto d = delegate_.lock();
    const std::string& path = filePath();
    std::error_code ec;
    // The host folder may not exist yet; a failure here shows up as a failed write below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // A failure reports an error naming the path, and the file keeps its old content.
    if (path.empty() || !pf::writeFileAtomically(path, receivedData_)) {
        pf::Error error = pf::Error::make("NSCocoaErrorDomain", 512, "The file could not be written: " + path);
        cancel();
        if (d)
            d->cachedFile_downloadDidFail(*this, error);
        return;
    }
    // Setting the file's time to the server's Last-Modified makes the next If-Modified-Since
    // repeat the server's own date.
    if (receivedModificationDate_) {
        if (std::optional<double> when = parseHTTPDate(*receivedModificationDate_)) {
            struct utimbuf times { static_cast<time_t>(*when), static_cast<time_t>(*when) };
            ::utime(path.c_str(), &times);
        }
    }
    // The download is over before the delegate hears of it, so that it may start the next one.
    cancel();
    if (d)
        d->cachedFileDownloadDidEnd(*this);
}

// Like every end of a download, the connection is cancelled before the delegate is called.
void BRXCachedFile::failed(const std::optional<pf::Error>& error)
{
    auto self = shared_from_this();
    auto d = delegate_.lock();
    cancel();
    if (d)
        d->cachedFile_downloadDidFail(*this, error);
}
