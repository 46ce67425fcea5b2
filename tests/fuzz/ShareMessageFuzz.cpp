// Pasteboard bytes and answer URLs, as another program may leave them, through the share kit's
// readers: the checked property-list reader, the message decoder and the authorization parser.
#include "platform/foundation/URL.h"
#include "share/AppCommunicate.h"
#include "share/AppCommunicateData.h"
#include "share/PLApi.h"
#include "share/ParloApiUtil.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    // The first byte chooses the input: a pasteboard's property list, or an answer URL.
    if (size == 0)
        return 0;
    if (bytes[0] & 1) {
        std::string text(reinterpret_cast<const char*>(bytes + 1), size - 1);
        if (auto url = pf::URL::URLWithString(text))
            (void)PLApi::parseURLParams(url->query());
        (void)ParloApiUtil::redactedForLog(text);
        return 0;
    }
    pf::Data data(bytes + 1, bytes + size);
    pf::Value all = ParloApiUtil::propertyListFromData(data);
    if (!all.isDictionary())
        return 0;
    for (const auto& [app, entry] : all.dictionary()) {
        if (AppCommunicate::problemWithMessage(entry))
            continue;
        auto message = AppCommunicateData::initWithPropertList(entry.dictionary());
        (void)message->DataToReq();
        (void)message->DataToResp();
        (void)message->mediaInternalMessage();
        (void)message->textMessage();
        (void)message->authRequest();
        (void)message->authResp();
    }
    return 0;
}
