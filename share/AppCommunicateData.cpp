/*
 * Converts between request and response objects, media messages and the flat dictionary of strings
 * that goes on the pasteboard. The writing side (ReqToData, RespToData, MakeCommand,
 * MakeMediaInternalMessage) resets the dictionary to the common fields through initCommonField,
 * then adds the fields of its kind, returning false when a length or size limit is broken. A media
 * object's file goes to fileData, not into the dictionary. The reading side starts from
 * initWithPropertList. Its accessors rebuild objects only when command_ matches, and they check
 * the limits again, because other programs write these pasteboards.
 */
#include "share/AppCommunicateData.h"

#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"

#include <algorithm>
#include <limits>

namespace {

// Text is measured in UTF-16 code units, so a character outside the Basic Multilingual Plane
// counts 2. A missing field counts 0 and never breaks a limit.
std::size_t units(const std::optional<std::string>& text) { return text ? pf::utf16Length(*text) : 0; }
std::size_t bytes(const std::optional<pf::Data>& data) { return data ? data->size() : 0; }

// What the media-object kinds share: their code and where their properties go on the wire.
struct LinkFields {
    // The objectType written to the dictionary and read back by mediaMessage.
    std::uint32_t code = 0;
    std::optional<std::string> mediaUrl, lowBandUrl, dataUrl, lowBandDataUrl, extInfo;
    std::optional<pf::Data> file;
};

std::optional<LinkFields> linkFields(const PLMediaObject& object)
{
    // Each kind fills only the slots it has and leaves the rest empty. A kind not listed gives
    // nullopt, so MakeLinkObject fails.
    if (auto* image = dynamic_cast<const PLImageObject*>(&object))
        return LinkFields { 2, image->imageUrl, {}, {}, {}, {}, image->imageData };
    if (auto* music = dynamic_cast<const PLMusicObject*>(&object))
        return LinkFields { 3, music->musicUrl, music->musicLowBandUrl, music->musicDataUrl, music->musicLowBandDataUrl, {}, {} };
    if (auto* video = dynamic_cast<const PLVideoObject*>(&object))
        return LinkFields { 4, video->videoUrl, video->videoLowBandUrl, {}, {}, {}, {} };
    if (auto* page = dynamic_cast<const PLWebpageObject*>(&object))
        return LinkFields { 5, page->webpageUrl, {}, {}, {}, {}, {} };
    if (auto* extend = dynamic_cast<const PLAppExtendObject*>(&object))
        return LinkFields { 7, extend->url, {}, {}, {}, extend->extInfo, extend->fileData };
    if (auto* emoticon = dynamic_cast<const PLEmoticonObject*>(&object))
        return LinkFields { 8, {}, {}, {}, {}, {}, emoticon->emoticonData };
    return std::nullopt;
}

// The limits a media object's fields keep, in the order they are checked.
bool linkWithinLimits(const LinkFields& f)
{
    using D = AppCommunicateData;
    // At least one of mediaUrl, file and extInfo must be present. A music object with only
    // musicDataUrl fails here, and so does an emoticon without data.
    if (!f.mediaUrl && !f.file && !f.extInfo)
        return false;
    return units(f.extInfo) <= D::kMaximumExtInfo && units(f.mediaUrl) <= D::kMaximumURL && units(f.lowBandUrl) <= D::kMaximumURL
        && bytes(f.file) <= D::kMaximumFile && units(f.dataUrl) <= D::kMaximumURL && units(f.lowBandDataUrl) <= D::kMaximumURL;
}

} // namespace

std::int32_t AppCommunicateData::intOfString(const std::string& text)
{
    std::int64_t value = pf::integerValueOfString(text);
    // Out-of-range values are clamped, not wrapped: "99999999999" gives 2147483647.
    return std::int32_t(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::shared_ptr<AppCommunicateData> AppCommunicateData::initWithPropertList(const pf::Dictionary& dictionary)
{
    auto message = std::make_shared<AppCommunicateData>();
    // result is 0 unless the dictionary carries one. Without a string command the dictionary is
    // not kept, so string and data return nothing and the accessors that check dictionaryData_
    // return null.
    message->result = 0;
    const pf::Value& command = dictionary.get("command");
    if (!command.isString())
        return message;
    std::int64_t code = pf::integerValueOfString(command.string());
    // Clamped into the uint32 range: "-5" gives 0.
    message->command_ = std::uint32_t(std::clamp<std::int64_t>(code, 0, std::numeric_limits<std::uint32_t>::max()));
    // The whole dictionary is kept, including keys this code never reads.
    message->dictionaryData_ = dictionary;
    message->conversationAccount = message->string("account");
    // Only the exact string "1" counts as true; a missing field counts as false.
    message->returnFromApp = message->string("returnFromApp") == "1";
    if (auto result = message->string("result"))
        message->result = intOfString(*result);
    // scene keeps its default when the field is missing.
    if (auto scene = message->string("scene"))
        message->scene = intOfString(*scene);
    return message;
}

std::optional<std::string> AppCommunicateData::string(const char* key) const
{
    if (!dictionaryData_)
        return std::nullopt;
    const pf::Value& value = dictionaryData_->get(key);
    return value.isString() ? std::optional(value.string()) : std::nullopt;
}

std::optional<pf::Data> AppCommunicateData::data(const char* key) const
{
    if (!dictionaryData_)
        return std::nullopt;
    const pf::Value& value = dictionaryData_->get(key);
    return value.isData() ? std::optional(value.data()) : std::nullopt;
}

void AppCommunicateData::put(const char* key, const std::optional<std::string>& value)
{
    // A missing value writes no key at all, so readers get nullopt for it. Call only after
    // initCommonField has set the dictionary, which this dereferences.
    if (value)
        dictionaryData_->set(key, *value);
}

void AppCommunicateData::initCommonField(std::uint32_t command)
{
    command_ = command;
    // Replaces the whole dictionary, so each Make call starts fresh. returnFromApp, result and
    // conversationAccount must be set before the call.
    dictionaryData_ = pf::Dictionary {};
    dictionaryData_->set("command", std::to_string(command));
    dictionaryData_->set("returnFromApp", returnFromApp ? "1" : "0");
    dictionaryData_->set("result", std::to_string(result));
    put("account", conversationAccount);
    dictionaryData_->set("sdkver", kSDKVersion);
}

bool AppCommunicateData::MakeCommand(std::uint32_t command)
{
    initCommonField(command);
    return true;
}

bool AppCommunicateData::writeMessageOrText(bool bText, const std::optional<std::string>& text, const PLMediaMessage* message)
{
    if (bText) {
        initCommonField(kTextMessage);
        return MakeTextMessage(text);
    }
    initCommonField(kMediaMessage);
    return MakeMediaMessage(message);
}

bool AppCommunicateData::ReqToData(const BaseReq* request)
{
    if (auto* send = dynamic_cast<const SendMessageToPLReq*>(request)) {
        bool made = writeMessageOrText(send->bText, send->text, send->message.get());
        // Added after writeMessageOrText, whose initCommonField would otherwise clear it. It is
        // added whether or not the message was made.
        dictionaryData_->set("scene", std::to_string(send->scene));
        return made;
    }
    if (auto* auth = dynamic_cast<const SendAuthReq*>(request)) {
        initCommonField(kAuthRequest);
        return MakeAuthRequest(auth);
    }
    if (dynamic_cast<const GetMessageFromPLReq*>(request)) {
        initCommonField(kGetMessage);
        return true;
    }
    // An unknown kind returns false and leaves the dictionary as it was.
    return false;
}

bool AppCommunicateData::RespToData(const BaseResp* response)
{
    if (auto* get = dynamic_cast<const GetMessageFromPLResp*>(response))
        return writeMessageOrText(get->bText, get->text, get->message.get());
    if (dynamic_cast<const ShowMessageFromPLResp*>(response)) {
        initCommonField(kShowMessageAnswer);
        return true;
    }
    if (dynamic_cast<const SendMessageToPLResp*>(response)) {
        initCommonField(kSendAnswer);
        return true;
    }
    if (auto* auth = dynamic_cast<const SendAuthResp*>(response)) {
        initCommonField(kAuthAnswer);
        return MakeAuthResp(auth);
    }
    return false;
}

bool AppCommunicateData::MakeMediaMessage(const PLMediaMessage* message)
{
    // Limits are checked before any field is written. On failure the common fields are already in
    // the dictionary.
    if (!message || units(message->title) > kMaximumTitle || units(message->description) > kMaximumDescription
        || bytes(message->thumbData) > kMaximumThumbnail)
        return false;
    // A thumbnail must also decode as an image.
    if (message->thumbData && !pf::Image::imageWithData(*message->thumbData))
        return false;
    put("title", message->title);
    put("description", message->description);
    // Stored as data: on receipt, problemWithMessage accepts data only under "thumbData".
    if (message->thumbData)
        dictionaryData_->set("thumbData", *message->thumbData);
    return MakeLinkObject(message->mediaObject.get());
}

bool AppCommunicateData::MakeLinkObject(const PLMediaObject* object)
{
    if (!object)
        return false;
    auto fields = linkFields(*object);
    if (!fields || !linkWithinLimits(*fields))
        return false;
    // The code is stored as a decimal string; the extend object, for example, writes "7".
    dictionaryData_->set("objectType", std::to_string(fields->code));
    put("mediaUrl", fields->mediaUrl);
    put("mediaLowBandUrl", fields->lowBandUrl);
    put("mediaDataUrl", fields->dataUrl);
    put("mediaLowBandDataUrl", fields->lowBandDataUrl);
    put("extInfo", fields->extInfo);
    // Always replaced, so an object without a file clears any earlier one.
    fileData = fields->file;
    return true;
}

bool AppCommunicateData::MakeTextMessage(const std::optional<std::string>& text)
{
    // Empty text is refused as well as missing text. The text goes under "title", where
    // textMessage reads it back.
    if (!text || text->empty() || units(text) > kMaximumText)
        return false;
    dictionaryData_->set("title", *text);
    return true;
}

bool AppCommunicateData::MakeAuthRequest(const SendAuthReq* request)
{
    // scope is required; state may be missing.
    if (!request || !request->scope || units(request->scope) > kMaximumScope || units(request->state) > kMaximumState)
        return false;
    put("scope", request->scope);
    put("state", request->state);
    return true;
}

bool AppCommunicateData::MakeAuthResp(const SendAuthResp* response)
{
    if (!response || units(response->state) > kMaximumState)
        return false;
    put("state", response->state);
    return true;
}

// Copies the record as it is: apart from a null record there is no check, objectType is written
// whatever its value, and fileExt is written too.
bool AppCommunicateData::MakeMediaInternalMessage(const PLMediaInternalMessage* record)
{
    if (!record)
        return false;
    initCommonField(kMediaMessage);
    put("title", record->title);
    put("description", record->description);
    if (record->thumbData)
        dictionaryData_->set("thumbData", *record->thumbData);
    dictionaryData_->set("objectType", std::to_string(record->objectType));
    put("mediaUrl", record->mediaUrl);
    put("mediaLowBandUrl", record->mediaLowBandUrl);
    put("mediaDataUrl", record->mediaDataUrl);
    put("mediaLowBandDataUrl", record->mediaLowBandDataUrl);
    put("extInfo", record->extInfo);
    put("fileExt", record->fileExt);
    fileData = record->fileData;
    return true;
}

std::shared_ptr<BaseReq> AppCommunicateData::DataToReq() const
{
    // Only a media message whose object is the app-extend kind becomes a request; the other media
    // kinds give null.
    if (command_ == kGetMessage)
        return std::make_shared<GetMessageFromPLReq>();
    if (command_ == kMediaMessage) {
        auto message = mediaMessage();
        if (!message || !dynamic_cast<PLAppExtendObject*>(message->mediaObject.get()))
            return nullptr;
        auto request = std::make_shared<ShowMessageFromPLReq>();
        request->message = message;
        return request;
    }
    return nullptr;
}

std::shared_ptr<BaseResp> AppCommunicateData::DataToResp() const
{
    std::shared_ptr<BaseResp> response;
    // The old and the current send-answer commands both give a send response. Any other command
    // gives null.
    if (command_ == kAuthAnswer)
        response = std::make_shared<SendAuthResp>();
    else if (command_ == kSendAnswerOld || command_ == kSendAnswer)
        response = std::make_shared<SendMessageToPLResp>();
    if (response)
        response->errCode = result;
    return response;
}

std::shared_ptr<PLMediaMessage> AppCommunicateData::mediaMessage() const
{
    if (!dictionaryData_ || command_ != kMediaMessage)
        return nullptr;
    auto type = string("objectType");
    // Without objectType no message is rebuilt.
    if (!type)
        return nullptr;
    auto message = PLMediaMessage::message();
    message->title = string("title");
    message->description = string("description");
    message->thumbData = data("thumbData");
    // Read once and shared by the kinds that have a URL; the emoticon ignores it.
    auto url = string("mediaUrl");
    // Any other value, such as 1 or 6, gives null.
    switch (intOfString(*type)) {
    case 2: {
        auto image = PLImageObject::object();
        image->imageUrl = url;
        // The file comes from fileData, which appCommunicateDataForAppID fills after
        // initWithPropertList; the dictionary holds no file.
        image->imageData = fileData;
        message->mediaObject = image;
        break;
    }
    case 3: {
        auto music = PLMusicObject::object();
        music->musicUrl = url;
        music->musicLowBandUrl = string("mediaLowBandUrl");
        music->musicDataUrl = string("mediaDataUrl");
        music->musicLowBandDataUrl = string("mediaLowBandDataUrl");
        message->mediaObject = music;
        break;
    }
    case 4: {
        auto video = PLVideoObject::object();
        video->videoUrl = url;
        video->videoLowBandUrl = string("mediaLowBandUrl");
        message->mediaObject = video;
        break;
    }
    case 5: {
        auto page = PLWebpageObject::object();
        page->webpageUrl = url;
        message->mediaObject = page;
        break;
    }
    case 7: {
        auto extend = PLAppExtendObject::object();
        extend->url = url;
        extend->extInfo = string("extInfo");
        extend->fileData = fileData;
        message->mediaObject = extend;
        break;
    }
    case 8: {
        auto emoticon = PLEmoticonObject::object();
        emoticon->emoticonData = fileData;
        message->mediaObject = emoticon;
        break;
    }
    default:
        return nullptr;
    }
    return message;
}

std::shared_ptr<PLMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const
{
    if (!dictionaryData_ || command_ != kMediaMessage)
        return nullptr;
    auto type = string("objectType");
    if (!type)
        return nullptr;
    auto record = PLMediaInternalMessage::message();
    record->title = string("title");
    record->description = string("description");
    record->thumbData = data("thumbData");
    record->extInfo = string("extInfo");
    record->mediaUrl = string("mediaUrl");
    record->mediaLowBandUrl = string("mediaLowBandUrl");
    record->mediaDataUrl = string("mediaDataUrl");
    record->mediaLowBandDataUrl = string("mediaLowBandDataUrl");
    record->fileExt = string("fileExt");
    record->fileData = fileData;
    // Kept as given and not checked against the known kinds.
    record->objectType = std::uint32_t(intOfString(*type));
    // The same limits as on the sending side.
    if (units(record->title) > kMaximumTitle || units(record->description) > kMaximumDescription
        || bytes(record->thumbData) > kMaximumThumbnail)
        return nullptr;
    // Every field of the record goes in, whatever objectType says, so linkWithinLimits judges all
    // of them. A record with only mediaDataUrl fails its presence check.
    LinkFields fields { record->objectType, record->mediaUrl, record->mediaLowBandUrl, record->mediaDataUrl,
                        record->mediaLowBandDataUrl, record->extInfo, record->fileData };
    return linkWithinLimits(fields) ? record : nullptr;
}

std::optional<std::string> AppCommunicateData::textMessage() const
{
    if (!dictionaryData_ || command_ != kTextMessage)
        return std::nullopt;
    auto title = string("title");
    // A missing title measures 0 and is returned as nullopt; an empty title passes here.
    if (units(title) > kMaximumText)
        return std::nullopt;
    return title;
}

std::shared_ptr<PLAuthInternal> AppCommunicateData::authRequest() const
{
    if (!dictionaryData_ || command_ != kAuthRequest)
        return nullptr;
    auto record = std::make_shared<PLAuthInternal>();
    record->scope = string("scope");
    record->state = string("state");
    // As in MakeAuthRequest, scope is required and state is optional.
    if (!record->scope || units(record->scope) > kMaximumScope || units(record->state) > kMaximumState)
        return nullptr;
    return record;
}

std::shared_ptr<SendAuthResp> AppCommunicateData::authResp() const
{
    if (!dictionaryData_ || command_ != kAuthAnswer)
        return nullptr;
    auto response = std::make_shared<SendAuthResp>();
    response->state = string("state");
    if (units(response->state) > kMaximumState)
        return nullptr;
    return response;
}
