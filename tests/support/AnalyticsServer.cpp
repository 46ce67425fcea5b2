/*
 * Runs a python script as the fake analytics server and steers it through files in the server's
 * folder. The constructor asks for two ports, and the server reports them in order. script() keeps
 * every answer in a map and rewrites the whole map as script.json after each change. A "release"
 * file lets hanging and held requests end, and deleting it holds them again. The results are read
 * back from records.jsonl and accepted.txt, one entry per line.
 */
#include "tests/support/AnalyticsServer.h"

#include "platform/foundation/AtomicFile.h"

#include <cstdio>
#include <sstream>

namespace tk::test {

namespace {

// The role name prefixes each script key, as in "primary /app_logs".
const char* roleName(AnalyticsServer::Role role) { return role == AnalyticsServer::Role::Primary ? "primary" : "backup"; }

// Escapes quote and backslash so keys and answers can be written as JSON string literals.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

AnalyticsServer::AnalyticsServer()
{
    std::string python = ServerProcess::findProgram("python3");
    // Without python3 nothing starts and started() stays false.
    if (python.empty())
        return;
    // Written before the server starts, so it finds a script file from the start, the empty object
    // "{}".
    writeScript();
    // The server binds ports of the kernel's choice and names them: the primary's, then the backup's.
    std::vector<int> ports = process_.startReportingPorts(python, { std::string(TK_TEST_SUPPORT_DIR) + "/fake_analytics_server.py", "0", "0", process_.folder() }, 2);
    started_ = !ports.empty();
    if (started_) {
        primaryPort_ = ports[0];
        backupPort_ = ports[1];
    }
}

AnalyticsServer::~AnalyticsServer() { releaseHangs(); }

std::string AnalyticsServer::host(Role role) const { return "127.0.0.1:" + std::to_string(role == Role::Primary ? primaryPort_ : backupPort_); }

void AnalyticsServer::script(Role role, const std::string& path, const std::string& answer)
{
    // One answer per role and path: scripting the same pair again replaces the earlier answer.
    script_[std::string(roleName(role)) + " " + path] = answer;
    writeScript();
}

void AnalyticsServer::writeScript()
{
    std::string json = "{";
    for (const auto& [key, answer] : script_)
        json.append(json.size() > 1 ? "," : "").append(jsonString(key)).append(":").append(jsonString(answer));
    json += "}";
    pf::writeFileAtomically(process_.folder() + "/script.json", json);
}

void AnalyticsServer::releaseHangs() { pf::writeFileAtomically(process_.folder() + "/release", std::string("1")); }

// Removing the release file makes later hang and hold answers wait again.
void AnalyticsServer::holdAgain() { std::remove((process_.folder() + "/release").c_str()); }

std::vector<std::string> AnalyticsServer::records() const
{
    std::vector<std::string> lines;
    // Empty lines are skipped, so a trailing newline adds no record.
    std::istringstream in(process_.readFile("records.jsonl"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace tk::test

namespace tk::test {

std::map<std::string, int> AnalyticsServer::acceptedCounts() const
{
    std::map<std::string, int> counts;
    std::istringstream in(process_.readFile("accepted.txt"));
    // Each line of accepted.txt is one accepted upload of a record, so a record sent twice counts
    // 2.
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            ++counts[line];
    return counts;
}

} // namespace tk::test
