/*
 * Shows the picture at a URL, taken from a file cache named by the MD5 of the URL or else fetched
 * over a URL connection while a spinner and placeholder show. loadImageFromURL clears the previous
 * load and its views, shows a decodable cache file at once, and otherwise shows the loading views
 * and lets judgeLoadFromNet decide whether loadFromNet starts a connection. The connection reports
 * to a Forwarder holding the view weakly, which calls the view's connection_ methods. Those
 * methods fill data_ and statusCode_. connectionDidFinishLoading then decodes the bytes, writes
 * the cache file and replaces the loading views with the scaled picture. The view must be owned by
 * a shared_ptr, since loadFromNet calls shared_from_this.
 */
#include "net/http/AsyncCacheImageView.h"

#include "net/http/Reachability.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/URLCache.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/ImageView.h"

#include <cmath>

// Hands a connection's reports to the view while it lives; a view freed or moved on to another
// load hears nothing more (the connection is cancelled too, this is the second lock on the door).
class AsyncCacheImageView::Forwarder : public pf::URLConnectionDelegate {
public:
    explicit Forwarder(std::weak_ptr<AsyncCacheImageView> view)
        : view_(std::move(view))
    {
    }
    // Set by cancelLoad. From then on target() is null even while the view lives, so a superseded
    // connection cannot feed bytes or a finish into the view's next load.
    void detach() { detached_ = true; }

    void connection_didReceiveResponse(pf::URLConnection&, const pf::URLResponse& response) override
    {
        if (auto view = target())
            view->connection_didReceiveResponse(response.isHTTPResponse() ? response.statusCode() : 0);
    }
    void connection_didReceiveData(pf::URLConnection&, const pf::Data& data) override
    {
        if (auto view = target())
            view->connection_didReceiveData(data);
    }
    void connectionDidFinishLoading(pf::URLConnection&) override
    {
        if (auto view = target())
            view->connectionDidFinishLoading();
    }
    void connection_didFailWithError(pf::URLConnection&, const pf::Error& error) override
    {
        if (auto view = target())
            view->connection_didFailWithError(error.localizedDescription());
    }

private:
    // Null once detached or once the view is freed, so each report after that is dropped.
    std::shared_ptr<AsyncCacheImageView> target() const { return detached_ ? nullptr : view_.lock(); }

    std::weak_ptr<AsyncCacheImageView> view_;
    bool detached_ = false;
};

AsyncCacheImageView::AsyncCacheImageView(const pf::Rect& frame)
    : View(frame)
{
}

// cancelLoad comes first, so no report reaches a view being destroyed. myRequest_ holds only the
// request of the latest loadFromNet, so only that answer leaves the shared URL cache.
AsyncCacheImageView::~AsyncCacheImageView()
{
    cancelLoad();
    if (myRequest_) {
        if (auto cache = pf::URLCache::sharedURLCache())
            cache->removeCachedResponseForRequest(*myRequest_);
    }
}

// Detaching before cancel drops any report the cancel itself might send. statusCode_ goes back to
// 0 so a load that finishes without a response is not judged by an old status.
void AsyncCacheImageView::cancelLoad()
{
    if (forwarder_)
        forwarder_->detach();
    if (connection_)
        connection_->cancel();
    forwarder_.reset();
    connection_.reset();
    data_.reset();
    statusCode_ = 0;
}

void AsyncCacheImageView::removeShownViews()
{
    if (spinner_) {
        spinner_->stopAnimating();
        spinner_->removeFromSuperview();
        spinner_.reset();
    }
    if (placeholder_) {
        placeholder_->removeFromSuperview();
        placeholder_.reset();
    }
    if (imageView_) {
        imageView_->removeFromSuperview();
        imageView_.reset();
    }
}

// The cancel and removal come before the cache check, so a cache hit never shows over an old
// spinner or leaves a connection running. A hit returns without touching the network.
void AsyncCacheImageView::loadImageFromURL(const pf::URL& url)
{
    cancelLoad();
    removeShownViews();
    urlString_ = url.absoluteString();
    if (auto image = imageFromCacheFile(cachePathForURLString(urlString_))) {
        showImage(image);
        return;
    }
    showLoading();
    judgeLoadFromNet(url);
}

// An undecodable file is deleted and null returned. The caller then loads from the network, and
// the next successful load writes a new file.
std::shared_ptr<pf::Image> AsyncCacheImageView::imageFromCacheFile(const std::string& path)
{
    if (!pf::FileManager::fileExists(path))
        return nullptr;
    pf::Error error;
    auto image = pf::Image::imageWithContentsOfFile(path, &error);
    if (!image) {
        pf::FileManager::removeItem(path);
        pf::log("AsyncCacheImageView: removed the cache file %@, which does not decode (%@)", path, error.localizedDescription());
    }
    return image;
}

void AsyncCacheImageView::showImage(const std::shared_ptr<pf::Image>& image)
{
    imageView_ = std::make_shared<pf::ImageView>(bounds());
    imageView_->setImage(image);
    addSubview(imageView_);
    setNeedsLayout();
    layoutIfNeeded();
}

void AsyncCacheImageView::showLoading()
{
    spinner_ = std::make_shared<pf::ActivityIndicatorView>(pf::ActivityIndicatorViewStyle::Gray);
    spinner_->setTag(kSpinnerTag);
    // The middle of the view's own bounds (its centre property is a point of the superview, which
    // would put the spinner elsewhere, even outside the view, for any view not at the origin).
    pf::Rect area = bounds();
    // Example: bounds of 100 x 60 at the origin put the spinner at (50, 30).
    spinner_->setCenter(pf::Point { area.x() + area.width() / 2, area.y() + area.height() / 2 });
    spinner_->startAnimating();
    addSubview(spinner_);

    // Below the spinner: a placeholder the size of the view on top would hide it.
    placeholder_ = std::make_shared<pf::ImageView>(bounds());
    placeholder_->setImage(pf::Image::imageNamed(kPlaceholderImageName));
    placeholder_->setTag(kPlaceholderTag);
    insertSubview_belowSubview(placeholder_, spinner_);
}

void AsyncCacheImageView::judgeLoadFromNet(const pf::URL& url)
{
    // A null reachability object counts as NotReachable. WiFi always loads, the cellular network
    // loads only while the wifi-only setting is off, and any other status starts no connection.
    auto internet = Reachability::reachabilityForInternetConnection();
    NetworkStatus status = internet ? internet->currentReachabilityStatus() : NotReachable;
    if (status == ReachableViaWiFi)
        loadFromNet(url);
    else if (status == ReachableViaWWAN && !pf::UserDefaults::standardUserDefaults()->boolForKey(kWifiOnlyKey))
        loadFromNet(url);
}

void AsyncCacheImageView::loadFromNet(const pf::URL& url)
{
    // Repeated here because loadFromNet is public and can be called without loadImageFromURL.
    cancelLoad();
    myRequest_ = pf::URLRequest(url, pf::URLRequest::UseProtocolCachePolicy, kTimeoutSeconds);
    data_ = pf::Data();
    forwarder_ = std::make_shared<Forwarder>(std::static_pointer_cast<AsyncCacheImageView>(shared_from_this()));
    connection_ = pf::URLConnection::connectionWithRequest_delegate(*myRequest_, forwarder_);
}

void AsyncCacheImageView::connection_didReceiveResponse(int statusCode)
{
    // Each response starts the body afresh, so bytes gathered under an earlier response are not
    // decoded with this one.
    statusCode_ = statusCode;
    if (data_)
        data_->clear();
}

void AsyncCacheImageView::connection_didReceiveData(const pf::Data& data)
{
    // Recreated if a failure or finish reset it, so appending never hits an empty optional.
    if (!data_)
        data_ = pf::Data();
    data_->insert(data_->end(), data.begin(), data.end());
}

// Only the spinner goes. The placeholder stays on show, and no cache file is written.
void AsyncCacheImageView::failLoad(const std::string& reason)
{
    forwarder_.reset();
    connection_.reset();
    data_.reset();
    if (spinner_) {
        spinner_->stopAnimating();
        spinner_->removeFromSuperview();
        spinner_.reset();
    }
    pf::log("AsyncCacheImageView: %@ not loaded: %@", urlString_, reason);
}

void AsyncCacheImageView::connection_didFailWithError(const std::string& reason)
{
    failLoad(reason);
}

void AsyncCacheImageView::connectionDidFinishLoading()
{
    // A non-HTTP response reports 0, so it passes this check.
    if (statusCode_ >= 400) {
        failLoad("HTTP status " + std::to_string(statusCode_));
        return;
    }
    pf::Error error;
    auto image = data_ ? pf::Image::imageWithData(*data_, 1, &error) : nullptr;
    if (!image) {
        failLoad("the bytes are not a picture (" + error.localizedDescription() + ")");
        return;
    }
    forwarder_.reset();
    connection_.reset();
    // The target is read before removeShownViews drops the placeholder. Truncation makes a 100.7 x
    // 50.2 frame a 100 x 50 bitmap. With no placeholder the target stays 0 x 0, scaleToSize_size
    // returns null and nothing is shown, though the file is still written.
    pf::Size target { 0, 0 };
    if (placeholder_) {
        pf::Rect frame = placeholder_->frame();
        target = pf::Size { std::trunc(frame.size.width), std::trunc(frame.size.height) };
    }
    removeShownViews();

    std::string directory = cacheDirectory();
    // The extension is lower-cased, so ".PNG" also picks PNG.
    std::string ext = pf::lowercaseASCII(pathExtensionForURLString(urlString_));
    pf::Data encoded = ext == "png" ? image->PNGRepresentation() : image->JPEGRepresentation(1.0);
    // A failed write is only logged. The decoded picture is still shown.
    if (!pf::createDirectoryWithParents(directory) || encoded.empty()
        || !pf::FileManager::writeContents(cachePathForURLString(urlString_), encoded, true, &error))
        pf::log("AsyncCacheImageView: the picture of %@ could not be kept: %@", urlString_, error.localizedDescription());

    if (auto scaled = scaleToSize_size(image, target))
        showImage(scaled);
    data_.reset();
}

void AsyncCacheImageView::touchesEnded(const pf::TouchSet& touches)
{
    pf::log("33333333");
    // This platform's event holds nothing but its touches, so the touch set is passed as both the
    // touches and the event.
    if (auto delegate = delegate_.lock())
        delegate->imageTouch_withEvent_whichview(touches, touches, *this);
}

std::string AsyncCacheImageView::md5(std::string_view text)
{
    return pf::md5Hex(text);
}

// Example: a 200 x 100 image into 100 x 100 gives ratios 0.5 and 1.0. The larger, 1.0, draws it at
// 200 x 100 from the origin, so the right half is cropped.
std::shared_ptr<pf::Image> AsyncCacheImageView::scaleToSize_size(const std::shared_ptr<pf::Image>& image, pf::Size size)
{
    if (!image)
        return nullptr;
    pf::Size from = image->size();
    if (!(from.width > 0 && from.height > 0 && size.width >= 1 && size.height >= 1))
        return nullptr;
    double ratio = std::max(size.width / from.width, size.height / from.height);
    pf::ImageContext context(size, false, 1);
    image->drawInRect(context.context(), pf::Rect { { 0, 0 }, { from.width * ratio, from.height * ratio } });
    return context.image();
}

std::string AsyncCacheImageView::cacheDirectory()
{
    return pf::cachesDirectory() + "/piccache";
}

std::string AsyncCacheImageView::pathExtensionForURLString(std::string_view urlText)
{
    std::string_view path = urlText.substr(0, urlText.find_first_of("?#"));
    if (size_t scheme = path.find("://"); scheme != std::string_view::npos) {
        size_t start = path.find('/', scheme + 3);
        if (start == std::string_view::npos)
            return {}; // a host and no path
        path = path.substr(start);
    }
    if (size_t slash = path.rfind('/'); slash != std::string_view::npos)
        path = path.substr(slash + 1);
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string_view ext = path.substr(dot + 1);
    if (ext.empty() || ext.size() > 8)
        return {};
    for (char c : ext)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return {};
    return std::string(ext);
}

std::string AsyncCacheImageView::cacheFileNameForURLString(std::string_view urlText)
{
    std::optional<std::string> decoded = pf::removingPercentEscapes(urlText);
    // The hash uses the decoded text but the extension uses the raw one, so "a%20b.png" and "a
    // b.png" share a file.
    std::string name = md5(decoded ? std::string_view(*decoded) : urlText);
    std::string ext = pathExtensionForURLString(urlText);
    return ext.empty() ? name : name + "." + ext;
}

std::string AsyncCacheImageView::cachePathForURLString(std::string_view urlText)
{
    return cacheDirectory() + "/" + cacheFileNameForURLString(urlText);
}
