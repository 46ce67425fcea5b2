#pragma once

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

// Fresh app and device folders for one test, with the banner-ad kit's settings written into the
// app's settings file; the folders go when the test ends.
class BannerTestHome {
public:
    explicit BannerTestHome(const std::map<std::string, std::string>& settings = {})
    {
        std::string base = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "/tmp";
        std::filesystem::create_directories(base);
        std::string pattern = base + "/bannerads-XXXXXX";
        root_ = mkdtemp(pattern.data());
        std::filesystem::create_directories(root_ + "/app");
        std::filesystem::create_directories(root_ + "/device");
        pf::setAppHomeDirectoryOverride(root_ + "/app");
        pf::setDeviceHomeDirectoryOverride(root_ + "/device");
        pf::UserDefaults::resetStandardUserDefaults();
        writeSettings(settings);
    }
    ~BannerTestHome()
    {
        pf::UserDefaults::resetStandardUserDefaults();
        pf::setAppHomeDirectoryOverride("");
        pf::setDeviceHomeDirectoryOverride("");
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    // The settings file: text settings, and number settings (written as reals).
    void writeSettings(const std::map<std::string, std::string>& settings, const std::map<std::string, double>& numbers = {})
    {
        std::ofstream out(root_ + "/app/settings.plist");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& [key, value] : settings)
            out << "<key>" << key << "</key><string>" << value << "</string>";
        for (const auto& [key, value] : numbers)
            out << "<key>" << key << "</key><real>" << value << "</real>";
        out << "</dict></plist>\n";
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};
