#pragma once

#include "platform/foundation/Log.h"

#include <mutex>
#include <string>
#include <vector>

// Gathers the console log's lines while it lives; messages() gives them without their time, program
// and process prefix, one string per line. Workers log too (a kit's upload, a fetch) while the test's
// thread logs or reads: the lines are kept under a lock, and read as a copy.
class LogCapture {
public:
    LogCapture()
    {
        pf::setLogCapture([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    ~LogCapture() { pf::setLogCapture({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines()) {
            size_t end = line.find("] ");
            out.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return out;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
