#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "share/PLApiObject.h"
#include "share/PLInternalRecords.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// One message between this app and the messaging app: turns a request or response into the
// message dictionary that travels on the "parlo_data" pasteboard (plus the file bytes that travel
// on "parlo_file"), and a dictionary taken from the pasteboard back into a request or response.
//
// The wire format is a dictionary of strings to strings, except "thumbData", which is data.
// Numbers are decimal text. Every limit of the kit is held here: an object that breaks one is
// refused (false) before anything is written; an encode that fails part-way leaves a partial
// dictionary, which the caller drops. Lengths of strings count UTF-16 units.
class AppCommunicateData {
public:
    static constexpr const char* kSDKVersion = "1.2";

    // Commands.
    static constexpr std::uint32_t kMediaMessage = 1010;
    static constexpr std::uint32_t kTextMessage = 1020;
    static constexpr std::uint32_t kAuthRequest = 1030;
    static constexpr std::uint32_t kShowMessageAnswer = 1070;
    static constexpr std::uint32_t kGetMessage = 2000;
    static constexpr std::uint32_t kSendAnswerOld = 2010;
    static constexpr std::uint32_t kSendAnswer = 2020;
    static constexpr std::uint32_t kAuthAnswer = 2030;

    // Limits.
    static constexpr std::size_t kMaximumTitle = 512;
    static constexpr std::size_t kMaximumDescription = 1024;
    static constexpr std::size_t kMaximumThumbnail = 32768;
    static constexpr std::size_t kMaximumText = 10240;
    static constexpr std::size_t kMaximumURL = 10240;
    static constexpr std::size_t kMaximumExtInfo = 2048;
    static constexpr std::size_t kMaximumFile = 10 * 1024 * 1024;
    static constexpr std::size_t kMaximumScope = 1024;
    static constexpr std::size_t kMaximumState = 1024;

    // A new message: command 0, no dictionary, no file, no account, returnFromApp false, result 1.
    AppCommunicateData() = default;
    // Decodes a dictionary taken from the pasteboard (result and scene start at 0). Without
    // "command" the message has command 0 and no dictionary. Fields of another kind than the wire
    // format's read as missing.
    static std::shared_ptr<AppCommunicateData> initWithPropertList(const pf::Dictionary& dictionary);

    const std::optional<pf::Dictionary>& propertList() const { return dictionaryData_; }
    std::uint32_t command() const { return command_; }

    // Starts a fresh dictionary with the common fields; returnFromApp, result and the account
    // must be set before.
    void initCommonField(std::uint32_t command);
    bool MakeCommand(std::uint32_t command);
    bool ReqToData(const BaseReq* request);
    bool RespToData(const BaseResp* response);
    bool MakeMediaMessage(const PLMediaMessage* message);
    bool MakeLinkObject(const PLMediaObject* object);
    bool MakeTextMessage(const std::optional<std::string>& text);
    bool MakeAuthRequest(const SendAuthReq* request);
    bool MakeAuthResp(const SendAuthResp* response);
    bool MakeMediaInternalMessage(const PLMediaInternalMessage* record);

    std::shared_ptr<BaseReq> DataToReq() const;
    std::shared_ptr<BaseResp> DataToResp() const;
    std::shared_ptr<PLMediaMessage> mediaMessage() const;
    std::shared_ptr<PLMediaInternalMessage> mediaInternalMessage() const;
    std::optional<std::string> textMessage() const;
    std::shared_ptr<PLAuthInternal> authRequest() const;
    std::shared_ptr<SendAuthResp> authResp() const;

    std::optional<pf::Data> fileData;
    std::optional<std::string> conversationAccount;
    bool returnFromApp = false;
    std::int32_t result = 1;
    std::int32_t scene = 0;

    // The decimal text read as the platform reads a number from a string, saturated to 32 bits.
    static std::int32_t intOfString(const std::string& text);

private:
    std::optional<std::string> string(const char* key) const;
    std::optional<pf::Data> data(const char* key) const;
    void put(const char* key, const std::optional<std::string>& value);
    bool writeMessageOrText(bool bText, const std::optional<std::string>& text, const PLMediaMessage* message);

    std::uint32_t command_ = 0;
    std::optional<pf::Dictionary> dictionaryData_;
};
