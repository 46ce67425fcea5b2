#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/net/URLResponse.h"

#include <memory>

namespace pf {

// A response with its body as the URL cache keeps it. The body is shared between copies, so a
// lookup or a copy never duplicates it.
class CachedURLResponse {
public:
    // Where the entry may live. This cache lives in memory only, so the first two mean the same.
    enum StoragePolicy : int { Allowed = 0, AllowedInMemoryOnly = 1, NotAllowed = 2 };

    CachedURLResponse(URLResponse response, Data data, Value userInfo = Value(), StoragePolicy policy = Allowed)
        : response_(std::move(response))
        , data_(std::make_shared<const Data>(std::move(data)))
        , userInfo_(std::move(userInfo))
        , storagePolicy_(policy)
    {
    }

    const URLResponse& response() const { return response_; }
    const Data& data() const { return *data_; }
    const Value& userInfo() const { return userInfo_; }
    StoragePolicy storagePolicy() const { return storagePolicy_; }

private:
    URLResponse response_;
    std::shared_ptr<const Data> data_;
    Value userInfo_;
    StoragePolicy storagePolicy_;
};

} // namespace pf
