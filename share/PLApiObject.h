#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Date.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The values the share kit's callers build and receive: requests and responses exchanged with the
// messaging app, the media message a share carries, its six kinds of media object, and the
// callback protocol. They hold data only: every rule about sizes and encodings is the codec's
// (AppCommunicateData). Fixed-shape records, so plain structs with public fields; "none" is an
// empty optional (a set empty string is not the same as none). The kinds are told apart by class
// (dynamic_cast), so a subclass counts as its base, as the codec expects.

class PLMediaMessage;

class BaseReq {
public:
    virtual ~BaseReq() = default;
    std::int32_t type = 0;
};

class SendMessageToPLReq : public BaseReq {
public:
    std::optional<std::string> text;
    std::shared_ptr<PLMediaMessage> message;
    bool bText = false; // true sends the text, false the media message
    std::int32_t scene = 0; // 0 a conversation, 1 the timeline
};

class SendAuthReq : public BaseReq {
public:
    std::optional<std::string> scope;
    std::optional<std::string> state;
};

class GetMessageFromPLReq : public BaseReq {};

class ShowMessageFromPLReq : public BaseReq {
public:
    std::shared_ptr<PLMediaMessage> message;
};

class BaseResp {
public:
    virtual ~BaseResp() = default;
    std::int32_t errCode = 0;
    std::optional<std::string> errStr;
    std::int32_t type = 0;
};

class SendMessageToPLResp : public BaseResp {};

class SendAuthResp : public BaseResp {
public:
    std::optional<std::string> userName;
    std::optional<std::string> token;
    std::optional<pf::Date> expireDate;
    std::optional<std::string> state;
};

class GetMessageFromPLResp : public BaseResp {
public:
    std::optional<std::string> text;
    std::shared_ptr<PLMediaMessage> message;
    bool bText = false;
};

class ShowMessageFromPLResp : public BaseResp {};

// ---- Media objects; the codec maps each onto the message fields by its kind.
class PLMediaObject {
public:
    virtual ~PLMediaObject() = default;
};

class PLImageObject : public PLMediaObject {
public:
    static std::shared_ptr<PLImageObject> object() { return std::make_shared<PLImageObject>(); }
    std::optional<pf::Data> imageData;
    std::optional<std::string> imageUrl;
};

class PLMusicObject : public PLMediaObject {
public:
    static std::shared_ptr<PLMusicObject> object() { return std::make_shared<PLMusicObject>(); }
    std::optional<std::string> musicUrl, musicLowBandUrl, musicDataUrl, musicLowBandDataUrl;
};

class PLVideoObject : public PLMediaObject {
public:
    static std::shared_ptr<PLVideoObject> object() { return std::make_shared<PLVideoObject>(); }
    std::optional<std::string> videoUrl, videoLowBandUrl;
};

class PLWebpageObject : public PLMediaObject {
public:
    static std::shared_ptr<PLWebpageObject> object() { return std::make_shared<PLWebpageObject>(); }
    std::optional<std::string> webpageUrl;
};

class PLAppExtendObject : public PLMediaObject {
public:
    static std::shared_ptr<PLAppExtendObject> object() { return std::make_shared<PLAppExtendObject>(); }
    std::optional<std::string> extInfo;
    std::optional<pf::Data> fileData;
    std::optional<std::string> url;
};

class PLEmoticonObject : public PLMediaObject {
public:
    static std::shared_ptr<PLEmoticonObject> object() { return std::make_shared<PLEmoticonObject>(); }
    std::optional<pf::Data> emoticonData;
};

namespace pf {
class Image;
}

class PLMediaMessage {
public:
    static std::shared_ptr<PLMediaMessage> message() { return std::make_shared<PLMediaMessage>(); }
    // Stores the image's JPEG encoding at quality 0.6 as the thumbnail; no image changes nothing.
    // (The codec takes at most 32768 bytes that decode as an image.)
    void setThumbImage(const std::shared_ptr<pf::Image>& image);

    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<pf::Data> thumbData;
    std::shared_ptr<PLMediaObject> mediaObject;
};

// Told of what the messaging app sends back, on the main thread from within
// PLApi::handleOpenURL_delegate. Not retained.
class PLApiDelegate {
public:
    virtual ~PLApiDelegate() = default;
    // A ShowMessageFromPLReq or GetMessageFromPLReq.
    virtual void onReq(BaseReq&) {}
    // A SendMessageToPLResp or SendAuthResp.
    virtual void onResp(BaseResp&) {}
};
