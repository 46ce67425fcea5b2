#pragma once

#include "platform/foundation/Log.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Gathers the console log's lines while it lives; messages() gives them without their time, program
// and process prefix, one string per line. Lines come from any thread, also while the test reads
// them; a line logged by a thread that took the capture just before it ended goes nowhere.
class LogCapture {
public:
    LogCapture()
    {
        pf::setLogCapture([gathered = gathered_](const std::string& line) {
            std::lock_guard lock(gathered->mutex);
            gathered->lines.push_back(line);
        });
    }
    ~LogCapture() { pf::setLogCapture({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(gathered_->mutex);
        return gathered_->lines;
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
        std::lock_guard lock(gathered_->mutex);
        gathered_->lines.clear();
    }

private:
    struct Gathered {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    // Shared with the capture, which a logging thread may still hold when this ends.
    std::shared_ptr<Gathered> gathered_ = std::make_shared<Gathered>();
};
