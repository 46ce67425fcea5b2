#pragma once

#include "offerwall/ads/LMDevConfiguration.h"
#include "tests/offerwall/SharedLibrary/KitFixture.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tk::test {

// The kit's fixture with the ad services forgotten as well, and the home folder's settings file
// for pointing the kit's hosts at a local server.
class AdsFixture : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        forgetAdServices();
    }
    void TearDown() override
    {
        forgetAdServices();
        KitFixture::TearDown();
    }
    void restart()
    {
        forgetAdServices();
        KitFixture::restart();
    }

    // Writes <home>/settings.plist with string settings.
    void writeSettings(const std::map<std::string, std::string>& settings)
    {
        std::filesystem::create_directories(dir + "/home");
        std::ofstream out(dir + "/home/settings.plist");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
        for (const auto& [key, value] : settings)
            out << "<key>" << key << "</key><string>" << value << "</string>";
        out << "</dict></plist>\n";
    }

    // Set by the services the tests of later folders add.
    virtual void forgetMoreServices() { }

private:
    void forgetAdServices()
    {
        forgetMoreServices();
        LMDevConfiguration::resetSharedInstance();
    }
};

} // namespace tk::test
