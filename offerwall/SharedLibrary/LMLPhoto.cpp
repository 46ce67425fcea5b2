/*
 * Holds one picture's encoded data, either given at construction or read on demand from a local
 * file or, through the shared ad cache, from an address, and can fetch it on a detached thread.
 * obtainImageData does the slow read without holding lock_ and takes the lock only to store the
 * result, so the first stored data wins. A background fetch first sets workingInBackground_ under
 * the lock, then startFetch runs the worker on its own thread. The worker posts the delegate call
 * and then the completion to the main run loop, in that order, and afterwards clears the mark.
 * Background fetches call shared_from_this, so the photo must be owned by a shared_ptr.
 */
#include "offerwall/SharedLibrary/LMLPhoto.h"

#include "offerwall/SharedLibrary/LMLCache.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

std::uint64_t nextSerialNumber()
{
    // Pre-increment from 0 makes the first serial 1, so 0 is never handed out; the atomic keeps
    // numbers distinct when photos are built on several threads.
    static std::atomic<std::uint64_t> counter { 0 };
    return ++counter;
}

} // namespace

LMLPhoto::LMLPhoto(std::shared_ptr<const pf::Data> data) : serialNumber_(nextSerialNumber()), photoImageData_(std::move(data))
{
}

LMLPhoto::LMLPhoto(std::string path) : serialNumber_(nextSerialNumber()), photoPath_(std::move(path)) { }

LMLPhoto::LMLPhoto(pf::URL url) : serialNumber_(nextSerialNumber()), photoURL_(std::move(url)) { }

std::shared_ptr<LMLPhoto> LMLPhoto::photoWithImageData(pf::Data data)
{
    return std::make_shared<LMLPhoto>(std::make_shared<const pf::Data>(std::move(data)));
}

std::shared_ptr<LMLPhoto> LMLPhoto::photoWithFilePath(const std::string& path)
{
    return std::make_shared<LMLPhoto>(path);
}

std::shared_ptr<LMLPhoto> LMLPhoto::photoWithURL(const pf::URL& url)
{
    return std::make_shared<LMLPhoto>(url);
}

bool LMLPhoto::isImageDataAvailable() const
{
    std::lock_guard hold(lock_);
    return photoImageData_ != nullptr;
}

std::shared_ptr<const pf::Data> LMLPhoto::imageData() const
{
    std::lock_guard hold(lock_);
    return photoImageData_;
}

std::shared_ptr<const pf::Data> LMLPhoto::obtainImageData()
{
    // Fast path: data already known is returned under the lock taken by imageData.
    if (auto known = imageData())
        return known;
    std::optional<pf::Data> read;
    // A non-empty path wins over an address; both are const, so they are read without the lock.
    if (!photoPath_.empty())
        read = LMLCache::sharedAdCache()->getDataFromLocalFile(photoPath_);
    else if (photoURL_)
        read = LMLCache::sharedAdCache()->getDataFromURL(*photoURL_, true);
    std::lock_guard hold(lock_);
    // If another thread stored data during the read, that data is kept and this read is discarded;
    // when the read failed and nothing is stored, the result is null.
    if (read && !photoImageData_)
        photoImageData_ = std::make_shared<const pf::Data>(std::move(*read));
    return photoImageData_;
}

void LMLPhoto::releasePhoto()
{
    std::lock_guard hold(lock_);
    // A data-only photo has neither source, so dropping its data would lose it for good.
    if (!photoPath_.empty() || photoURL_)
        photoImageData_.reset();
}

bool LMLPhoto::isWorkingInBackground() const
{
    std::lock_guard hold(lock_);
    return workingInBackground_;
}

bool LMLPhoto::beginFetch()
{
    std::lock_guard hold(lock_);
    if (workingInBackground_)
        return false;
    workingInBackground_ = true;
    return true;
}

void LMLPhoto::obtainImageDataInBackground(Completion completion)
{
    {
        std::lock_guard hold(lock_);
        if (workingInBackground_)
            return;
        workingInBackground_ = true;
        // An empty completion leaves any stored one in place.
        if (completion)
            completion_ = std::move(completion);
    }
    // No delegate here: only the stored completion hears the result.
    startFetch({});
}

void LMLPhoto::obtainImageDataInBackgroundAndNotify(std::weak_ptr<LMLPhotoDelegate> delegate)
{
    if (!beginFetch())
        return;
    startFetch(std::move(delegate));
}

void LMLPhoto::startFetch(std::weak_ptr<LMLPhotoDelegate> delegate)
{
    // The thread holds the photo until the fetch has ended; it runs detached.
    auto keep = shared_from_this();
    // The lambda's copy of keep holds the photo alive for the thread's whole run.
    pf::Thread thread([keep, delegate = std::move(delegate)] { keep->_doObtainImageDataInBackgroundWork(delegate); },
                      "LMLPhoto fetch");
    thread.start();
}

void LMLPhoto::_doObtainImageDataInBackgroundWork(const std::weak_ptr<LMLPhotoDelegate>& delegate)
{
    bool success = obtainImageData() != nullptr;
    auto keep = shared_from_this();
    // The delegate is looked up on the main thread: one that is gone by then hears nothing.
    pf::RunLoop::main().perform([keep, delegate, success] {
        if (auto receiver = delegate.lock()) {
            if (success)
                receiver->photoDidFinishLoading(*keep);
            else
                receiver->photoDidFailToLoad(*keep);
        }
    });
    // Posted after the delegate call, so on the main thread delegates hear first and the
    // completion second.
    pf::RunLoop::main().perform([keep, success] { keep->_doFinishObtainImageDataNotifyWork(success); });
    std::lock_guard hold(lock_);
    // Cleared right after posting, so a new fetch may begin while these notifications are still
    // queued.
    workingInBackground_ = false;
}

void LMLPhoto::_doFinishObtainImageDataNotifyWork(bool success)
{
    Completion completion;
    {
        std::lock_guard hold(lock_);
        // exchange empties completion_, so each completion runs at most once, and it is called
        // after lock_ is released.
        completion = std::exchange(completion_, {});
    }
    if (completion)
        completion(success, *this);
}
