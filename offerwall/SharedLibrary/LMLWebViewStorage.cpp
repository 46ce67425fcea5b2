/*
 * Keeps the bridge's per-host string pairs in one lazily created process-wide instance. The
 * constructor loads the property-list file once. Each setValue or clear changes the in-memory map
 * and then rewrites the whole file, so the file is never written piecemeal.
 */
#include "offerwall/SharedLibrary/LMLWebViewStorage.h"

#include "offerwall/SharedLibrary/LMLFileToolkit.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <filesystem>

namespace {

std::shared_ptr<LMLWebViewStorage>& instance()
{
    static std::shared_ptr<LMLWebViewStorage> shared;
    return shared;
}

} // namespace

std::shared_ptr<LMLWebViewStorage> LMLWebViewStorage::sharedInstance()
{
    // Created on first use; after resetSharedInstance the next call builds a new instance and
    // reads the file again.
    if (!instance())
        instance() = std::make_shared<LMLWebViewStorage>();
    return instance();
}

void LMLWebViewStorage::resetSharedInstance() { instance().reset(); }

std::string LMLWebViewStorage::filePath() { return LMLFileToolkit::lumoFolderPath() + "/" + kFileName; }

LMLWebViewStorage::LMLWebViewStorage() { load(); }

void LMLWebViewStorage::load()
{
    const std::string path = filePath();
    std::error_code ec;
    // A missing file is not an error: the store just starts empty.
    if (!std::filesystem::exists(path, ec))
        return;
    auto bytes = pf::readFile(path);
    pf::Error error;
    pf::Value tree = bytes ? pf::PropertyList::propertyListWithData(*bytes, &error) : pf::Value();
    // The file is accepted only as a dictionary whose every value is itself a dictionary; anything
    // else is renamed aside rather than partly read.
    bool sound = tree.isDictionary();
    if (sound)
        for (const auto& [host, pairs] : tree.dictionary())
            sound = sound && pairs.isDictionary();
    if (!sound) {
        std::filesystem::rename(path, path + ".unreadable", ec);
        pf::logMessage("<ERROR>: the web view storage " + path + " cannot be read; kept aside as " + path + ".unreadable; starting empty");
        return;
    }
    // Within an accepted file, values that are not strings are dropped without a log line.
    for (const auto& [host, pairs] : tree.dictionary())
        for (const auto& [key, value] : pairs.dictionary())
            if (value.isString())
                hosts_[host][key] = value.string();
}

void LMLWebViewStorage::write() const
{
    pf::Dictionary tree;
    for (const auto& [host, pairs] : hosts_) {
        // Hosts left with no pairs are not written, so the file holds no empty entries.
        if (pairs.empty())
            continue;
        pf::Dictionary entries;
        for (const auto& [key, value] : pairs)
            entries.set(key, pf::Value(value));
        tree.set(host, pf::Value(std::move(entries)));
    }
    pf::Error error;
    auto bytes = pf::PropertyList::dataWithPropertyList(pf::Value(std::move(tree)), pf::PropertyListFormat::XML, &error);
    if (!bytes) {
        pf::logMessage("<ERROR>: the web view storage cannot be written: " + error.localizedDescription());
        return;
    }
    if (!pf::writeFileAtomically(filePath(), *bytes))
        pf::logMessage("<ERROR>: the web view storage " + filePath() + " cannot be written: " + pf::systemErrorText(errno));
}

std::optional<std::string> LMLWebViewStorage::valueForKey(const std::string& host, const std::string& key) const
{
    auto pairs = hosts_.find(host);
    if (pairs == hosts_.end())
        return std::nullopt;
    auto it = pairs->second.find(key);
    if (it == pairs->second.end())
        return std::nullopt;
    return it->second;
}

void LMLWebViewStorage::setValue(const std::string& host, const std::string& key, const std::string& value)
{
    // A failed write is logged inside write; the change stays in memory.
    hosts_[host][key] = value;
    write();
}

void LMLWebViewStorage::clear(const std::string& host)
{
    hosts_.erase(host);
    write();
}
