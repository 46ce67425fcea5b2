/*
 * Builds response heads either directly or from HTTP header fields, and turns them to and from
 * keyed-archive objects. For HTTP answers, MIME type, text encoding and expected length come from
 * Content-Type and Content-Length. HTTPResponse is the one path for HTTP answers:
 * fromArchivedObject rebuilds an HTTP response through it from the stored header pairs, so those
 * fields are derived again rather than stored. The file-local parameter helper reads both the
 * charset of Content-Type and the filename of Content-Disposition. suggestedFilename removes any
 * folder part from names taken from the server or the URL.
 */
#include "platform/net/URLResponse.h"

#include "platform/foundation/Strings.h"
#include "platform/net/MimeTypes.h"

#include <algorithm>

namespace pf {

namespace {

// The value of a parameter ("charset", "filename") of a header value, unquoted; none without it.
std::optional<std::string> parameter(std::string_view value, std::string_view name)
{
    // Walks the ';'-separated pieces after the first ';'; the text before it (the type or
    // disposition itself) is never taken as a parameter.
    size_t start = value.find(';');
    while (start != std::string_view::npos) {
        size_t next = value.find(';', start + 1);
        // A piece runs to the next ';' or to the end: for text/html; charset="utf-8" the only
        // piece is the text after the semicolon, charset="utf-8" with its leading space.
        std::string_view piece = value.substr(start + 1, next == std::string_view::npos ? std::string_view::npos : next - start - 1);
        size_t equals = piece.find('=');
        // The key is lowercased before the comparison, so name must be passed in lower case;
        // "Charset" in the header then matches "charset".
        if (equals != std::string_view::npos && lowercaseASCII(trimmed(piece.substr(0, equals))) == name) {
            std::string text(trimmed(piece.substr(equals + 1)));
            // Removes one pair of surrounding quotes: "utf-8" in quotes gives utf-8.
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                text = text.substr(1, text.size() - 2);
            // An empty value does not end the search; a later parameter of the same name can still
            // answer.
            if (!text.empty())
                return text;
        }
        start = next;
    }
    return std::nullopt;
}

std::string mimeTypeForURL(const URL& url)
{
    // A path without an extension, or with one the table does not know, gives the generic binary
    // type.
    std::string extension = url.pathExtension();
    if (!extension.empty())
        if (auto type = MimeTypes::mimeTypeForExtension(extension))
            return *type;
    return "application/octet-stream";
}

} // namespace

// Every negative length becomes -1, the one value meaning unknown; the MIME type is lowercased but
// not split, so any parameters it was given stay in it.
URLResponse::URLResponse(URL url, std::string MIMEType, long long expectedContentLength, std::optional<std::string> textEncodingName)
    : url_(std::move(url))
    , mimeType_(lowercaseASCII(MIMEType))
    , expectedContentLength_(expectedContentLength < 0 ? -1 : expectedContentLength)
    , textEncodingName_(std::move(textEncodingName))
{
}

URLResponse URLResponse::HTTPResponse(URL url, int statusCode, HttpHeaders headers, std::string HTTPVersion)
{
    URLResponse response(std::move(url));
    response.http_ = true;
    response.statusCode_ = statusCode;
    response.version_ = std::move(HTTPVersion);
    // Only the text before ';' is the type: "Text/HTML; charset=UTF-8" gives "text/html", and the
    // encoding name "UTF-8" as sent.
    if (auto type = headers.value("Content-Type")) {
        std::string_view text = *type;
        response.mimeType_ = lowercaseASCII(trimmed(text.substr(0, text.find(';'))));
        response.textEncodingName_ = parameter(text, "charset");
    }
    // Also reached when Content-Type is present but has nothing before its ';'.
    if (response.mimeType_.empty())
        response.mimeType_ = mimeTypeForURL(response.url_);
    auto length = headers.value("Content-Length");
    // With a Transfer-Encoding field present, Content-Length is not used and the length stays -1.
    if (length && !headers.contains("Transfer-Encoding")) {
        std::string_view digits = trimmed(*length);
        // 18 digits always fit in a long long (at most 999999999999999999); a sign, an inner space
        // or any other character leaves -1.
        if (!digits.empty() && digits.size() <= 18 && std::all_of(digits.begin(), digits.end(), isASCIIDigit))
            response.expectedContentLength_ = integerValueOfString(digits);
    }
    // Moved last because the lookups above still read the fields.
    response.headers_ = std::move(headers);
    return response;
}

// The name is only turned into an encoding here, so a charset name the system does not know is
// still kept in textEncodingName.
std::optional<StringEncoding> URLResponse::textEncoding() const
{
    if (!textEncodingName_)
        return std::nullopt;
    return StringEncodings::encodingForIANACharsetName(*textEncodingName_);
}

std::string URLResponse::suggestedFilename() const
{
    // Only a last component: a name from the server never leads out of a folder.
    auto usable = [](const std::string& name) -> std::optional<std::string> {
        // Both slash kinds count as separators: "../../x.bin" and "dir\x.bin" both give "x.bin".
        size_t slash = name.find_last_of("/\\");
        std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        // A name ending in a separator leaves an empty last part; that, ".", ".." and a name
        // holding a NUL byte are refused, so the next source is tried.
        if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos)
            return std::nullopt;
        return last;
    };
    // Each step falls through on failure: no header, no filename parameter, or a name usable
    // refuses all lead to the URL's name.
    if (auto disposition = headers_.value("Content-Disposition"))
        if (auto name = parameter(*disposition, "filename"))
            if (auto last = usable(*name))
                return *last;
    // The URL's name passes the same filter; when it is refused too, the fixed "index.html" is
    // used.
    return usable(url_.lastPathComponent()).value_or("index.html");
}

std::optional<std::string> URLResponse::valueForHTTPHeaderField(std::string_view name) const
{
    // Joins with ", " (comma and space), where URLRequest joins with a bare ",".
    return headers_.joinedValue(name, ", ");
}

ArchivedObject URLResponse::archivedObject() const
{
    ArchivedObject object;
    object.className = http_ ? "NSHTTPURLResponse" : "NSURLResponse";
    object.fields.set("URL", url_.absoluteString());
    // An HTTP response stores only URL, status, version and header pairs; MIME type, length and
    // encoding are derived again from the fields when it is read back.
    if (http_) {
        object.fields.set("statusCode", statusCode_);
        object.fields.set("HTTPVersion", version_);
        Array fields;
        // Pairs in received order, not a dictionary, so repeated fields such as several Set-Cookie
        // lines survive the round trip.
        for (const auto& [name, value] : headers_.fields())
            fields.push_back(Value::makeArray({ name, value }));
        object.fields.set("headerFields", std::move(fields));
    } else {
        object.fields.set("MIMEType", mimeType_);
        object.fields.set("expectedContentLength", expectedContentLength_);
        if (textEncodingName_)
            object.fields.set("textEncodingName", *textEncodingName_);
    }
    return object;
}

std::optional<URLResponse> URLResponse::fromArchivedObject(const ArchivedObject& object)
{
    const Value* urlText = object.fields.find("URL");
    // A missing, non-string or unparsable URL rejects the object whatever its class.
    auto url = urlText && urlText->isString() ? URL::URLWithString(urlText->string()) : std::nullopt;
    if (!url)
        return std::nullopt;
    if (object.className == "NSHTTPURLResponse") {
        const Value* status = object.fields.find("statusCode");
        const Value* version = object.fields.find("HTTPVersion");
        const Value* fields = object.fields.find("headerFields");
        // Every field is checked before any is used; one missing field or wrong kind rejects the
        // whole object instead of filling a default.
        if (!status || !status->isInteger() || !version || !version->isString() || !fields || !fields->isArray())
            return std::nullopt;
        HttpHeaders headers;
        for (const Value& field : fields->array()) {
            // Each header must be an array of exactly two strings; one malformed pair rejects the
            // whole object.
            if (!field.isArray() || field.count() != 2 || !field[0].isString() || !field[1].isString())
                return std::nullopt;
            headers.add(field[0].string(), field[1].string());
        }
        // Rebuilt through HTTPResponse, so MIME type, length and encoding are derived exactly as
        // for a fresh answer.
        return HTTPResponse(*url, status->intValue(), std::move(headers), version->string());
    }
    if (object.className == "NSURLResponse") {
        const Value* type = object.fields.find("MIMEType");
        const Value* length = object.fields.find("expectedContentLength");
        const Value* encoding = object.fields.find("textEncodingName");
        // Only textEncodingName may be absent (no encoding); when present it must be a string.
        if (!type || !type->isString() || !length || !length->isInteger() || (encoding && !encoding->isString()))
            return std::nullopt;
        return URLResponse(*url, type->string(), length->int64Value(), encoding ? std::optional(encoding->string()) : std::nullopt);
    }
    return std::nullopt;
}

std::string URLResponse::localizedStringForStatusCode(int statusCode)
{
    // Exact codes first; any other code falls back to the name of its hundreds class below.
    switch (statusCode) {
    case 100: return "continue";
    case 101: return "switching protocols";
    case 200: return "ok";
    case 201: return "created";
    case 202: return "accepted";
    case 203: return "non-authoritative information";
    case 204: return "no content";
    case 205: return "reset content";
    case 206: return "partial content";
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 305: return "needs proxy";
    case 307: return "temporarily redirected";
    case 308: return "permanently redirected";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 402: return "payment required";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 406: return "unacceptable";
    case 407: return "proxy authentication required";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 411: return "length required";
    case 412: return "precondition failed";
    case 413: return "request too large";
    case 414: return "requested URL too long";
    case 415: return "unsupported media type";
    case 416: return "requested range not satisfiable";
    case 417: return "expectation failed";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    case 505: return "unsupported version";
    default: break;
    }
    // Example: 418 is not listed and gives "client error"; 99, 600 or a negative code gives
    // "unknown".
    if (statusCode >= 100 && statusCode < 200)
        return "informational";
    if (statusCode >= 200 && statusCode < 300)
        return "success";
    if (statusCode >= 300 && statusCode < 400)
        return "redirected";
    if (statusCode >= 400 && statusCode < 500)
        return "client error";
    if (statusCode >= 500 && statusCode < 600)
        return "server error";
    return "unknown";
}

} // namespace pf
