#pragma once

#include <memory>

namespace pf {

class ApplicationDelegate;

// A front end that runs an app: the desktop window, or the headless host of tests.
class ApplicationHost {
public:
    virtual ~ApplicationHost() = default;
    // Starts the application for the delegate, runs it until it ends, returns the exit status.
    virtual int run(int argc, char** argv, std::shared_ptr<ApplicationDelegate> delegate) = 0;
};

} // namespace pf
