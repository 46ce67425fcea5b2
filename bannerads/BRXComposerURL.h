#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a "mailto" or "sms" link of an ad page puts into the mail or message composer. The text
// after the scheme's colon is cut at the first "?" into the address part and a query whose keys
// are read in lower case ("SUBJECT" is "subject"); percent escapes are decoded in both.
//
//   mailto:<recipient>?cc=<a>,<b>&bcc=<c>&subject=<text>&body=<text>
//       the whole address part is the one To recipient; "cc" and "bcc" are split at ",".
//   sms:<number>,<number>?body=<text>
//       the address part is split at "," into the recipients.
//
// Items of a list are trimmed of spaces and empty ones left out; a query item of any other key,
// or one that is not "key=value", is ignored.
class BRXComposerURL {
public:
    struct Mail {
        std::vector<std::string> to, cc, bcc;
        std::string subject, body;
    };
    struct Text {
        std::vector<std::string> recipients;
        std::string body;
    };

    static Mail mailFromURLString(std::string_view url);
    static Text textFromURLString(std::string_view url);
};
