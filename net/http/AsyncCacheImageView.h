#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/URL.h"
#include "platform/net/URLRequest.h"
#include "platform/ui/Responder.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pf {
class ActivityIndicatorView;
class Image;
class ImageView;
class URLConnection;
} // namespace pf

class AsyncCacheImageView;

// Told when a finger lifts from an AsyncCacheImageView. This platform's events carry nothing but
// their touches, so the event is the set of touches it holds.
class AsyncCacheImageViewDelegate {
public:
    virtual ~AsyncCacheImageViewDelegate() = default;
    virtual void imageTouch_withEvent_whichview(const pf::TouchSet& touches, const pf::TouchSet& event, AsyncCacheImageView& view) = 0;
};

// A view showing the picture at a URL. A picture loaded once is kept as a file in
// "<caches>/piccache" and shown from there at once (stretched to the bounds). Otherwise a grey
// spinner and the "Default" placeholder show while the bytes load over a URL connection (only when
// the internet is reachable, and not over the cellular network while the "WifiValue" setting is
// on); the picture is then written to its file (PNG when the URL names a .png, else JPEG at full
// quality) and shown scaled to fill the placeholder's size, cropped at the right or bottom.
//
// A load that fails (no connection, a status of 400 or more, bytes that are not a picture) writes
// nothing, keeps the placeholder, removes the spinner and logs one line. A cache file that no
// longer decodes is deleted (one log line) and the picture loads as if it had never been kept.
// A new load first cancels the running one (whose connection then reports nothing) and takes away
// the spinner, placeholder and picture the last load added. Freeing the view cancels its load and
// drops the answer from the shared URL cache. Main thread only.
class AsyncCacheImageView : public pf::View, public pf::Responder {
public:
    static constexpr int kSpinnerTag = 5555;
    static constexpr int kPlaceholderTag = 1002;
    // The user setting: when on, pictures are not loaded over the cellular network.
    static constexpr const char* kWifiOnlyKey = "WifiValue";
    static constexpr const char* kPlaceholderImageName = "Default";
    static constexpr double kTimeoutSeconds = 60;

    explicit AsyncCacheImageView(const pf::Rect& frame);
    static std::shared_ptr<AsyncCacheImageView> initWithFrame(const pf::Rect& frame) { return std::make_shared<AsyncCacheImageView>(frame); }
    ~AsyncCacheImageView() override;

    void loadImageFromURL(const pf::URL& url);
    // Starts the load when the network allows it (see above).
    void judgeLoadFromNet(const pf::URL& url);
    // Starts the load unconditionally.
    void loadFromNet(const pf::URL& url);

    // ---- What the running connection reports (through a forwarder that holds the view weakly)
    void connection_didReceiveResponse(int statusCode);
    void connection_didReceiveData(const pf::Data& data);
    void connectionDidFinishLoading();
    void connection_didFailWithError(const std::string& reason);

    // Logs "33333333" and hands the touches to the delegate.
    void touchesEnded(const pf::TouchSet& touches) override;

    std::shared_ptr<AsyncCacheImageViewDelegate> delegate() const { return delegate_.lock(); }
    // Not retained.
    void setDelegate(const std::shared_ptr<AsyncCacheImageViewDelegate>& delegate) { delegate_ = delegate; }

    const std::string& urlString() const { return urlString_; }
    const std::shared_ptr<pf::URLConnection>& connection() const { return connection_; }
    const std::optional<pf::URLRequest>& myRequest() const { return myRequest_; }
    const std::optional<pf::Data>& data() const { return data_; }
    // The picture on show (from the file or the load), or null.
    std::shared_ptr<pf::ImageView> imageView() const { return imageView_; }

    // ---- The file cache and drawing, for the view and its tests
    // 32 lower-case hex digits of the MD5 of the text's UTF-8 bytes.
    static std::string md5(std::string_view text);
    // The image drawn at the origin scaled by the larger of the two ratios (target / image), into a
    // bitmap of the target size at 1 pixel per point: it fills the target, cropped at the right
    // or bottom. Null for a missing or zero-sized image or target.
    static std::shared_ptr<pf::Image> scaleToSize_size(const std::shared_ptr<pf::Image>& image, pf::Size size);
    // "<caches>/piccache".
    static std::string cacheDirectory();
    // The extension of the URL path's last segment when it is 1 to 8 ASCII letters or digits,
    // else empty (the host, query and fragment never count).
    static std::string pathExtensionForURLString(std::string_view urlText);
    // The MD5 of the URL text with its percent escapes decoded (of the raw text when they do not
    // decode to UTF-8), then "." and the extension when there is one. Only hex digits, a dot,
    // letters and digits: the file always lands directly in the cache folder.
    static std::string cacheFileNameForURLString(std::string_view urlText);
    static std::string cachePathForURLString(std::string_view urlText);

private:
    class Forwarder;

    void cancelLoad();
    void removeShownViews();
    void showLoading();
    void showImage(const std::shared_ptr<pf::Image>& image);
    void failLoad(const std::string& reason);
    std::shared_ptr<pf::Image> imageFromCacheFile(const std::string& path);

    std::shared_ptr<pf::URLConnection> connection_;
    std::shared_ptr<Forwarder> forwarder_;
    std::optional<pf::Data> data_;
    std::string urlString_;
    std::optional<pf::URLRequest> myRequest_;
    std::weak_ptr<AsyncCacheImageViewDelegate> delegate_;
    int statusCode_ = 0;

    std::shared_ptr<pf::ActivityIndicatorView> spinner_;
    std::shared_ptr<pf::ImageView> placeholder_;
    std::shared_ptr<pf::ImageView> imageView_;
};
