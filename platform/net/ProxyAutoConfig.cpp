/*
 * Chooses proxies for a URL by running a proxy auto-config script in a Duktape heap that is
 * created for one call and destroyed after it. The script is read from a file or fetched over http
 * or https on the current run loop. It runs after a set of JavaScript helpers, which are built on
 * three natives: name resolution, the machine's address and the clock. Its FindProxyForURL answer
 * is then parsed into proxy descriptions. Every failure becomes a PACFileError, and an answer with
 * nothing usable means a direct connection.
 */
#include "platform/net/ProxyAutoConfig.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Strings.h"
#include "platform/net/HostResolver.h"
#include "platform/net/HttpReadStream.h"
#include "platform/net/NetErrors.h"
#include "platform/net/NetURL.h"

#include <duktape.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sstream>

// Last: Duktape's functions are found in the library loaded on their first use.
#include "platform/net/DuktapeCalls.h"

namespace pf {

namespace {

// How long readScript waits for a fetched script; the deadline is checked between short runs of
// the loop.
constexpr double kScriptFetchSeconds = 30;
// Size limit for a script: a file larger than this is refused, and so is a fetched body that
// reaches it.
constexpr size_t kMaxScriptBytes = 1024 * 1024;
// Never destroyed, like the other mode names: a script fetch may run on a worker while the process ends.
const std::string& kScriptFetchMode = *new std::string("pf.ProxyAutoConfigFetch");

// The helper functions every script may call. Name look-ups and the clock come from natives.
const char* kHelpers = R"JS(
function isPlainHostName(host) { return String(host).indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
    host = String(host); domain = String(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}
function localHostOrDomainIs(host, hostdom) {
    host = String(host); hostdom = String(hostdom);
    return host === hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') === 0);
}
function dnsResolve(host) { return __pf_resolve(String(host)); }
function isResolvable(host) { return __pf_resolve(String(host)) !== null; }
function myIpAddress() { return __pf_myAddress(); }
function dnsDomainLevels(host) { return String(host).split('.').length - 1; }
function __pf_addressNumber(text) {
    var parts = String(text).split('.');
    if (parts.length !== 4) return null;
    var n = 0;
    for (var i = 0; i < 4; i++) {
        if (!/^[0-9]{1,3}$/.test(parts[i])) return null;
        var v = parseInt(parts[i], 10);
        if (v > 255) return null;
        n = n * 256 + v;
    }
    return n;
}
function isInNet(host, pattern, mask) {
    var address = __pf_addressNumber(host);
    if (address === null) {
        var resolved = dnsResolve(host);
        address = resolved === null ? null : __pf_addressNumber(resolved);
    }
    var p = __pf_addressNumber(pattern), m = __pf_addressNumber(mask);
    if (address === null || p === null || m === null) return false;
    return ((address & m) >>> 0) === ((p & m) >>> 0);
}
function shExpMatch(text, pattern) {
    var re = '';
    pattern = String(pattern);
    for (var i = 0; i < pattern.length; i++) {
        var c = pattern.charAt(i);
        if (c === '*') re += '.*';
        else if (c === '?') re += '.';
        else re += c.replace(/[\\^$.|+()\[\]{}\/]/g, '\\$&');
    }
    return new RegExp('^' + re + '$').test(String(text));
}
var __pf_days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __pf_months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __pf_now(gmt) {
    var d = new Date(__pf_clockMilliseconds());
    return gmt ? { day: d.getUTCDate(), weekday: d.getUTCDay(), month: d.getUTCMonth(), year: d.getUTCFullYear(),
                   seconds: d.getUTCHours() * 3600 + d.getUTCMinutes() * 60 + d.getUTCSeconds() }
               : { day: d.getDate(), weekday: d.getDay(), month: d.getMonth(), year: d.getFullYear(),
                   seconds: d.getHours() * 3600 + d.getMinutes() * 60 + d.getSeconds() };
}
// Takes a trailing "GMT" off an argument list; answers [arguments, gmt].
function __pf_split(args) {
    var list = Array.prototype.slice.call(args);
    var gmt = list.length > 0 && list[list.length - 1] === 'GMT';
    if (gmt) list.pop();
    return [list, gmt];
}
function __pf_inRange(value, low, high) { return low <= high ? value >= low && value <= high : value >= low || value <= high; }
function weekdayRange() {
    var s = __pf_split(arguments), list = s[0];
    var first = __pf_days.indexOf(String(list[0])), last = list.length > 1 ? __pf_days.indexOf(String(list[1])) : first;
    if (first < 0 || last < 0) return false;
    return __pf_inRange(__pf_now(s[1]).weekday, first, last);
}
function dateRange() {
    var s = __pf_split(arguments), list = s[0], now = __pf_now(s[1]);
    // Each argument is a day (1-31), a month name or a year (four digits).
    var parts = [];
    for (var i = 0; i < list.length; i++) {
        var a = list[i], month = __pf_months.indexOf(String(a));
        if (month >= 0) parts.push({ kind: 'month', value: month });
        else if (typeof a === 'number' && a >= 1 && a <= 31) parts.push({ kind: 'day', value: a });
        else if (typeof a === 'number' && a > 31) parts.push({ kind: 'year', value: a });
        else return false;
    }
    function key(items) {
        var k = 0;
        for (var j = 0; j < items.length; j++) {
            var scale = items[j].kind === 'year' ? 10000 : items[j].kind === 'month' ? 100 : 1;
            k += items[j].value * scale;
        }
        return k;
    }
    function current(items) {
        var k = 0;
        for (var j = 0; j < items.length; j++)
            k += items[j].kind === 'year' ? now.year * 10000 : items[j].kind === 'month' ? now.month * 100 : now.day;
        return k;
    }
    if (parts.length === 1) return key(parts) === current(parts);
    if (parts.length % 2 !== 0 || parts.length > 6) return false;
    var half = parts.length / 2, start = parts.slice(0, half), end = parts.slice(half);
    for (var j = 0; j < half; j++) if (start[j].kind !== end[j].kind) return false;
    var hasYear = false;
    for (var j = 0; j < half; j++) if (start[j].kind === 'year') hasYear = true;
    var c = current(start), lo = key(start), hi = key(end);
    return hasYear ? c >= lo && c <= hi : __pf_inRange(c, lo, hi);
}
function timeRange() {
    var s = __pf_split(arguments), list = s[0], now = __pf_now(s[1]).seconds;
    for (var i = 0; i < list.length; i++) if (typeof list[i] !== 'number') return false;
    if (list.length === 1) return Math.floor(now / 3600) === list[0];
    if (list.length === 2) {
        // From the start of the first hour up to (not including) the second.
        var hour = Math.floor(now / 3600);
        if (list[0] === list[1]) return hour === list[0];
        return list[0] < list[1] ? hour >= list[0] && hour < list[1] : hour >= list[0] || hour < list[1];
    }
    if (list.length === 4) return __pf_inRange(Math.floor(now / 60), list[0] * 60 + list[1], list[2] * 60 + list[3]);
    if (list.length === 6) return __pf_inRange(now, list[0] * 3600 + list[1] * 60 + list[2], list[3] * 3600 + list[4] * 60 + list[5]);
    return false;
}
)JS";

// A script's heap is capped, so a script that allocates without end fails instead of taking the
// process's memory. Each block carries its size in a header of one maximal alignment.
constexpr size_t kScriptHeapLimit = 64 * 1024 * 1024;
// Each block begins with this many bytes, which hold its requested size; this keeps the pointer
// handed to Duktape at maximal alignment.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

// The bytes one script heap has allocated, counted against kScriptHeapLimit. One instance lives on
// the stack of each proxiesForURLWithScript call.
struct HeapBudget {
    size_t used = 0;
};

// Allocation hook for Duktape: it refuses any request that would take the heap past the limit,
// answering null as if memory ran out.
void* budgetAllocate(void* budget, duk_size_t size)
{
    auto* b = static_cast<HeapBudget*>(budget);
    // Written as a subtraction so the sum cannot overflow, since used never exceeds the limit.
    // With 60 MiB used, a request of 5 MiB fails, because only 4 MiB remain.
    if (size > kScriptHeapLimit - b->used)
        return nullptr;
    // The header is allocated in front of the block and skipped in the pointer returned.
    auto* block = static_cast<char*>(std::malloc(size + kBlockHeader));
    if (!block)
        return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    b->used += size;
    return block + kBlockHeader;
}

void budgetFree(void* budget, void* pointer)
{
    if (!pointer)
        return;
    // Steps back over the header to find the size recorded at allocation and the pointer that
    // malloc gave.
    char* block = static_cast<char*>(pointer) - kBlockHeader;
    static_cast<HeapBudget*>(budget)->used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

void* budgetReallocate(void* budget, void* pointer, duk_size_t size)
{
    // Null and zero size follow realloc's rules: the first is a fresh allocation, the second a
    // free that returns null.
    if (!pointer)
        return budgetAllocate(budget, size);
    if (size == 0) {
        budgetFree(budget, pointer);
        return nullptr;
    }
    auto* b = static_cast<HeapBudget*>(budget);
    char* block = static_cast<char*>(pointer) - kBlockHeader;
    size_t old = *reinterpret_cast<size_t*>(block);
    // Only growth is charged against the budget, so shrinking always passes. Growing a block from
    // 100 to 300 bytes with 150 bytes left under the limit fails, because the extra 200 exceed
    // 150.
    if (size > old && size - old > kScriptHeapLimit - b->used)
        return nullptr;
    // When realloc fails it leaves the old block and its header as they were, so the budget is
    // unchanged and Duktape keeps its block.
    auto* grown = static_cast<char*>(std::realloc(block, size + kBlockHeader));
    if (!grown)
        return nullptr;
    *reinterpret_cast<size_t*>(grown) = size;
    // Takes the old size out and puts the new size in: a block going from 100 to 40 bytes lowers
    // used by 60.
    b->used = b->used - old + size;
    return grown + kBlockHeader;
}

// Backs dnsResolve: it answers the name's first IPv4 address as dotted text, or null when there is
// none. IPv6 answers are skipped, and the resolver's error is not passed on.
duk_ret_t nativeResolve(duk_context* context)
{
    std::string host = duk_safe_to_string(context, 0);
    std::optional<Error> error;
    std::vector<SocketAddress> addresses = HostResolver::resolveNow(host, 0, error);
    for (const SocketAddress& address : addresses) {
        if (address.storage.ss_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_addr, text, sizeof text);
        duk_push_string(context, text);
        return 1;
    }
    duk_push_null(context);
    return 1;
}

duk_ret_t nativeMyAddress(duk_context* context)
{
    std::string answer = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
                continue;
            auto* a = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            // The top byte of the address in host order is 127 for every loopback address.
            if ((ntohl(a->sin_addr.s_addr) >> 24) == 127)
                continue;
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
            answer = text;
            break;
        }
        freeifaddrs(list);
    }
    duk_push_string(context, answer.c_str());
    return 1;
}

duk_ret_t nativeClock(duk_context* context)
{
    // Scaled by 1000 because the helpers pass this value to Date, which takes milliseconds.
    duk_push_number(context, Clock::now() * 1000.0);
    return 1;
}

// Every failure here, whether in reading a script or running it, is reported as a PACFileError in
// the network domain.
Error pacError(const std::string& description)
{
    return makeNetError(kCFNetworkErrorDomain, NetErrorCode::PACFileError, description);
}

} // namespace

// Reads a FindProxyForURL answer: entries are split on ";", and each holds a kind (in any case)
// and a host:port. "PROXY a:8080; socks b:1080; DIRECT" gives an HTTP proxy, a SOCKS proxy and a
// direct entry, in that order.
std::vector<ProxyDescription> ProxyAutoConfig::parseAnswer(const std::string& answer)
{
    std::vector<ProxyDescription> out;
    std::stringstream entries(answer);
    std::string entry;
    while (std::getline(entries, entry, ';')) {
        std::stringstream words(entry);
        std::string kind, address;
        // Words after the address are ignored. An entry of only spaces, such as the one after a
        // trailing ";", leaves kind empty and is skipped.
        words >> kind >> address;
        kind = uppercaseASCII(kind);
        if (kind.empty())
            continue;
        if (kind == "DIRECT") {
            out.push_back(ProxyDescription {});
            continue;
        }
        // Splits at the last colon, so "host:3128" gives host "host" and port 3128. An address
        // without a colon drops the entry.
        size_t colon = address.rfind(':');
        if (address.empty() || colon == std::string::npos)
            continue;
        ProxyDescription proxy;
        proxy.host = address.substr(0, colon);
        proxy.port = int(integerValueOfString(address.substr(colon + 1)));
        if (kind == "PROXY" || kind == "HTTP")
            proxy.type = kProxyTypeHTTP;
        else if (kind == "HTTPS")
            proxy.type = kProxyTypeHTTPS;
        else if (kind == "SOCKS" || kind == "SOCKS5" || kind == "SOCKS4")
            proxy.type = kProxyTypeSOCKS;
        else
            continue;
        // An entry whose port is outside 1 to 65535 is dropped; the other entries are kept.
        if (proxy.port > 0 && proxy.port < 65536)
            out.push_back(proxy);
    }
    return out;
}

PacResult ProxyAutoConfig::proxiesForURLWithScript(const std::string& url, const std::string& script)
{
    PacResult result;
    auto parsed = NetURL::parse(url);
    // A URL that cannot be parsed gives the script an empty host rather than failing.
    std::string host = parsed ? parsed->host : std::string();
    HeapBudget budget;
    // A fresh heap per call, so no state from one script or call reaches the next, and the budget
    // applies to this call alone.
    duk_context* context = duk_create_heap(budgetAllocate, budgetReallocate, budgetFree, &budget, nullptr);
    if (!context) {
        result.error = pacError("Unable to start the proxy script engine");
        return result;
    }
    // The natives become globals before the helpers load, because the helpers call them by these
    // names.
    duk_push_c_function(context, nativeResolve, 1);
    duk_put_global_string(context, "__pf_resolve");
    duk_push_c_function(context, nativeMyAddress, 0);
    duk_put_global_string(context, "__pf_myAddress");
    duk_push_c_function(context, nativeClock, 0);
    duk_put_global_string(context, "__pf_clockMilliseconds");
    std::string failure;
    // Each stage runs only if the one before it succeeded, and the first failure message is kept.
    if (duk_peval_string_noresult(context, kHelpers) != 0) {
        failure = "The proxy helper functions failed to load";
    } else if (duk_peval_lstring(context, script.data(), script.size()) != 0) {
        // A failed evaluation leaves the thrown value on top of the stack; it is turned into text
        // without throwing again.
        failure = std::string("The proxy script failed to run: ") + duk_safe_to_string(context, -1);
    } else {
        // Drops the value of the script's last statement, which is not needed.
        duk_pop(context);
        if (!duk_get_global_string(context, "FindProxyForURL") || !duk_is_function(context, -1)) {
            failure = "The proxy script has no FindProxyForURL function";
        } else {
            // FindProxyForURL is called with the full URL text and the host parsed from it.
            duk_push_string(context, url.c_str());
            duk_push_string(context, host.c_str());
            // The answer string lives inside the heap, so it is parsed into owned descriptions
            // before the heap is destroyed below.
            if (duk_pcall(context, 2) != 0)
                failure = std::string("FindProxyForURL failed: ") + duk_safe_to_string(context, -1);
            else if (!duk_is_string(context, -1))
                failure = "FindProxyForURL did not answer a string";
            else
                result.proxies = parseAnswer(duk_get_string(context, -1));
        }
    }
    // Destroyed on every path once the context exists, after success or failure.
    duk_destroy_heap(context);
    if (!failure.empty()) {
        // A failure leaves no proxy list, only the error.
        result.proxies.reset();
        result.error = pacError(failure);
    } else if (result.proxies->empty()) {
        // An answer naming nothing usable means a direct connection.
        result.proxies->push_back(ProxyDescription {});
    }
    return result;
}

std::optional<std::string> ProxyAutoConfig::readScript(const std::string& scriptURL, std::optional<Error>& error)
{
    // File URLs are read straight from disk and http or https URLs are fetched. Any other scheme,
    // or text that is not a URL, is refused.
    auto url = NetURL::parse(scriptURL);
    if (url && url->scheme == "file") {
        auto bytes = readFile(url->path);
        // A missing file and a file over the size limit give the same error.
        if (!bytes || bytes->size() > kMaxScriptBytes) {
            error = pacError("The proxy script " + scriptURL + " cannot be read");
            return std::nullopt;
        }
        return stringFromData(*bytes);
    }
    if (!url || (url->scheme != "http" && url->scheme != "https")) {
        error = pacError("The proxy script URL " + scriptURL + " is not a file, http or https URL");
        return std::nullopt;
    }
    // Fetched on this thread's run loop in a mode of its own, so nothing else runs meanwhile.
    auto stream = HttpReadStream::streamForHTTPRequest(HttpMessage::request("GET", scriptURL));
    std::string text;
    bool done = false;
    // The client appends what each HasBytesAvailable event yields, and it marks the fetch done on
    // either an error or the end.
    stream->setClient(HttpReadStream::HasBytesAvailable | HttpReadStream::ErrorOccurred | HttpReadStream::EndEncountered,
        [&](HttpReadStream& s, HttpReadStream::Event event) {
            if (event == HttpReadStream::HasBytesAvailable) {
                std::uint8_t buffer[16384];
                long n = s.read(buffer, sizeof buffer);
                // Once the limit is reached, further reads are still taken but dropped, so the
                // stream drains. The size check after the loop then refuses the script.
                if (n > 0 && text.size() < kMaxScriptBytes)
                    text.append(reinterpret_cast<char*>(buffer), size_t(n));
            } else {
                done = true;
            }
        });
    // Runs the current thread's loop in the fetch mode only, so this call blocks until the fetch
    // ends or the deadline passes.
    RunLoop& loop = RunLoop::current();
    stream->scheduleInRunLoop(loop, kScriptFetchMode);
    stream->open();
    // A keep-alive source is added to the fetch mode for the whole wait and removed right after
    // it.
    auto keepAlive = loop.addKeepAliveSource(kScriptFetchMode);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kScriptFetchSeconds);
    // Runs in slices of 0.1 seconds so the deadline is checked even when no event arrives; a fetch
    // that takes 30 seconds or more is given up.
    while (!done && std::chrono::steady_clock::now() < deadline)
        loop.runInMode(kScriptFetchMode, 0.1, true);
    loop.removeKeepAliveSource(keepAlive);
    auto head = stream->responseHeader();
    // Success needs a stream at its end, a 200 response and a body under the limit. An error event
    // also sets done, so the status check tells an error apart from the end.
    bool ok = done && stream->streamStatus() == HttpReadStream::Status::AtEnd && head && head->statusCode() == 200 && text.size() < kMaxScriptBytes;
    // Closed on every path, whether or not the fetch finished in time.
    stream->close();
    if (!ok) {
        error = pacError("The proxy script " + scriptURL + " cannot be read");
        return std::nullopt;
    }
    return text;
}

// Reads the script anew on every call, then runs it for the URL.
PacResult ProxyAutoConfig::proxiesForURL(const std::string& url, const std::string& scriptURL)
{
    std::optional<Error> error;
    auto script = readScript(scriptURL, error);
    // A script that cannot be read gives an empty proxy list together with the error.
    if (!script)
        return PacResult { std::vector<ProxyDescription> {}, error };
    return proxiesForURLWithScript(url, *script);
}

} // namespace pf
