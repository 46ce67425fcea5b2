/*
 * Parses mailto and sms links for the composers. split cuts the text after the first colon at the
 * first "?", decodes the address part and reads the query with lower-case keys. Each builder then
 * fills its fields from those two parts.
 */
#include "bannerads/BRXComposerURL.h"

#include "bannerads/BRXNetworkUtilities.h"
#include "platform/foundation/Strings.h"
#include "platform/foundation/URL.h"

#include <optional>

namespace {

struct Split {
    std::string address;
    pf::Dictionary query;
};

std::string decoded(std::string_view text)
{
    std::optional<std::string> plain = pf::removingPercentEscapes(text);
    // When percent decoding fails, the raw text is kept, so a malformed escape does not empty the
    // field.
    return plain ? *plain : std::string(text);
}

Split split(std::string_view url)
{
    size_t colon = url.find(':');
    std::string_view rest = colon == std::string_view::npos ? std::string_view() : url.substr(colon + 1);
    size_t question = rest.find('?');
    Split out;
    out.address = decoded(rest.substr(0, question));
    if (question != std::string_view::npos)
        out.query = BRXNetworkUtilities::dictionaryFromQueryString_withLowercaseKeys(rest.substr(question + 1), true);
    return out;
}

std::vector<std::string> list(std::string_view text)
{
    std::vector<std::string> items;
    for (const std::string& piece : pf::componentsSeparatedByString(text, ","))
        if (std::string_view item = pf::trimmed(piece); !item.empty())
            items.emplace_back(item);
    return items;
}

std::string text(const pf::Dictionary& query, const char* key)
{
    const pf::Value& value = query.get(key);
    // A missing key or a non-string value gives an empty string.
    return value.isString() ? value.string() : std::string();
}

} // namespace

BRXComposerURL::Mail BRXComposerURL::mailFromURLString(std::string_view url)
{
    Split parts = split(url);
    Mail mail;
    // A blank address gives no To entry at all, rather than one empty recipient.
    if (std::string_view to = pf::trimmed(parts.address); !to.empty())
        mail.to.emplace_back(to);
    mail.cc = list(text(parts.query, "cc"));
    mail.bcc = list(text(parts.query, "bcc"));
    mail.subject = text(parts.query, "subject");
    mail.body = text(parts.query, "body");
    return mail;
}

BRXComposerURL::Text BRXComposerURL::textFromURLString(std::string_view url)
{
    Split parts = split(url);
    Text message;
    message.recipients = list(parts.address);
    message.body = text(parts.query, "body");
    return message;
}
