#pragma once

#include "platform/foundation/Log.h"

#include <string>
#include <vector>

// Gathers the console log's lines while it lives; messages() gives them without their time, program
// and process prefix, one string per line.
class LogCapture {
public:
    LogCapture()
    {
        pf::setLogCapture([this](const std::string& line) { lines_.push_back(line); });
    }
    ~LogCapture() { pf::setLogCapture({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines_) {
            size_t end = line.find("] ");
            out.push_back(end == std::string::npos ? line : line.substr(end + 2));
        }
        return out;
    }
    void clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
};
