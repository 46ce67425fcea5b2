#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

// A URL or relative reference as RFC 3986 defines it: scheme, authority (user, password, host,
// port), path, query and fragment. Only text that follows the grammar is accepted: no spaces,
// no characters outside the URL character set, well-formed percent escapes, a numeric port up to
// 65535, and IPv6 literals only in brackets. A reference made relative to a base is stored
// resolved (RFC 3986 section 5.2), so every accessor answers for the absolute URL.
//
// Accessors give the text as written, except where the platform decoded it: path(),
// lastPathComponent(), pathExtension(), user(), password() and host() are percent-decoded;
// query(), fragment() and the percent-encoded forms are raw.
class URL {
public:
    // The URL the text describes, or nullopt when the text is not a valid URL or relative reference.
    static std::optional<URL> URLWithString(std::string_view text);
    // The reference resolved against a base (a relative reference, or an absolute URL which is
    // then taken as it is, with its dot segments removed).
    static std::optional<URL> URLWithString_relativeToURL(std::string_view text, const URL& base);
    // A file URL for a file-system path ("file:///tmp/a%20b"); a relative path is taken from the
    // current working folder. With isDirectory the URL's path ends in "/".
    static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

    // The whole URL as text, recomposed from its parts (RFC 3986 section 5.3).
    std::string absoluteString() const;
    std::string description() const { return absoluteString(); }

    // Absent parts read as empty strings here; the has...() members tell absent from empty.
    const std::string& scheme() const { return scheme_; }
    bool hasScheme() const { return hasScheme_; }
    bool hasAuthority() const { return hasAuthority_; }
    // Decoded; nullopt when the URL names no user (password) before an "@".
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Decoded, without the brackets of an IPv6 literal; nullopt without an authority.
    std::optional<std::string> host() const;
    // nullopt when the URL names no port (or an empty one, as in "http://a:/").
    std::optional<int> port() const;
    // Decoded; a trailing "/" is dropped except for the root path "/".
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    // Raw, as written; nullopt without a "?" (an empty "?" gives "").
    std::optional<std::string> query() const;
    // Raw, as written; nullopt without a "#".
    std::optional<std::string> fragment() const;
    bool isFileURL() const;

    // The last component of path() ("/" for the root, "" for an empty path), and its extension
    // (the text after the last "." of that component, "" when there is none).
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    // A copy with a component added to the path (percent-escaped as a path segment, one "/"
    // between), keeping query and fragment; a directory component ends in "/".
    URL URLByAppendingPathComponent(std::string_view component, bool isDirectory = false) const;
    // A copy without the last path component ("/a/b" -> "/a/").
    URL URLByDeletingLastPathComponent() const;
    // A copy with "." and ".." segments removed from the path.
    URL standardizedURL() const;
    // This reference resolved against a base (RFC 3986 section 5.2.2).
    URL resolvedAgainst(const URL& base) const;

    friend bool operator==(const URL& a, const URL& b) { return a.absoluteString() == b.absoluteString(); }

private:
    URL() = default;
    static std::optional<URL> parse(std::string_view text);
    // After a path was computed: keeps the recomposed text from reading differently, so that a
    // path starting "//" never reads as an authority and a colon in the first segment of a
    // reference without scheme never reads as a scheme (RFC 3986 sections 4.2 and 5.2.4).
    void keepPathUnambiguous();

    std::string scheme_;
    bool hasScheme_ = false;
    bool hasAuthority_ = false;
    std::string userInfo_; // raw, without the "@"
    bool hasUserInfo_ = false;
    std::string host_;     // raw, IPv6 literals with their brackets
    std::string port_;     // raw digits, possibly empty
    bool hasPort_ = false; // a ":" followed the host
    std::string path_;     // raw
    std::string query_;
    bool hasQuery_ = false;
    std::string fragment_;
    bool hasFragment_ = false;
};

// RFC 3986 section 5.2.4: the path with "." and ".." segments removed.
std::string removeDotSegments(std::string_view path);

// ---- percent escaping (always of the UTF-8 bytes)

enum class PercentEscaping {
    // The platform's "add percent escapes": only what may not stand in a URL is escaped (space,
    // controls, bytes above 127, and " % < > \ ^ ` { | } [ ]); reserved characters such as
    // ? & = / : # stay as they are.
    URLCharacters,
    // Everything except letters, digits and - . _ ~ (RFC 3986's unreserved characters), for query
    // keys and values and form bodies. A space becomes "%20", never "+".
    UnreservedOnly,
};
// Escapes with upper-case hex digits. `alsoEscape` names further ASCII characters to escape.
std::string addingPercentEscapes(std::string_view text, PercentEscaping set = PercentEscaping::URLCharacters,
                                 std::string_view alsoEscape = {});
// The text with every "%XX" replaced by its byte; nullopt when an escape is malformed ("%", "%4",
// "%zz") or the result is not valid UTF-8.
std::optional<std::string> removingPercentEscapes(std::string_view text);

// ---- query strings

using QueryItems = std::vector<std::pair<std::string, std::string>>;
// "k1=v1&k2=v2" in the given order, keys and values escaped with PercentEscaping::UnreservedOnly.
std::string queryStringFromItems(const QueryItems& items);
// The pairs of a query in order: split at "&", each piece at its first "=" (a piece without one
// is a key with the empty value; empty pieces are skipped); keys and values are unescaped, a "+"
// is kept as it is; a part whose escapes are malformed is kept as written.
QueryItems queryItemsFromString(std::string_view query);

} // namespace pf
