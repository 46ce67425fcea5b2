#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

// The script bridge's string store, one per process: every in-app browser's "storage" interactor
// reads and writes the same pairs, so no view's writes are lost to another's. Pairs are kept per
// host of the page that set them (host -> key -> value), in the property-list dictionary
// Library/.Lumo/_lm_webview_storage.dict, read on first use and written whole, atomically, after
// each change. A file that cannot be read is moved aside ("<name>.unreadable"), logged, and the
// store starts empty. A failed write is logged; the pairs in memory keep the change. Main thread.
class LMLWebViewStorage {
public:
    static constexpr const char* kFileName = "_lm_webview_storage.dict";

    static std::shared_ptr<LMLWebViewStorage> sharedInstance();
    // Forgets the instance (tests: a new process).
    static void resetSharedInstance();
    static std::string filePath();

    std::optional<std::string> valueForKey(const std::string& host, const std::string& key) const;
    void setValue(const std::string& host, const std::string& key, const std::string& value);
    // Removes the host's pairs.
    void clear(const std::string& host);

    LMLWebViewStorage();

private:
    void load();
    void write() const;

    std::map<std::string, std::map<std::string, std::string>> hosts_;
};
