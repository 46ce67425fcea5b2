#pragma once

#include "offerwall/SharedLibrary/LMLCache.h"
#include "offerwall/SharedLibrary/LMLDeviceInfo.h"
#include "offerwall/SharedLibrary/LMLGlobalTracking.h"
#include "offerwall/SharedLibrary/LMLKeyValue.h"
#include "offerwall/SharedLibrary/LMLSharedUDID.h"
#include "offerwall/SharedLibrary/LMOnlineConfig.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tk::test {

// A fresh app home and device folder, virtual time and a captured log for each test; restart()
// stands for the app ending and starting again: every kit service is made anew from the disk.
class KitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "offerwall-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        pf::setAppHomeDirectoryOverride(dir + "/home");
        pf::setDeviceHomeDirectoryOverride(dir + "/device");
        pf::Clock::useVirtualTime();
        forgetServices();
        pf::setLogCapture([this](const std::string& line) {
            std::lock_guard lock(logMutex);
            logLines.push_back(line);
        });
    }
    void TearDown() override
    {
        forgetServices();
        pf::setLogCapture({});
        pf::Clock::useRealTime();
        pf::setDeviceHomeDirectoryOverride("");
        pf::setAppHomeDirectoryOverride("");
        std::filesystem::remove_all(dir);
    }
    void restart() { forgetServices(); }

    // The captured lines that contain the text.
    size_t logged(const std::string& text)
    {
        std::lock_guard lock(logMutex);
        size_t count = 0;
        for (const auto& line : logLines)
            count += line.find(text) != std::string::npos;
        return count;
    }

    std::string dir;
    std::mutex logMutex;
    std::vector<std::string> logLines;

private:
    void forgetServices()
    {
        LMLCache::resetSharedInstance();
        LMLGlobalTracking::resetSharedInstance();
        LMLDeviceInfo::resetSharedInstance();
        LMLSharedUDID::useUserDefaults(nullptr); // forgets the cached identifier
        LMLKeyValue::resetSharedInstance();
        LMOnlineConfig::resetSharedInstance();
        pf::UserDefaults::resetStandardUserDefaults();
    }
};

} // namespace tk::test
