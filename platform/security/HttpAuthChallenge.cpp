/*
 * Splits an authentication header value into challenges, each a scheme followed by either one
 * token68 or comma-separated name=value pairs. Reader is a cursor that parse drives. Its lookahead
 * helpers, token68 and atParameter, put the position back when they don't match, so parse can try
 * the token68 form first and fall back to parameters. A challenge is appended to the caller's
 * vector as soon as it is complete, so after a false return the vector still holds the challenges
 * read before the failure.
 */
#include "platform/security/HttpAuthChallenge.h"

#include "platform/foundation/Strings.h"

#include <cstring>

namespace pf {

namespace {

// Characters of a token (a scheme, a parameter name or an unquoted value). The c != 0 test is
// needed because strchr also finds the string's terminating null, so '\0' would otherwise count as
// a token character.
bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c));
}

// The token68 alphabet without its trailing '=' padding, which token68() reads separately. It uses
// the same null guard as isTokenChar.
bool isToken68Char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c != 0 && std::strchr("-._~+/", c));
}

// A cursor over the header value.
struct Reader {
    std::string_view text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // Returns '\0' at the end, which matches none of the characters callers test for (',', '=',
    // '"'), so they stop without bounds checks of their own.
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    void skipSpace()
    {
        while (!atEnd() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    }
    std::string token()
    {
        size_t start = pos;
        while (!atEnd() && isTokenChar(text[pos]))
            ++pos;
        // Empty when the cursor is not on a token character; callers treat that as a missing
        // scheme, name or value.
        return std::string(text.substr(start, pos - start));
    }
    // A quoted string after its opening quote; nullopt when it never ends.
    std::optional<std::string> quotedString()
    {
        std::string value;
        while (!atEnd()) {
            char c = text[pos++];
            if (c == '"')
                return value;
            // A backslash makes the next character literal, so \" does not end the string. A
            // backslash as the last character leaves the string unterminated.
            if (c == '\\') {
                if (atEnd())
                    return std::nullopt;
                c = text[pos++];
            }
            value += c;
        }
        return std::nullopt;
    }
    // A token68 when one stands here as the whole of the challenge's data; the cursor moves past
    // it only then.
    std::optional<std::string> token68()
    {
        size_t start = pos;
        while (!atEnd() && isToken68Char(text[pos]))
            ++pos;
        if (pos == start) {
            pos = start;
            return std::nullopt;
        }
        // Padding is allowed only at the end, so "abc==" stays whole.
        while (!atEnd() && text[pos] == '=')
            ++pos;
        size_t end = pos;
        skipSpace();
        // Only a token68 followed by the end or a comma counts. In realm="x" the scan takes
        // "realm=", but the next character is '"', so the cursor goes back and the text is read as
        // parameters.
        if (atEnd() || peek() == ',')
            return std::string(text.substr(start, end - start));
        pos = start;
        return std::nullopt;
    }
    // True when a "name =" parameter starts here.
    bool atParameter()
    {
        size_t start = pos;
        // The cursor returns to start whatever the outcome, so parse reads the name again
        // afterwards.
        bool parameter = !token().empty();
        skipSpace();
        parameter = parameter && peek() == '=';
        pos = start;
        return parameter;
    }
};

} // namespace

std::optional<std::string> HttpAuthChallenge::parameter(std::string_view name) const
{
    // Pairs are searched in order, so the first of duplicate names wins.
    for (const auto& [key, value] : parameters) {
        if (asciiCaseInsensitiveCompare(key, name) == 0)
            return value;
    }
    return std::nullopt;
}

bool HttpAuthChallenge::parse(std::string_view headerValue, std::vector<HttpAuthChallenge>& challenges)
{
    Reader reader { headerValue };
    for (;;) {
        // Leading commas and blanks are skipped, so empty list elements such as ", , Basic" are
        // allowed. An empty or all-separator value returns true with nothing appended.
        while (reader.peek() == ',' || reader.peek() == ' ' || reader.peek() == '\t')
            ++reader.pos;
        if (reader.atEnd())
            return true;
        HttpAuthChallenge challenge;
        challenge.scheme = reader.token();
        if (challenge.scheme.empty())
            return false;
        reader.skipSpace();
        if (auto token = reader.token68()) {
            challenge.token68 = *token;
            challenges.push_back(std::move(challenge));
            continue;
        }
        // Parameters, separated by commas, until the next scheme (after a comma) or the end.
        bool afterComma = false;
        while (!reader.atEnd()) {
            if (reader.peek() == ',') {
                ++reader.pos;
                reader.skipSpace();
                afterComma = true;
                continue;
            }
            // After a comma, text that is not name= starts the next challenge: in `Digest
            // nonce="n", Basic realm="r"`, "Basic" ends Digest's list. Without a comma before it,
            // such text is stray and the whole value fails.
            if (!reader.atParameter()) {
                if (!afterComma)
                    return false;
                break;
            }
            afterComma = false;
            std::string name = lowercaseASCII(reader.token());
            reader.skipSpace();
            // atParameter has already shown that an '=' follows the name and any blanks, so this
            // steps over it.
            ++reader.pos; // '='
            reader.skipSpace();
            std::string value;
            if (reader.peek() == '"') {
                ++reader.pos;
                auto quoted = reader.quotedString();
                if (!quoted)
                    return false;
                value = *quoted;
            } else {
                value = reader.token();
                if (value.empty())
                    return false;
            }
            challenge.parameters.emplace_back(std::move(name), std::move(value));
            reader.skipSpace();
            // After a value only a comma or the end may follow, so `a=b c=d` fails.
            if (!reader.atEnd() && reader.peek() != ',')
                return false;
        }
        challenges.push_back(std::move(challenge));
    }
}

} // namespace pf
