#pragma once

#include <string>

namespace tk::test {

// A plain blocking GET of 127.0.0.1:port, apart from the code under test (with a 10 s cap): the
// body of the answer, "" when there is none. The fake servers' control paths go through it.
std::string fetchLocal(int port, const std::string& pathAndQuery);

// Percent-escapes everything but unreserved characters, for values of control queries.
std::string escapeQueryValue(const std::string& value);

} // namespace tk::test
