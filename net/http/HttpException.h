#pragma once

#include <stdexcept>
#include <string>

// A named exception of the HTTP client: raised for programming errors (a non-request added to a
// network queue) and by the download cache's storage set-up. `name()` is the exception's name
// ("AttemptToAddInvalidRequest", "FileExistsAtCachePath", ...), `what()` its reason.
class HttpException : public std::runtime_error {
public:
    HttpException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) { }
    const std::string& name() const { return name_; }

private:
    std::string name_;
};
