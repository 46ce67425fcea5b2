#pragma once

#include "platform/foundation/Data.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// Named pasteboards shared by every process of the user: the way apps on one device hand each
// other data (the share kit's transport, the shared device identifier's slots).
//
// Each pasteboard is one file in "<device folder>/Pasteboards", holding its items, its change
// count and its persistent flag as a binary property list. The file is always replaced whole
// (atomically), so a reader sees either the old or the new contents; every change runs under an
// exclusive lock on the pasteboard's lock file, so the writes of two processes never interleave
// and no change is lost. A pasteboard object holds only its name: every read goes to the file, so
// it sees what other processes wrote.
//
// Names come from other programs and are untrusted; they are mapped to safe file names with
// deviceFileName (no name can reach outside the folder). A file that cannot be read or is damaged
// reads as a pasteboard without items (change count 0, not persistent); the next change replaces it.
//
// A pasteboard file is at most kMaximumFileSize bytes: a bigger one is never read (it reads as empty,
// with a log line) and a change that would make one fails.
class Pasteboard {
public:
    // Room for 16 MiB of item data and the file's own framing.
    static constexpr std::size_t kMaximumFileSize = (16u << 20) + (64u << 10);

    // One item: its representations, keyed by pasteboard type.
    using Item = std::map<std::string, Data>;

    // The pasteboard of that name. When it does not exist it is made (empty) if create is true,
    // else the result is null. An empty name, or a pasteboard that cannot be made, gives null.
    static std::shared_ptr<Pasteboard> pasteboardWithName_create(const std::string& name, bool create);
    // Deletes the pasteboard; its objects then read as empty, and their next change makes it again.
    static void removePasteboardWithName(const std::string& name);
    // The folder holding every pasteboard's file.
    static std::string directory();

    // The pasteboard copy and paste go through ("general"); made on first use.
    static std::shared_ptr<Pasteboard> generalPasteboard();

    // The desktop's clipboard, which a host with a desktop joins to the general pasteboard: text
    // set on the general pasteboard goes to the clipboard too, and text copied elsewhere on the
    // desktop becomes the general pasteboard's (one change) when it is next read.
    struct SystemClipboard {
        std::function<std::optional<std::string>()> text; // nullopt: no text on the clipboard
        std::function<void(const std::string&)> setText;
    };
    // Joins the clipboard (the host does, while its display is open); nullopt leaves it again.
    static void setSystemClipboard(std::optional<SystemClipboard> clipboard);
    // The type plain text is kept under.
    static constexpr const char* kPlainTextType = "public.utf8-plain-text";

    explicit Pasteboard(std::string name);

    const std::string& name() const { return name_; }

    // Persistent pasteboards outlive the app that made them. Every pasteboard here is kept in the
    // device folder until it is removed; the flag is recorded for the apps that ask.
    bool isPersistent() const;
    bool setPersistent(bool persistent);

    // Counts the changes of the contents since the pasteboard was made.
    long changeCount() const;

    std::vector<Item> items() const;
    // Replaces every item. False (and nothing changes) when a type is not valid UTF-8 or holds a NUL
    // character, or the file cannot be written.
    bool setItems(const std::vector<Item>& items);
    // Replaces every item and sets the persistent flag in one change of the file: one durable write.
    // A pasteboard whose file is not there yet (an object made for a name that pasteboardWithName_create
    // did not find) is made with this as its first content, where making it, marking it persistent
    // and filling it would take three. False as for setItems.
    bool setItems_persistent(const std::vector<Item>& items, bool persistent);

    // The data of a type in the first item; nullopt when there is no item or the first item has no
    // such type (which is not the same as empty data).
    std::optional<Data> dataForPasteboardType(const std::string& type) const;
    // Replaces the contents with one item holding the data under the type. False as for setItems.
    bool setData_forPasteboardType(const Data& data, const std::string& type);
    // The first item's plain text; nullopt when there is none. On the general pasteboard, text on
    // the system clipboard (when one is joined) that differs from it is taken in first.
    std::optional<std::string> string() const;
    bool setString(const std::string& text);

private:
    struct Contents;
    Contents read() const;
    template <typename Change> bool change(Change&& apply, bool countsAsChange);

    std::string name_;
    std::string path_;     // the pasteboard's file
    std::string lockPath_; // its lock file
};

} // namespace pf
