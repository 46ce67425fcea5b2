/*
 * Stores each named pasteboard as one property-list file, and every access takes one of two paths.
 * read() checks the file's size and parses it into a Contents value. change() takes the file lock,
 * reads, applies an edit, raises the change count when asked and writes the result back
 * atomically. The public getters are thin wrappers over read() and the setters over change(). A
 * process-wide optional clipboard slot links the pasteboard named "general" to a host's desktop
 * clipboard in string() and setString().
 */
#include "platform/pasteboard/Pasteboard.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"
#include "platform/pasteboard/DeviceFileName.h"
#include "platform/pasteboard/FileLock.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pf {

namespace {
constexpr const char* kItemsKey = "items";
constexpr const char* kChangeCountKey = "changeCount";
constexpr const char* kPersistentKey = "persistent";
constexpr const char* kPasteboardExtension = ".pasteboard";
constexpr const char* kLockExtension = ".lock";

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
} // namespace

struct Pasteboard::Contents {
    std::vector<Item> items;
    long changeCount = 0;
    bool persistent = false;

    // The contents a file holds; an empty pasteboard when the bytes are not a well-formed one.
    static Contents fromFile(const std::optional<Data>& bytes)
    {
        // No bytes (a missing or unreadable file) gives the empty pasteboard.
        if (!bytes)
            return {};
        Value root = PropertyList::propertyListWithData(*bytes);
        const Value& items = root[kItemsKey];
        const Value& changeCount = root[kChangeCountKey];
        const Value& persistent = root[kPersistentKey];
        // All or nothing: a wrong kind at the root, an item that is not a dictionary or a
        // representation that is not data discards the whole file rather than keeping the parts
        // that parse.
        if (!items.isArray() || !changeCount.isInteger() || !persistent.isBool())
            return {};
        Contents contents;
        for (const Value& entry : items.array()) {
            if (!entry.isDictionary())
                return {};
            Item item;
            for (const auto& [type, data] : entry.dictionary()) {
                if (!data.isData())
                    return {};
                item.emplace(type, data.data());
            }
            contents.items.push_back(std::move(item));
        }
        contents.changeCount = long(changeCount.int64Value());
        contents.persistent = persistent.boolValue();
        return contents;
    }

    // The inverse of fromFile: each item becomes a dictionary of type to data under the same three
    // keys; nullopt when serializing fails, which the callers treat as a failed write.
    std::optional<Data> fileBytes() const
    {
        Array itemList;
        for (const Item& item : items) {
            Dictionary entry;
            for (const auto& [type, data] : item)
                entry.set(type, data);
            itemList.push_back(std::move(entry));
        }
        Value root = Value::makeDictionary(
            { { kItemsKey, std::move(itemList) }, { kChangeCountKey, changeCount }, { kPersistentKey, persistent } });
        return PropertyList::dataWithPropertyList(root, PropertyListFormat::Binary);
    }
};

std::string Pasteboard::directory()
{
    // The folder is created, with its parents, each time its path is asked for.
    std::string folder = deviceHomeDirectory() + "/Pasteboards";
    createDirectoryWithParents(folder);
    return folder;
}

Pasteboard::Pasteboard(std::string name) : name_(std::move(name))
{
    // The file and the lock share one encoded stem, so each name gets its own pair of files.
    std::string stem = directory() + "/" + deviceFileName(name_);
    path_ = stem + kPasteboardExtension;
    lockPath_ = stem + kLockExtension;
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName_create(const std::string& name, bool create)
{
    if (name.empty())
        return nullptr;
    auto pasteboard = std::make_shared<Pasteboard>(name);
    // Checked first without the lock: a file that already exists needs no writing.
    if (fileExists(pasteboard->path_))
        return pasteboard;
    if (!create)
        return nullptr;
    FileLock lock(pasteboard->lockPath_);
    if (!lock.isLocked())
        return nullptr;
    // Checked again under the lock, so when two processes create the same name only one writes the
    // empty file, and neither overwrites the other's contents.
    if (fileExists(pasteboard->path_))
        return pasteboard; // another process made it meanwhile
    // A new pasteboard starts with no items, change count 0 and not persistent.
    auto bytes = Contents {}.fileBytes();
    if (!bytes || !writeFileAtomically(pasteboard->path_, *bytes))
        return nullptr;
    return pasteboard;
}

void Pasteboard::removePasteboardWithName(const std::string& name)
{
    if (name.empty())
        return;
    // Only the paths are needed; the constructor touches no file beyond creating the folder.
    Pasteboard pasteboard(name);
    // Held across the unlink so a change in progress finishes first; a change waiting on this lock
    // then reads the missing file as empty and writes a new one.
    FileLock lock(pasteboard.lockPath_);
    ::unlink(pasteboard.path_.c_str());
    // The lock file stays: removing it while another process waits on it would let a third one
    // lock a new file of the same name at the same time.
}

Pasteboard::Contents Pasteboard::read() const
{
    // Other programs write these files: one over the cap is never read (it reads as empty).
    struct stat info {};
    // Checked with stat before reading, so an oversized file is never loaded into memory.
    if (::stat(path_.c_str(), &info) == 0 && std::uint64_t(info.st_size) > kMaximumFileSize) {
        log("Pasteboard %@: its file of %lld bytes is over the %zu-byte cap, read as empty", name_, (long long)info.st_size,
            kMaximumFileSize);
        return {};
    }
    auto bytes = readFile(path_);
    if (bytes && bytes->size() > kMaximumFileSize)
        return {}; // it grew between the look and the read
    return Contents::fromFile(bytes);
}

template <typename Change> bool Pasteboard::change(Change&& apply, bool countsAsChange)
{
    // The lock spans read, edit and write, so two processes' changes never start from the same old
    // contents and neither can erase the other.
    FileLock lock(lockPath_);
    if (!lock.isLocked())
        return false;
    Contents contents = read();
    apply(contents);
    // Only item edits count: setPersistent passes false, so marking a pasteboard persistent leaves
    // changeCount as it was.
    if (countsAsChange)
        ++contents.changeCount;
    auto bytes = contents.fileBytes();
    // An edit that would pass the cap is refused before any write, so the file keeps its old
    // contents; the lock is released on return either way.
    return bytes && bytes->size() <= kMaximumFileSize && writeFileAtomically(path_, *bytes);
}

// Each getter reads and parses the whole file, so two getters in a row may see different versions
// written by other processes.
bool Pasteboard::isPersistent() const { return read().persistent; }

bool Pasteboard::setPersistent(bool persistent)
{
    return change([&](Contents& contents) { contents.persistent = persistent; }, false);
}

long Pasteboard::changeCount() const { return read().changeCount; }

std::vector<Pasteboard::Item> Pasteboard::items() const { return read().items; }

bool Pasteboard::setItems(const std::vector<Item>& items)
{
    return change([&](Contents& contents) { contents.items = items; }, true);
}

// Both fields in one change: one lock, one write and one increment of the change count.
bool Pasteboard::setItems_persistent(const std::vector<Item>& items, bool persistent)
{
    return change(
        [&](Contents& contents) {
            contents.items = items;
            contents.persistent = persistent;
        },
        true);
}

std::optional<Data> Pasteboard::dataForPasteboardType(const std::string& type) const
{
    // Reads the file once, so the item check and the lookup see the same version.
    Contents contents = read();
    if (contents.items.empty())
        return std::nullopt;
    auto found = contents.items.front().find(type);
    if (found == contents.items.front().end())
        return std::nullopt;
    return found->second;
}

bool Pasteboard::setData_forPasteboardType(const Data& data, const std::string& type)
{
    // Replaces every item, not just this type in the first one: other types and other items are
    // dropped.
    return setItems({ Item { { type, data } } });
}

} // namespace pf

namespace pf {

namespace {
constexpr const char* kGeneralName = "general";

std::optional<Pasteboard::SystemClipboard>& systemClipboard()
{
    // One slot for the whole process, shared by every Pasteboard object.
    static std::optional<Pasteboard::SystemClipboard> clipboard;
    return clipboard;
}

std::optional<std::string> plainText(const Pasteboard& pasteboard)
{
    auto data = pasteboard.dataForPasteboardType(Pasteboard::kPlainTextType);
    if (!data)
        return std::nullopt;
    return stringFromData(*data);
}
} // namespace

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard()
{
    // A new object on each call, and no file is created; a general pasteboard never written reads
    // as empty until its first change.
    return std::make_shared<Pasteboard>(kGeneralName);
}

void Pasteboard::setSystemClipboard(std::optional<SystemClipboard> clipboard)
{
    systemClipboard() = std::move(clipboard);
}

std::optional<std::string> Pasteboard::string() const
{
    auto text = plainText(*this);
    const auto& clipboard = systemClipboard();
    // Only a pasteboard named exactly "general" is joined, whichever object holds that name.
    if (clipboard && name_ == kGeneralName) {
        auto desktop = clipboard->text();
        // Compares optionals: desktop text with no local text also counts as different; no desktop
        // text leaves the pasteboard's own text.
        if (desktop && desktop != text) {
            // string() is const, so a new object for the same name does the write; it replaces
            // every item and counts as one change.
            Pasteboard(name_).setData_forPasteboardType(Data(desktop->begin(), desktop->end()), kPlainTextType);
            return desktop;
        }
    }
    return text;
}

bool Pasteboard::setString(const std::string& text)
{
    // The desktop clipboard is only updated after the pasteboard file was written, so a failed
    // write never reaches it.
    if (!setData_forPasteboardType(Data(text.begin(), text.end()), kPlainTextType))
        return false;
    const auto& clipboard = systemClipboard();
    if (clipboard && name_ == kGeneralName)
        clipboard->setText(text);
    return true;
}

} // namespace pf
