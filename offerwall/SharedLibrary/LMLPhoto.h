#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Lock.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class LMLPhoto;

// Told on the main thread when a background fetch of a photo ends (each operation optional).
class LMLPhotoDelegate {
public:
    virtual ~LMLPhotoDelegate() = default;
    virtual void photoDidFinishLoading(LMLPhoto& /*photo*/) { }
    virtual void photoDidFailToLoad(LMLPhoto& /*photo*/) { }
};

// One picture of the photo browser: encoded image data given at once, or read from a local file,
// or fetched from an address through the shared ad cache. A background fetch runs on a thread of
// its own and reports on the main thread; a second request while one runs is dropped. The data and
// the running mark are kept under one lock: the fetch thread writes them while the main thread
// reads them.
class LMLPhoto : public std::enable_shared_from_this<LMLPhoto> {
public:
    using Completion = std::function<void(bool success, LMLPhoto& photo)>;

    explicit LMLPhoto(std::shared_ptr<const pf::Data> data);
    explicit LMLPhoto(std::string path);
    explicit LMLPhoto(pf::URL url);

    static std::shared_ptr<LMLPhoto> photoWithImageData(pf::Data data);
    static std::shared_ptr<LMLPhoto> photoWithFilePath(const std::string& path);
    static std::shared_ptr<LMLPhoto> photoWithURL(const pf::URL& url);

    bool isImageDataAvailable() const;
    std::shared_ptr<const pf::Data> imageData() const;
    // Reads the data now when it is not known yet (file, else address), keeps it and returns it
    // (none when it could not be had).
    std::shared_ptr<const pf::Data> obtainImageData();
    // Drops the data when it can be had again (a path or an address); a data-only photo keeps it.
    void releasePhoto();
    // Start a fetch on a background thread; each does nothing while a fetch runs. The completion
    // runs on the main thread, once.
    void obtainImageDataInBackground(Completion completion);
    void obtainImageDataInBackgroundAndNotify(std::weak_ptr<LMLPhotoDelegate> delegate);
    bool isWorkingInBackground() const;

    // A number of its own, unique in the process and never 0 (views are tagged with it).
    std::uint64_t serialNumber() const { return serialNumber_; }
    const std::string& photoPath() const { return photoPath_; }
    const std::optional<pf::URL>& photoURL() const { return photoURL_; }

private:
    // Marks the fetch running; false when one runs already.
    bool beginFetch();
    void startFetch(std::weak_ptr<LMLPhotoDelegate> delegate);
    void _doObtainImageDataInBackgroundWork(const std::weak_ptr<LMLPhotoDelegate>& delegate);
    void _doFinishObtainImageDataNotifyWork(bool success);

    const std::uint64_t serialNumber_;
    const std::string photoPath_;
    const std::optional<pf::URL> photoURL_;
    mutable pf::Lock lock_;
    std::shared_ptr<const pf::Data> photoImageData_; // under lock_
    bool workingInBackground_ = false;             // under lock_
    Completion completion_;                        // under lock_
};
