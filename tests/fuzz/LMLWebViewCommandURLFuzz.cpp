// The in-app browser's bridge URLs on arbitrary text: parsing (interactor, command, selector,
// query), the callback check and the reply script. No crash, and a reply script is always a
// callback name followed by ("<escaped>") or (null): no quote, backslash, line break or other
// character outside the escaped set can reach the page's script.
#include "offerwall/SharedLibrary/LMLWebViewCommandURL.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool isEscapedText(std::string_view text)
{
    static const char* kKept = ";/?:@&=+$,-_.!~*'()%";
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum && !(u != 0 && u < 0x80 && std::strchr(kKept, c)))
            return false;
    }
    return true;
}

void checkReply(std::string_view callback, const std::optional<std::string>& result)
{
    auto script = LMLWebViewCommandURL::replyScript(callback, result);
    if (!script) {
        if (LMLWebViewCommandURL::isCallbackName(callback))
            std::abort();
        return;
    }
    if (!LMLWebViewCommandURL::isCallbackName(callback) || script->compare(0, callback.size(), callback) != 0)
        std::abort();
    std::string_view rest = std::string_view(*script).substr(callback.size());
    if (!result) {
        if (rest != "(null)")
            std::abort();
        return;
    }
    if (rest.size() < 4 || rest.substr(0, 2) != "(\"" || rest.substr(rest.size() - 2) != "\")")
        std::abort();
    if (!isEscapedText(rest.substr(2, rest.size() - 4)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto command = LMLWebViewCommandURL::parse(text)) {
        if (command->selector.compare(0, 6, "action") != 0 || command->selector.back() != ':')
            std::abort();
        if (command->selector.size() != command->command.size() + 7)
            std::abort();
        for (const auto& [key, value] : command->query) {
            if (key.empty())
                std::abort();
            if (key == "callback")
                checkReply(value, value);
        }
    }
    // The text itself as a callback and as a result, and split at its first newline.
    checkReply(text, text);
    checkReply(text, std::nullopt);
    size_t cut = text.find('\n');
    if (cut != std::string::npos)
        checkReply(text.substr(0, cut), text.substr(cut + 1));
    return 0;
}
