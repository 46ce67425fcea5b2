#pragma once

#include "net/http/HttpRequest.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"
#include "platform/net/StringEncodings.h"

#include <memory>
#include <optional>
#include <string>

// Form values as the request's enum-like post formats.
enum HttpPostFormat : int {
    MultipartFormDataPostFormat = 0,
    URLEncodedPostFormat = 1,
};

// A request that collects named form values and files and sends them, when it builds its body,
// as an "application/x-www-form-urlencoded" body or as a "multipart/form-data" body. Files are
// streamed from disk: the body is written to a temporary file in chunks, never held whole.
//
// Value entries are dictionaries {"key", "value"}; file entries {"key", "data" (a path string or
// bytes), "fileName", "contentType"}. In multipart bodies, quotes, CR and LF in field and file
// names are percent-escaped (%22, %0D, %0A) and CR and LF are dropped from content types, so no
// caller-supplied text can start a header line of its own.
class HttpFormDataRequest : public HttpRequest {
public:
    static constexpr const char* kBoundary = "0xKhTmLbOuNdArY";

    explicit HttpFormDataRequest(std::optional<pf::URL> url);
    static std::shared_ptr<HttpFormDataRequest> initWithURL(std::optional<pf::URL> url);
    static std::shared_ptr<HttpFormDataRequest> requestWithURL(std::optional<pf::URL> url);
    // A fresh request with every setting a plain request's copy carries, plus the form entries,
    // format and encoding (what copy() through an HttpRequest gives too).
    std::shared_ptr<HttpFormDataRequest> copy() const;

    // ---- Values
    void addPostValue_forKey(const pf::Value& value, const std::string& key);
    void setPostValue_forKey(const pf::Value& value, const std::string& key);

    // ---- Files (from disk, read when the body is built) and data
    // A path with no file (or a folder) fails the request at once with code 6, "No file exists at
    // <path>"; the entry is kept all the same. A file gone by the time the body is built fails it
    // the same way then, so no form is ever sent without one of its files.
    void addFile_forKey(const std::string& path, const std::string& key);
    void addFile_withFileName_andContentType_forKey(const std::string& path, std::optional<std::string> fileName,
                                                    std::optional<std::string> contentType, const std::string& key);
    void setFile_forKey(const std::string& path, const std::string& key);
    void setFile_withFileName_andContentType_forKey(const std::string& path, std::optional<std::string> fileName,
                                                    std::optional<std::string> contentType, const std::string& key);
    void addData_forKey(const pf::Data& data, const std::string& key);
    void addData_withFileName_andContentType_forKey(const pf::Data& data, std::optional<std::string> fileName,
                                                    std::optional<std::string> contentType, const std::string& key);
    void setData_forKey(const pf::Data& data, const std::string& key);
    void setData_withFileName_andContentType_forKey(const pf::Data& data, std::optional<std::string> fileName,
                                                    std::optional<std::string> contentType, const std::string& key);

    // ---- Body
    // Builds the form body once, then the request's own body (length, method, headers).
    void buildPostBody() override;
    void buildURLEncodedPostBody();
    void buildMultipartFormDataPostBody();
    // Appends the text encoded with stringEncoding.
    void appendPostString(const std::string& text);
    // Percent-escapes the text's bytes in stringEncoding, all but letters, digits, "-", "." and
    // "_"; empty when the text cannot be encoded.
    std::string encodeURL(const std::string& text) const;

    // ---- Accessors
    const pf::Value& postData() const { return postData_; }
    void setPostData(pf::Value entries) { postData_ = std::move(entries); }
    const pf::Value& fileData() const { return fileData_; }
    void setFileData(pf::Value entries) { fileData_ = std::move(entries); }
    int postFormat() const { return postFormat_; }
    void setPostFormat(int format) { postFormat_ = format; }
    pf::StringEncoding stringEncoding() const { return stringEncoding_; }
    void setStringEncoding(pf::StringEncoding encoding) { stringEncoding_ = encoding; }

    // The text in the encoding; nothing when it cannot be represented there.
    static std::optional<pf::Data> encodeString(const std::string& text, pf::StringEncoding encoding);

protected:
    std::shared_ptr<HttpRequest> newRequestOfSameClass(std::optional<pf::URL> url) const override;
    void copySettingsTo(HttpRequest& copy) const override;

private:
    void removeEntries(pf::Value& entries, const std::string& key);
    void appendEntry(pf::Value& entries, pf::Value entry);
    std::string charsetName() const;
    // Fails the request when no file is at the path; false then.
    bool requireFileAt(const std::string& path);

    pf::Value postData_;  // null until the first value
    pf::Value fileData_;  // null until the first file
    int postFormat_ = URLEncodedPostFormat;
    pf::StringEncoding stringEncoding_ = pf::Encoding::UTF8;
    bool builtFormBody_ = false;
};
