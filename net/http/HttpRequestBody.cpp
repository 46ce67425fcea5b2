/*
 * Builds the request body, manages the files a download is written into, and reports upload and
 * download progress. The body is kept in memory or streamed to a file depending on
 * shouldStreamPostDataFromDisk_. buildPostBody then closes that file, optionally compresses the
 * body, records postLength_ and sets Content-Length. Downloads are written lazily into temporary
 * files, which are appended to when resuming, and finishDownloadFiles moves or inflates them into
 * downloadDestinationPath_. Progress travels as signed byte deltas to the queue, the delegates and
 * the blocks through reportProgressTo on the main thread, and negative deltas take back earlier
 * reports.
 */
#include "net/http/HttpRequest.h"
#include "net/http/HttpRequestPrivate.h"

#include "net/http/HttpDataCompressor.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Strings.h"
#include "platform/net/NetErrors.h"

#include <cerrno>

using namespace http_request_internal;

// ============================================================================================
// Body
// ============================================================================================

void HttpRequest::setupPostBody()
{
    // Only disk-streaming mode touches files here. A path set beforehand is kept and not marked as
    // created, so only a generated path sets didCreateTemporaryPostDataFile_.
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyFilePath_.empty()) {
            postBodyFilePath_ = pf::FileManager::uniqueTemporaryPath("", ".body");
            didCreateTemporaryPostDataFile_ = true;
        }
        // The stream is opened once and reused by every later append until buildPostBody closes
        // it. Mode "wbe" truncates whatever the file held before.
        if (!postBodyWriteStream_) {
            pf::createDirectoryWithParents(pf::temporaryDirectory());
            postBodyWriteStream_ = std::fopen(postBodyFilePath_.c_str(), "wbe");
        }
    }
}

void HttpRequest::appendPostData(const Data& data)
{
    // setupPostBody runs even for empty data, so in disk mode the body file is created before
    // anything is appended.
    setupPostBody();
    if (data.empty())
        return;
    if (shouldStreamPostDataFromDisk_) {
        if (postBodyWriteStream_)
            std::fwrite(data.data(), 1, data.size(), postBodyWriteStream_);
    } else {
        // In memory mode bytes are appended to the vector in arrival order.
        postBody_.insert(postBody_.end(), data.begin(), data.end());
    }
}

void HttpRequest::appendPostDataFromFile(const std::string& path)
{
    setupPostBody();
    // An unreadable file returns quietly, leaving the body as it was.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file)
        return;
    // Reading in fixed pieces keeps large files out of memory, and each piece goes through
    // appendPostData so it follows the current mode. For a file two and a half chunks long there
    // are two full reads, one half read, then a read of 0 that ends the loop.
    Data chunk(kFileChunkSize);
    size_t count;
    while ((count = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
        appendPostData(Data(chunk.begin(), chunk.begin() + std::ptrdiff_t(count)));
    std::fclose(file);
}

void HttpRequest::buildPostBody()
{
    // This makes the call idempotent: a second call neither compresses again nor adds
    // Content-Length twice.
    if (haveBuiltPostBody_)
        return;
    if (!postBodyFilePath_.empty()) {
        // The stream is closed first so all buffered writes reach the file before it is compressed
        // or measured.
        if (postBodyWriteStream_) {
            std::fclose(postBodyWriteStream_);
            postBodyWriteStream_ = nullptr;
        }
        std::string path = postBodyFilePath_;
        if (shouldCompressRequestBody_) {
            // The compressed file is made only once. On failure the partly written file is removed
            // and the path cleared, so a later call starts afresh.
            if (compressedPostBodyFilePath_.empty()) {
                compressedPostBodyFilePath_ = pf::FileManager::uniqueTemporaryPath("", ".gz");
                Error error;
                if (!HttpDataCompressor::compressDataFromFile_toFile_error(postBodyFilePath_, compressedPostBodyFilePath_, &error)) {
                    pf::FileManager::removeItem(compressedPostBodyFilePath_); // what was begun of it
                    compressedPostBodyFilePath_.clear();
                    failWithError(error);
                    return;
                }
            }
            path = compressedPostBodyFilePath_;
        }
        Error error;
        // Content length is the on-disk size of whichever file will actually be sent, compressed
        // or not.
        auto size = fileSize(path, &error);
        if (!size) {
            failWithError(errorWithUnderlying(FileManagementError, pf::format("Failed to get attributes for file at path '%@'", path), error));
            return;
        }
        postLength_ = *size;
    } else {
        if (shouldCompressRequestBody_) {
            Error error;
            // postBody_ is left untouched; the gzip output is held separately in
            // compressedPostBody_.
            auto compressed = HttpDataCompressor::compressData_error(postBody_, &error);
            if (!compressed) {
                failWithError(error);
                return;
            }
            compressedPostBody_ = std::move(*compressed);
            postLength_ = compressedPostBody_.size();
        } else {
            postLength_ = postBody_.size();
        }
    }
    // An empty body adds no Content-Length and keeps the method. A non-empty body turns GET,
    // DELETE or HEAD into POST, while other methods such as PUT stay.
    if (postLength_ != 0) {
        if (requestMethod_ == "GET" || requestMethod_ == "DELETE" || requestMethod_ == "HEAD")
            requestMethod_ = "POST";
        // For example, a postLength_ of 1536 sends "Content-Length: 1536".
        addRequestHeader_value("Content-Length", pf::format("%llu", (unsigned long long)postLength_));
    }
    // Only reached on success: every failure path returns earlier, so a later call tries again.
    haveBuiltPostBody_ = true;
}

// ============================================================================================
// Download files
// ============================================================================================

void HttpRequest::updatePartialDownloadSize()
{
    // The size is measured only when resuming is allowed, a destination is set and the temporary
    // file exists; otherwise partialDownloadSize_ keeps its previous value.
    if (allowResumeForFileDownloads_ && !downloadDestinationPath_.empty() && !temporaryFileDownloadPath_.empty()
        && pf::FileManager::fileExists(temporaryFileDownloadPath_)) {
        Error error;
        auto size = fileSize(temporaryFileDownloadPath_, &error);
        if (!size) {
            failWithError(errorWithUnderlying(FileManagementError,
                pf::format("Failed to get attributes for file at path '%@'", temporaryFileDownloadPath_), error));
            return;
        }
        partialDownloadSize_ = *size;
    }
}

void HttpRequest::prepareDownloadFilesForRetry()
{
    // What the stalled attempt received is on disk before the file is measured, and the next
    // attempt opens the file again: appending after it when resuming (and the server sends the
    // range), else writing it afresh.
    closeDownloadFiles();
    updatePartialDownloadSize();
    // With 10000 bytes already on disk the header becomes "bytes=10000-", asking for everything
    // from offset 10000 on. Returning here leaves the decompressor's state in place for the
    // continued stream.
    if (partialDownloadSize_) {
        if (request_)
            request_->setHeaderField("Range", pf::format("bytes=%llu-", (unsigned long long)partialDownloadSize_));
        return;
    }
    if (request_ && allowResumeForFileDownloads_)
        request_->headers().remove("Range"); // nothing to resume after
    dataDecompressor_.reset(); // the response starts again from its first byte
}

std::FILE* HttpRequest::openDownloadFile(const std::string& path)
{
    // Append to a partial file only when the server answered the Range request with a range.
    bool append = false;
    // The file is appended to only if all of these hold: resume is allowed, a Range was sent, the
    // file exists and the response carries Content-Range. Otherwise it is truncated.
    if (allowResumeForFileDownloads_ && request_ && request_->headerField("Range") && pf::FileManager::fileExists(path))
        append = responseHeader_ && responseHeader_->headers().contains("Content-Range");
    pf::createDirectoryWithParents(pf::temporaryDirectory());
    return std::fopen(path.c_str(), append ? "abe" : "wbe");
}

bool HttpRequest::writeDownloadChunk(const std::uint8_t* bytes, size_t length, const std::optional<Data>& inflated)
{
    // Files are opened on the first chunk of each attempt; closeDownloadFiles nulls the streams,
    // so a retry reopens them.
    if (!fileDownloadOutputStream_) {
        if (temporaryFileDownloadPath_.empty())
            temporaryFileDownloadPath_ = pf::FileManager::uniqueTemporaryPath("", ".download");
        else if (allowResumeForFileDownloads_ && request_ && request_->headerField("Range") && partialDownloadSize_
                 && !(responseHeader_ && responseHeader_->headers().contains("Content-Range"))) {
            // The server sent the whole body: start over. The part counted as already there comes
            // off the size this request's response counted (none when a queue counts the size).
            const std::int64_t counted = std::min(downloadSizeCounted_, std::int64_t(partialDownloadSize_));
            // Example: with partialDownloadSize_ 5000 and downloadSizeCounted_ 12000, counted is
            // 5000, which leaves 7000 counted. With downloadSizeCounted_ 0 nothing is taken back.
            if (counted > 0) {
                incrementDownloadSizeBy(-counted);
                downloadSizeCounted_ -= counted;
            }
            // Zeroing this makes later progress count done and total from the fresh body alone.
            partialDownloadSize_ = 0;
        }
        fileDownloadOutputStream_ = openDownloadFile(temporaryFileDownloadPath_);
    }
    // Raw bytes always go to the main file. written is false if the stream could not be opened or
    // the write came up short.
    bool written = fileDownloadOutputStream_ && std::fwrite(bytes, 1, length, fileDownloadOutputStream_) == length;
    // When decoded bytes are supplied they go to a second file, and both writes must succeed.
    if (inflated) {
        if (!inflatedFileDownloadOutputStream_) {
            if (temporaryUncompressedDataDownloadPath_.empty())
                temporaryUncompressedDataDownloadPath_ = pf::FileManager::uniqueTemporaryPath("", ".inflated");
            inflatedFileDownloadOutputStream_ = openDownloadFile(temporaryUncompressedDataDownloadPath_);
        }
        written = written && inflatedFileDownloadOutputStream_
            && std::fwrite(inflated->data(), 1, inflated->size(), inflatedFileDownloadOutputStream_) == inflated->size();
    }
    if (!written) {
        // A full disk or an unwritable folder loses the download: say so instead of finishing.
        Error underlying = pf::makePOSIXError(errno ? errno : EIO);
        failWithError(errorWithUnderlying(FileManagementError,
            pf::format("Failed to write to file at path '%@'", temporaryFileDownloadPath_), underlying));
        // Cancelling after reporting the error stops further chunks from arriving.
        cancelLoad();
    }
    return written;
}

void HttpRequest::closeDownloadFiles()
{
    if (fileDownloadOutputStream_) {
        std::fclose(fileDownloadOutputStream_);
        fileDownloadOutputStream_ = nullptr;
    }
    if (inflatedFileDownloadOutputStream_) {
        std::fclose(inflatedFileDownloadOutputStream_);
        inflatedFileDownloadOutputStream_ = nullptr;
    }
}

std::optional<Error> HttpRequest::finishDownloadFiles()
{
    closeDownloadFiles();
    // With a redirect pending and resume on, the partial files stay at their temporary paths for
    // the next attempt.
    if (needsRedirect_ && shouldRedirect_ && allowResumeForFileDownloads_)
        return std::nullopt; // kept for the next attempt
    auto move = [](const std::string& from, const std::string& to) -> std::optional<Error> {
        Error error;
        if (pf::FileManager::moveItem(from, to, &error))
            return std::nullopt;
        return errorWithUnderlying(FileManagementError, pf::format("Failed to move file from '%@' to '%@'", from, to), error);
    };
    std::optional<Error> fileError;
    bool compressed = isResponseCompressed();
    // There are three outcomes: waiting-to-inflate decodes the raw file into the destination;
    // otherwise a compressed response already has its decoded file, which is moved; an
    // uncompressed response moves the raw file. The raw temporary file is removed in both
    // compressed cases.
    if (compressed && shouldWaitToInflateCompressedResponses_) {
        Error error;
        if (!HttpDataDecompressor::uncompressDataFromFile_toFile_error(temporaryFileDownloadPath_, downloadDestinationPath_, &error))
            fileError = error;
        removeTemporaryDownloadFile();
    } else if (compressed) {
        Error error;
        // The old destination is deleted first so the move does not meet an existing file.
        if (!removeFileAtPath_error(downloadDestinationPath_, &error))
            fileError = error;
        else
            fileError = move(temporaryUncompressedDataDownloadPath_, downloadDestinationPath_);
        temporaryUncompressedDataDownloadPath_.clear();
        removeTemporaryDownloadFile();
    } else {
        Error error;
        if (!removeFileAtPath_error(downloadDestinationPath_, &error)) {
            fileError = error;
        } else {
            fileError = move(temporaryFileDownloadPath_, downloadDestinationPath_);
            // The path is cleared only after an attempted move; when deletion fails it stays, so
            // removeTemporaryDownloadFile can still find the file.
            temporaryFileDownloadPath_.clear();
        }
    }
    return fileError;
}

bool HttpRequest::removeFileAtPath_error(const std::string& path, Error* error)
{
    // A missing or empty path counts as removed, so repeated calls succeed.
    if (path.empty() || !pf::FileManager::fileExists(path))
        return true;
    Error underlying;
    if (pf::FileManager::removeItem(path, &underlying))
        return true;
    if (error)
        *error = errorWithUnderlying(FileManagementError, pf::format("Failed to delete file at path '%@'", path), underlying);
    return false;
}

bool HttpRequest::removeTemporaryFile(std::string& path)
{
    if (path.empty())
        return true;
    Error error;
    bool removed = removeFileAtPath_error(path, &error);
    if (!removed)
        failWithError(error);
    // The path is cleared even when removal failed, so the error is reported once and the file is
    // no longer tracked.
    path.clear();
    return removed;
}

// Each wrapper binds removeTemporaryFile to one of the four temporary-path fields, clearing that
// field.
bool HttpRequest::removeTemporaryDownloadFile() { return removeTemporaryFile(temporaryFileDownloadPath_); }
bool HttpRequest::removeTemporaryUncompressedDownloadFile() { return removeTemporaryFile(temporaryUncompressedDataDownloadPath_); }
bool HttpRequest::removeTemporaryUploadFile() { return removeTemporaryFile(postBodyFilePath_); }
bool HttpRequest::removeTemporaryCompressedUploadFile() { return removeTemporaryFile(compressedPostBodyFilePath_); }

// ============================================================================================
// Progress
// ============================================================================================

void HttpRequest::reportProgressTo(bool toQueue, std::weak_ptr<HttpProgressDelegate> HttpRequest::*field,
                                   std::function<void(HttpProgressDelegate&, HttpRequest&)> call)
{
    // Nothing is queued for an empty field; the target is read again when the call runs, so one
    // cleared in the meantime gets nothing.
    {
        std::lock_guard fields(delegatesLock_);
        // The queue is checked when toQueue is set, otherwise the weak delegate field. This is
        // done under delegatesLock_ because those fields are shared with other threads.
        if (toQueue ? !queue_ : (this->*field).expired())
            return;
    }
    // Holding self() keeps the request alive until the main-thread block runs.
    auto keep = self();
    performOnMainThread([keep, toQueue, field, call] {
        std::shared_ptr<HttpProgressDelegate> target;
        {
            std::lock_guard fields(keep->delegatesLock_);
            // field is null for queue calls, so it is dereferenced only in the delegate branch.
            if (toQueue)
                target = keep->queue_;
            else
                target = (keep.get()->*field).lock();
        }
        if (target)
            call(*target, *keep);
    });
}

void HttpRequest::updateProgressIndicator(std::weak_ptr<HttpProgressDelegate> HttpRequest::*field, std::uint64_t progress, std::uint64_t total)
{
    // For example, 250 of 1000 gives 0.25. A total of 0 gives 0 rather than dividing by zero.
    float share = total == 0 ? 0.0f : float(double(progress) / double(total));
    Locked lock(shared().progressLock);
    reportProgressTo(false, field, [share](HttpProgressDelegate& target, HttpRequest&) { target.setProgress(share); });
}

void HttpRequest::performBlockOnMainThread(std::function<void()> block)
{
    performOnMainThread(std::move(block));
}

void HttpRequest::updateProgressIndicators()
{
    if (isHEADProbe())
        return;
    // Without accurate progress, updates happen once only: after completion and before
    // updatedProgress_ is set.
    if (!showAccurateProgress_ && (!complete_ || updatedProgress_))
        return;
    updateUploadProgress();
    updateDownloadProgress();
}

void HttpRequest::updateDownloadProgress()
{
    // Nothing is reported before headers arrive or during a redirect. An unknown (0) length waits
    // until completion.
    if (!responseHeader_ || needsRedirect_ || (contentLength_ == 0 && !complete_))
        return;
    // Resumed bytes count as done. With 4000 on disk, 1000 read and lastBytesRead_ at 3000, done
    // is 5000 and step is 2000.
    std::uint64_t done = totalBytesRead_ + partialDownloadSize_;
    std::int64_t step;
    if (showAccurateProgress_ && contentLength_) {
        step = std::int64_t(done) - std::int64_t(lastBytesRead_);
    } else {
        // Coarse mode sends a single step of 1, and updatedProgress_ then blocks further updates.
        step = 1;
        updatedProgress_ = true;
    }
    if (step == 0)
        return;
    auto call = [step](HttpProgressDelegate& target, HttpRequest& request) { target.request_didReceiveBytes(request, step); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::downloadProgressDelegate_, call);
    // The resumed part is added because contentLength_ covers only the requested range.
    std::uint64_t total = contentLength_ + partialDownloadSize_;
    updateProgressIndicator(&HttpRequest::downloadProgressDelegate_, done, total);
    if (bytesReceivedBlock_) {
        auto keep = self();
        performBlockOnMainThread([keep, step, total] {
            if (keep->bytesReceivedBlock_)
                keep->bytesReceivedBlock_(std::uint64_t(step), total);
        });
    }
    // The stored value makes the next call report only the difference.
    lastBytesRead_ = done;
}

void HttpRequest::updateUploadProgress()
{
    if (cancelled_ || totalBytesSent_ == 0)
        return;
    // The first partial count is treated as send-buffer fill and removed from the upload size.
    // With postLength_ 100000 and a first count of 32768, the indicator later shows
    // (sent-32768)/(100000-32768).
    if (uploadBufferSize_ == 0 && totalBytesSent_ != postLength_) {
        // The first count only measures what filled the send buffer: it is taken back.
        uploadBufferSize_ = totalBytesSent_;
        incrementUploadSizeBy(-std::int64_t(uploadBufferSize_));
    }
    std::int64_t step;
    if (showAccurateProgress_) {
        // In accurate mode nothing is reported until lastBytesSent_ is nonzero, unless the whole
        // body has been sent.
        if (totalBytesSent_ != postLength_ && lastBytesSent_ == 0)
            return;
        step = std::int64_t(totalBytesSent_) - std::int64_t(lastBytesSent_);
    } else {
        step = 1;
        updatedProgress_ = true;
    }
    if (step == 0)
        return;
    auto call = [step](HttpProgressDelegate& target, HttpRequest& request) { target.request_didSendBytes(request, step); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::uploadProgressDelegate_, call);
    updateProgressIndicator(&HttpRequest::uploadProgressDelegate_, totalBytesSent_ - uploadBufferSize_, postLength_ - uploadBufferSize_);
    if (bytesSentBlock_) {
        auto keep = self();
        std::uint64_t total = postLength_;
        performBlockOnMainThread([keep, step, total] {
            if (keep->bytesSentBlock_)
                keep->bytesSentBlock_(std::uint64_t(step), total);
        });
    }
}

// A positive length grows the expected download size and a negative one shrinks it. The same value
// goes to the queue, the delegate and the block.
void HttpRequest::incrementDownloadSizeBy(std::int64_t length)
{
    auto call = [length](HttpProgressDelegate& target, HttpRequest& request) { target.request_incrementDownloadSizeBy(request, length); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::downloadProgressDelegate_, call);
    if (downloadSizeIncrementedBlock_) {
        auto keep = self();
        performBlockOnMainThread([keep, length] {
            if (keep->downloadSizeIncrementedBlock_)
                keep->downloadSizeIncrementedBlock_(length);
        });
    }
}

void HttpRequest::incrementUploadSizeBy(std::int64_t length)
{
    auto call = [length](HttpProgressDelegate& target, HttpRequest& request) { target.request_incrementUploadSizeBy(request, length); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::uploadProgressDelegate_, call);
    if (uploadSizeIncrementedBlock_) {
        auto keep = self();
        performBlockOnMainThread([keep, length] {
            if (keep->uploadSizeIncrementedBlock_)
                keep->uploadSizeIncrementedBlock_(length);
        });
    }
}

void HttpRequest::removeDownloadProgressSoFar()
{
    // A new attempt reports its bytes and its size from the start again: what the last one
    // reported is taken back first.
    if (lastBytesRead_ != 0) {
        std::int64_t amount = -std::int64_t(lastBytesRead_);
        auto call = [amount](HttpProgressDelegate& target, HttpRequest& request) { target.request_didReceiveBytes(request, amount); };
        reportProgressTo(true, nullptr, call);
        reportProgressTo(false, &HttpRequest::downloadProgressDelegate_, call);
        lastBytesRead_ = 0;
    }
    // Only the size this request itself counted is taken back, so queue-counted sizes are left
    // alone.
    if (downloadSizeCounted_ != 0) {
        incrementDownloadSizeBy(-downloadSizeCounted_);
        downloadSizeCounted_ = 0;
    }
}

void HttpRequest::removeUploadProgressSoFar()
{
    std::int64_t amount = -std::int64_t(totalBytesSent_);
    auto call = [amount](HttpProgressDelegate& target, HttpRequest& request) { target.request_didSendBytes(request, amount); };
    reportProgressTo(true, nullptr, call);
    reportProgressTo(false, &HttpRequest::uploadProgressDelegate_, call);
    // The upload indicator drops back to 0 of postLength_.
    updateProgressIndicator(&HttpRequest::uploadProgressDelegate_, 0, postLength_);
    if (bytesSentBlock_) {
        auto keep = self();
        std::uint64_t total = postLength_;
        performBlockOnMainThread([keep, amount, total] {
            if (keep->bytesSentBlock_)
                keep->bytesSentBlock_(std::uint64_t(amount), total);
        });
    }
}
