/*
 * Collects form values and files as arrays of dictionaries in postData_ and fileData_ and turns
 * them into a request body when buildPostBody runs. The add methods append entries, and the set
 * methods first remove every entry with the same key. A file entry holds either a path, read only
 * while the body is built, or bytes. buildPostBody checks each path, then writes a URL-encoded or
 * multipart body through appendPostString and the base append methods, encoding text with
 * stringEncoding_ through ICU.
 */
#include "net/http/HttpFormDataRequest.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Strings.h"

#include <unicode/ucnv.h>

namespace {

// Field and file names go between double quotes on a header line: a quote, CR or LF in them
// would end the name or start a header of its own.
std::string quotedHeaderParameter(const std::string& text)
{
    // Escapes only the three characters that could end the quoted name or start a new header line;
    // a"b becomes a%22b and everything else passes unchanged.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "%22"; break;
        case '\r': out += "%0D"; break;
        case '\n': out += "%0A"; break;
        default: out += c;
        }
    }
    return out;
}

std::string withoutLineBreaks(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

// Trailing slashes are dropped first so a folder-style path still yields its last name: "/tmp/up/"
// gives "up", a path with no slash is returned whole, and "/" alone gives an empty string.
std::string lastPathComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

} // namespace

HttpFormDataRequest::HttpFormDataRequest(std::optional<pf::URL> url) : HttpRequest(std::move(url)) { }

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::initWithURL(std::optional<pf::URL> url)
{
    return std::make_shared<HttpFormDataRequest>(std::move(url));
}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::requestWithURL(std::optional<pf::URL> url)
{
    return initWithURL(std::move(url));
}

std::shared_ptr<HttpRequest> HttpFormDataRequest::newRequestOfSameClass(std::optional<pf::URL> url) const
{
    return initWithURL(std::move(url));
}

std::shared_ptr<HttpFormDataRequest> HttpFormDataRequest::copy() const
{
    return std::static_pointer_cast<HttpFormDataRequest>(HttpRequest::copy());
}

void HttpFormDataRequest::copySettingsTo(HttpRequest& copy) const
{
    HttpRequest::copySettingsTo(copy);
    auto* r = dynamic_cast<HttpFormDataRequest*>(&copy);
    // A target that is not a form request gets only the base settings.
    if (!r)
        return;
    r->postData_ = postData_;
    r->fileData_ = fileData_;
    r->postFormat_ = postFormat_;
    r->stringEncoding_ = stringEncoding_;
    // A body already built travels with the request's settings: it is not built a second time.
    r->builtFormBody_ = builtFormBody_;
}

// ---- Entries

void HttpFormDataRequest::removeEntries(pf::Value& entries, const std::string& key)
{
    // Removes every entry with the key, not just the first; a value that is not an array, such as
    // the initial null, is left alone.
    if (!entries.isArray())
        return;
    std::erase_if(entries.mutableArray(), [&](const pf::Value& entry) { return entry["key"].stringValue() == key; });
}

void HttpFormDataRequest::appendEntry(pf::Value& entries, pf::Value entry)
{
    if (!entries.isArray())
        entries = pf::Value(pf::Array {});
    entries.mutableArray().push_back(std::move(entry));
}

void HttpFormDataRequest::addPostValue_forKey(const pf::Value& value, const std::string& key)
{
    std::string text = value.isString() ? value.string() : value.description();
    appendEntry(postData_, pf::Value::makeDictionary({ { "key", key }, { "value", text } }));
}

void HttpFormDataRequest::setPostValue_forKey(const pf::Value& value, const std::string& key)
{
    // Replacing means dropping all earlier entries with the key before adding the new one.
    removeEntries(postData_, key);
    addPostValue_forKey(value, key);
}

void HttpFormDataRequest::addFile_forKey(const std::string& path, const std::string& key)
{
    addFile_withFileName_andContentType_forKey(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::addFile_withFileName_andContentType_forKey(const std::string& path, std::optional<std::string> fileName,
                                                                     std::optional<std::string> contentType, const std::string& key)
{
    // A missing file fails the request but does not stop the entry being added; buildPostBody
    // repeats the same check.
    requireFileAt(path);
    if (!fileName)
        fileName = lastPathComponent(path);
    if (!contentType)
        contentType = mimeTypeForFileAtPath(path).value_or("application/octet-stream");
    appendEntry(fileData_, pf::Value::makeDictionary({ { "key", key }, { "data", path }, { "fileName", *fileName }, { "contentType", *contentType } }));
}

void HttpFormDataRequest::setFile_forKey(const std::string& path, const std::string& key)
{
    setFile_withFileName_andContentType_forKey(path, std::nullopt, std::nullopt, key);
}

void HttpFormDataRequest::setFile_withFileName_andContentType_forKey(const std::string& path, std::optional<std::string> fileName,
                                                                     std::optional<std::string> contentType, const std::string& key)
{
    // Old entries are removed before the path is checked, so a missing file still replaces them.
    removeEntries(fileData_, key);
    addFile_withFileName_andContentType_forKey(path, std::move(fileName), std::move(contentType), key);
}

void HttpFormDataRequest::addData_forKey(const pf::Data& data, const std::string& key)
{
    addData_withFileName_andContentType_forKey(data, "file", std::nullopt, key);
}

void HttpFormDataRequest::addData_withFileName_andContentType_forKey(const pf::Data& data, std::optional<std::string> fileName,
                                                                     std::optional<std::string> contentType, const std::string& key)
{
    // Bytes are stored in the entry itself, so no disk check applies; the name and type default to
    // "file" and application/octet-stream.
    appendEntry(fileData_, pf::Value::makeDictionary({ { "key", key }, { "data", data }, { "fileName", fileName.value_or("file") },
                                                       { "contentType", contentType.value_or("application/octet-stream") } }));
}

void HttpFormDataRequest::setData_forKey(const pf::Data& data, const std::string& key)
{
    setData_withFileName_andContentType_forKey(data, "file", std::nullopt, key);
}

void HttpFormDataRequest::setData_withFileName_andContentType_forKey(const pf::Data& data, std::optional<std::string> fileName,
                                                                     std::optional<std::string> contentType, const std::string& key)
{
    removeEntries(fileData_, key);
    addData_withFileName_andContentType_forKey(data, std::move(fileName), std::move(contentType), key);
}

bool HttpFormDataRequest::requireFileAt(const std::string& path)
{
    bool isDirectory = false;
    if (pf::FileManager::fileExists(path, isDirectory) && !isDirectory)
        return true;
    failWithError(makeError(InternalErrorWhileBuildingRequestType, pf::format("No file exists at %@", path)));
    return false;
}

// ---- Body

void HttpFormDataRequest::buildPostBody()
{
    // Guards against building the form body twice, which would append the fields again; a copy
    // inherits this flag.
    if (builtFormBody_)
        return;
    // Every path is checked before anything is appended; on a missing file the request has failed,
    // the flag stays false and nothing is written.
    if (fileData_.isArray()) {
        for (const pf::Value& file : fileData_.array())
            if (file["data"].isString() && !requireFileAt(file["data"].string()))
                return;
    }
    builtFormBody_ = true;
    bool haveFiles = fileData_.isArray() && fileData_.count() > 0;
    // With neither values nor files set, no form body or Content-Type is added and only the base
    // body is built.
    if (postData_.isArray() || fileData_.isArray()) {
        if (haveFiles)
            setShouldStreamPostDataFromDisk(true);
        if (postFormat_ == URLEncodedPostFormat)
            buildURLEncodedPostBody();
        else
            buildMultipartFormDataPostBody();
    }
    HttpRequest::buildPostBody();
}

std::string HttpFormDataRequest::charsetName() const
{
    return pf::StringEncodings::ianaCharsetNameForEncoding(stringEncoding_).value_or("utf-8");
}

void HttpFormDataRequest::buildURLEncodedPostBody()
{
    // URL encoding cannot carry files, so a form with files is switched to multipart for good,
    // because postFormat_ itself is changed.
    if (fileData_.isArray() && fileData_.count() > 0) {
        postFormat_ = MultipartFormDataPostFormat;
        buildMultipartFormDataPostBody();
        return;
    }
    addRequestHeader_value("Content-Type", "application/x-www-form-urlencoded; charset=" + charsetName());
    if (!postData_.isArray())
        return;
    const auto& entries = postData_.array();
    // Pairs are joined with & and there is no trailing one: {a: "x y"}, {b: "1"} gives
    // a=x%20y&b=1.
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string pair = encodeURL(entries[i]["key"].stringValue()) + "=" + encodeURL(entries[i]["value"].stringValue());
        if (i + 1 < entries.size())
            pair += "&";
        appendPostString(pair);
    }
}

void HttpFormDataRequest::buildMultipartFormDataPostBody()
{
    // Layout for one value v and one file f: --B CRLF, then v's header and text, then CRLF--B
    // CRLF, then f's headers and bytes, then CRLF--B--CRLF, where B is kBoundary.
    addRequestHeader_value("Content-Type", "multipart/form-data; charset=" + charsetName() + "; boundary=" + kBoundary);
    const std::string separator = std::string("\r\n--") + kBoundary + "\r\n";
    appendPostString(std::string("--") + kBoundary + "\r\n");

    pf::Array noEntries;
    const pf::Array& values = postData_.isArray() ? postData_.array() : noEntries;
    const pf::Array& files = fileData_.isArray() ? fileData_.array() : noEntries;
    for (size_t i = 0; i < values.size(); ++i) {
        appendPostString("Content-Disposition: form-data; name=\"" + quotedHeaderParameter(values[i]["key"].stringValue()) + "\"\r\n\r\n");
        appendPostString(values[i]["value"].stringValue());
        // A separator follows a value only if another part comes after it, so the closing boundary
        // is never preceded by an empty part.
        if (i + 1 < values.size() || !files.empty())
            appendPostString(separator);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const pf::Value& file = files[i];
        appendPostString("Content-Disposition: form-data; name=\"" + quotedHeaderParameter(file["key"].stringValue())
                         + "\"; filename=\"" + quotedHeaderParameter(file["fileName"].stringValue()) + "\"\r\n");
        appendPostString("Content-Type: " + withoutLineBreaks(file["contentType"].stringValue()) + "\r\n\r\n");
        // Byte entries are appended directly; path entries are appended from their file as the
        // body is written.
        if (file["data"].isData())
            appendPostData(file["data"].data());
        else
            appendPostDataFromFile(file["data"].stringValue());
        if (i + 1 < files.size())
            appendPostString(separator);
    }
    appendPostString(std::string("\r\n--") + kBoundary + "--\r\n");
}

void HttpFormDataRequest::appendPostString(const std::string& text)
{
    // Text that is invalid UTF-8 or cannot be represented in the encoding is dropped from the body
    // without any error.
    if (auto bytes = encodeString(text, stringEncoding_))
        appendPostData(*bytes);
}

std::string HttpFormDataRequest::encodeURL(const std::string& text) const
{
    // Encoding happens before escaping, so the escapes are of the encoded bytes: "é" in UTF-8 is
    // C3 A9 and becomes %C3%A9.
    auto bytes = encodeString(text, stringEncoding_);
    if (!bytes)
        return "";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes->size() * 3);
    for (std::uint8_t byte : *bytes) {
        // Only letters, digits, -, . and _ pass through; a space (0x20) becomes %20 through hex[2]
        // and hex[0].
        if (pf::isASCIIAlphanumeric(char(byte)) || byte == '-' || byte == '.' || byte == '_') {
            out += char(byte);
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

std::optional<pf::Data> HttpFormDataRequest::encodeString(const std::string& text, pf::StringEncoding encoding)
{
    // Valid UTF-8 is required because ICU converts from UTF-8 below; UTF-8 output is then a plain
    // byte copy.
    if (!pf::isValidUTF8(text))
        return std::nullopt;
    if (encoding == pf::Encoding::UTF8)
        return pf::Data(text.begin(), text.end());
    auto name = pf::StringEncodings::ianaCharsetNameForEncoding(encoding);
    if (!name)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name->c_str(), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // Characters the encoding cannot hold make the conversion fail instead of becoming "?".
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    UConverter* utf8 = ucnv_open("UTF-8", &status);
    std::optional<pf::Data> result;
    if (U_SUCCESS(status)) {
        // The buffer allows four output bytes per input byte plus 16; if the converted text needs
        // more, ucnv_convertEx reports an error and the result is empty.
        pf::Data out(text.size() * 4 + 16);
        char* target = reinterpret_cast<char*>(out.data());
        const char* source = text.data();
        ucnv_convertEx(converter, utf8, &target, target + out.size(), &source, source + text.size(), nullptr, nullptr,
                       nullptr, nullptr, true, true, &status);
        if (U_SUCCESS(status)) {
            out.resize(size_t(target - reinterpret_cast<char*>(out.data())));
            result = std::move(out);
        }
    }
    if (utf8)
        ucnv_close(utf8);
    ucnv_close(converter);
    return result;
}
