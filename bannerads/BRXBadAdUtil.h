#pragma once

#include <string>

// STUB: sends a creative's debug text to the ad server as a bad-ad report. Still to be written:
// the report goes nowhere.
class BRXBadAdUtil {
public:
    static BRXBadAdUtil& sharedInstance()
    {
        static BRXBadAdUtil instance;
        return instance;
    }
    void reportBadAd(const std::string&) { }
};
