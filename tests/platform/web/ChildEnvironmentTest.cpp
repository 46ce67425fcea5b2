#include "tests/platform/host/OpenerTestSupport.h"

#include "platform/foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

using namespace pf;

namespace {

// The web engine's settings that only the environment carries, written into this program as it
// loaded (platform/web/WebKitContext.cpp): the engine's, not the player's.
const char* const kEngineVariables[] = { "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "WEBKIT_DISABLE_COMPOSITING_MODE",
                                         "WEBKIT_DISABLE_DMABUF_RENDERER", "GDK_GL" };

// NAME=value entries, each ended by a NUL.
std::map<std::string, std::string> variablesIn(std::string_view entries)
{
    std::map<std::string, std::string> variables;
    while (!entries.empty()) {
        std::string_view entry = entries.substr(0, entries.find('\0'));
        entries.remove_prefix(std::min(entries.size(), entry.size() + 1));
        if (size_t equals = entry.find('='); equals != std::string_view::npos)
            variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return variables;
}

std::optional<std::string> valueIn(const std::map<std::string, std::string>& variables, const std::string& name)
{
    auto found = variables.find(name);
    return found == variables.end() ? std::nullopt : std::optional(found->second);
}

class ChildEnvironmentTest : public test::OpenerTest { };

} // namespace

// The desktop's opener (and the browser it starts) gets the environment the program was started
// with: none of the engine's own settings, which are in force in this process; a variable the
// program's own code set since (here the test's) goes along.
TEST_F(ChildEnvironmentTest, AChildTheOpenerStartsGetsNoneOfTheEnginesSettings)
{
    const auto started = variablesIn(readFileText("/proc/self/environ").value_or(""));
    bool inForce = false;
    for (const char* name : kEngineVariables)
        if (const char* now = std::getenv(name); now && valueIn(started, name) != std::string(now))
            inForce = true;
    if (!inForce)
        GTEST_SKIP() << "the environment this program was started with has the engine's settings already";

    ::setenv("PF_CHILD_ENVIRONMENT_MARK", "set since the start", 1);
    useRecordingBrowser();
    EXPECT_TRUE(open("http://127.0.0.1:9/page"));
    const auto environment = given("environment");
    EXPECT_TRUE(allReaped());
    ::unsetenv("PF_CHILD_ENVIRONMENT_MARK");
    ASSERT_TRUE(environment) << "the browser did not start";
    const auto child = variablesIn(*environment);
    for (const char* name : kEngineVariables)
        EXPECT_EQ(valueIn(child, name), valueIn(started, name)) << name;
    EXPECT_EQ(valueIn(child, "PF_CHILD_ENVIRONMENT_MARK"), "set since the start");
}
