#pragma once

#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpHeaders.h"
#include "platform/net/StringEncodings.h"

#include <optional>
#include <string>

namespace pf {

// The head of what a URL load answered: the URL it came from, the MIME type, the length the
// server announced and the text encoding; for an HTTP answer also the status and the header
// fields. A plain value: keep a copy.
class URLResponse {
public:
    // A response that is not an HTTP one (a cache entry a caller makes, say). A negative length
    // means unknown.
    URLResponse(URL url, std::string MIMEType, long long expectedContentLength, std::optional<std::string> textEncodingName);
    // An HTTP response: MIME type, length and encoding come from the header fields.
    static URLResponse HTTPResponse(URL url, int statusCode, HttpHeaders headers, std::string HTTPVersion = "HTTP/1.1");

    const URL& url() const { return url_; }
    // "type/subtype" in lower case, without parameters; from Content-Type, else from the URL's
    // file extension, else "application/octet-stream".
    const std::string& MIMEType() const { return mimeType_; }
    // The body length Content-Length announced; -1 when unknown (no such field, or chunked).
    long long expectedContentLength() const { return expectedContentLength_; }
    // The charset parameter of Content-Type as sent (none without one).
    const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }
    // That charset as an encoding, when the system knows it.
    std::optional<StringEncoding> textEncoding() const;
    // A file name for the body: Content-Disposition's filename, else the URL's last path
    // component, else "index.html".
    std::string suggestedFilename() const;

    // ---- HTTP
    bool isHTTPResponse() const { return http_; }
    // 0 for a response that is not HTTP.
    int statusCode() const { return statusCode_; }
    const std::string& HTTPVersion() const { return version_; }
    // The fields as received, in order.
    const HttpHeaders& headers() const { return headers_; }
    // The fields as a dictionary of name to value (repeated fields joined with ", ").
    Value allHeaderFields() const { return headers_.dictionary(); }
    // The field's value (names in any case).
    std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const;
    // "ok", "not found", "internal server error": the status's usual reason, lower case.
    static std::string localizedStringForStatusCode(int statusCode);

    // ---- Archiving (for callers that archive cache entries)
    // The response as an object of a keyed archive: class "NSHTTPURLResponse" for an HTTP response,
    // else "NSURLResponse"; the fields in order as pairs, so repeated fields survive.
    ArchivedObject archivedObject() const;
    // The response an archived object describes; none when it is not one of those two classes or
    // a field is missing or of the wrong kind.
    static std::optional<URLResponse> fromArchivedObject(const ArchivedObject& object);

private:
    explicit URLResponse(URL url) : url_(std::move(url)) { }

    URL url_;
    std::string mimeType_;
    long long expectedContentLength_ = -1;
    std::optional<std::string> textEncodingName_;
    bool http_ = false;
    int statusCode_ = 0;
    std::string version_;
    HttpHeaders headers_;
};

} // namespace pf
