/*
 * Fakes a store backend over HTTP: handle() counts each request by path, then routes it to the
 * product list, payment, restore, hosted-content, version-lookup and app-page handlers. Payments
 * consume scripted steps in order and are remembered per transaction, so repeats get the identical
 * reply; their receipts are signed with an Ed25519 key made for each server instance, which only
 * that instance's verifyReceipt() accepts. Charges recorded by payment() feed restore() and
 * content(). One mutex guards all mutable state, and changed_ wakes held payments on release(), on
 * another answer for the same transaction, or on destruction.
 */
#include "tests/support/StoreServer.h"

#include "platform/foundation/Digest.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Strings.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

namespace tk::test {

namespace {

// Receipt layout: these four magic bytes, one version byte, then fields of one tag byte, a
// two-byte big-endian length and the value; the signature field comes last and signs every byte
// before it.
constexpr const char* kReceiptMagic = "TKRC";
constexpr std::uint8_t kReceiptVersion = 1;
enum ReceiptTag : std::uint8_t {
    TagTransaction = 1,
    TagProduct = 2,
    TagQuantity = 3,
    TagDate = 4,
    TagOriginalTransaction = 5,
    TagOriginalDate = 6,
    TagAccount = 7,
    TagSignature = 0xFF,
};

std::string httpResponse(int status, const std::string& reason, const std::string& type, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type + "\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string plistResponse(const pf::Value& value)
{
    auto bytes = pf::PropertyList::dataWithPropertyList(value, pf::PropertyListFormat::XML);
    return httpResponse(200, "OK", "application/x-plist", bytes ? pf::stringFromData(*bytes) : std::string());
}

std::string notFound() { return httpResponse(404, "Not Found", "text/plain", "not found\n"); }
std::string badRequest() { return httpResponse(400, "Bad Request", "text/plain", "bad request\n"); }

// Wall-clock seconds since the epoch with a fraction; used for charge, failure and receipt dates.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Decodes %XX with two hex digits and turns '+' into a space; a '%' without two hex digits after
// it is kept, so "a%2Bb+c%zz" gives "a+b c%zz".
std::string unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0 && pf::isASCIIHexDigit(text[i + 1]) && pf::isASCIIHexDigit(text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Returns, unescaped and in order, the value of each field named exactly name; "id=a&id=b" gives
// both "a" and "b".
std::vector<std::string> queryValues(const std::string& query, const std::string& name)
{
    std::vector<std::string> values;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        std::string field = query.substr(start, end - start);
        if (field.compare(0, name.size() + 1, name + "=") == 0)
            values.push_back(unescape(field.substr(name.size() + 1)));
        start = end + 1;
    }
    return values;
}

std::string queryValue(const std::string& query, const std::string& name)
{
    auto values = queryValues(query, name);
    return values.empty() ? std::string() : values.front();
}

const StoreProductInfo* findProduct(const std::string& identifier)
{
    for (const auto& product : StoreServer::catalogue())
        if (product.identifier == identifier)
            return &product;
    return nullptr;
}

// The length goes high byte first and only its low 16 bits are kept; a 300-byte value is written
// as 0x01 0x2C.
void appendField(pf::Data& out, std::uint8_t tag, const std::string& value)
{
    out.push_back(tag);
    out.push_back(std::uint8_t(value.size() >> 8));
    out.push_back(std::uint8_t(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// Whole milliseconds, truncated: 1.2345 seconds gives "1234".
std::string millis(double seconds) { return std::to_string((long long)(seconds * 1000)); }

EVP_PKEY* keyOf(const std::shared_ptr<void>& key) { return static_cast<EVP_PKEY*>(key.get()); }

} // namespace

// Built once on first call; findProduct() hands out pointers into this vector, which stay valid
// for the rest of the program.
const std::vector<StoreProductInfo>& StoreServer::catalogue()
{
    static const std::vector<StoreProductInfo> products = {
        { "com.pelodrin.tiskaverun.buyrefresh1", "2800 金币", "一小袋金币", "6", "zh_CN@currency=CNY", true, "" },
        { "com.pelodrin.tiskaverun.buyrefresh2", "6000 金币", "一袋金币", "12", "zh_CN@currency=CNY", true, "" },
        { "com.pelodrin.tiskaverun.buyrefresh3", "16000 金币", "一盒金币", "30", "zh_CN@currency=CNY", true, "" },
        { "com.pelodrin.tiskaverun.buyrefresh4", "38000 金币", "一箱金币", "68", "zh_CN@currency=CNY", true, "" },
        { "com.pelodrin.tiskaverun.buyrefresh_5", "80000 金币", "一车金币", "128", "zh_CN@currency=CNY", true, "" },
        { kNonConsumable, "去除广告", "永久去除广告", "18", "zh_CN@currency=CNY", false, "" },
        { kHostedContentProduct, "字帖包", "一组书法字帖", "25", "zh_CN@currency=CNY", false, kHostedContentIdentifier },
    };
    return products;
}

std::vector<std::string> StoreServer::coinPackIdentifiers()
{
    std::vector<std::string> identifiers;
    for (const auto& product : catalogue())
        if (product.consumable)
            identifiers.push_back(product.identifier);
    return identifiers;
}

// A deterministic 5000-byte body: byte i is (i*131+7) mod 256, so it starts 7, 138, 13.
pf::Data StoreServer::hostedContent()
{
    pf::Data bytes;
    for (int i = 0; i < 5000; ++i)
        bytes.push_back(std::uint8_t((i * 131 + 7) & 0xFF));
    return bytes;
}

StoreServer::StoreServer(int port)
    : key_([] {
        EVP_PKEY* key = nullptr;
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
        return std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); });
    }())
    , server_(
          [this](TestPeer& peer) {
              while (auto request = peer.readRequest()) {
                  bool drop = false;
                  // handle() sets drop for a payment step that closes the connection without
                  // sending; the observer then sees "(no reply)", otherwise only the reply's
                  // status line.
                  std::string reply = handle(*request, drop);
                  std::function<void(const std::string&, const std::string&, const std::string&)> observer;
                  {
                      std::lock_guard lock(mutex_);
                      // Copied under the lock and called outside it, so the observer may call back
                      // into the server.
                      observer = requestObserver_;
                  }
                  if (observer)
                      observer(request->method, request->target, drop ? std::string("(no reply)") : reply.substr(0, reply.find("\r\n")));
                  if (drop || !peer.send(reply))
                      return;
              }
          },
          nullptr, port)
{
}

// Wakes held payments so they stop waiting; those not yet answered reply 503.
StoreServer::~StoreServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

std::string StoreServer::host() const
{
    return "127.0.0.1:" + std::to_string(server_.port());
}

void StoreServer::script(StoreStep step)
{
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
}

// Each call bumps a counter that every payment held at that moment compares against, so one
// release lets all currently held payments go on, each approved unless already answered.
void StoreServer::release()
{
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

// Held transactions whose answer is not yet stored; held_ entries are never removed, so answered
// ones are skipped here.
size_t StoreServer::heldCount() const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& [transaction, waiting] : held_)
        if (!answers_.count(transaction))
            ++count;
    return count;
}

void StoreServer::setLookupVersion(std::string version)
{
    std::lock_guard lock(mutex_);
    lookupVersion_ = std::move(version);
}

void StoreServer::addApp(const std::string& identifier, const std::string& title, const std::string& description)
{
    std::lock_guard lock(mutex_);
    apps_[identifier] = { title, description };
}

// Each line is NUMBER, TITLE and DESCRIPTION split on the first two tabs; a third tab lands in the
// description and rejects the line. All or nothing: the first bad line fills error with its
// 1-based number and up to 200 characters of its text, and no app is added. A final newline ends
// the list, but an empty line inside it is rejected.
bool StoreServer::addAppList(std::string_view list, std::string* error)
{
    std::vector<std::array<std::string, 3>> apps;
    size_t lineNumber = 0;
    while (!list.empty()) {
        size_t end = list.find('\n');
        std::string_view line = list.substr(0, end);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        ++lineNumber;
        std::array<std::string, 3> fields;
        size_t field = 0;
        for (char c : line) {
            if (c == '\t' && field < 2)
                ++field;
            else
                fields[field] += c;
        }
        const std::string& number = fields[0];
        // The identifier must be 1 to 20 ASCII digits.
        bool digits = !number.empty() && number.size() <= 20 && std::all_of(number.begin(), number.end(), pf::isASCIIDigit);
        if (field != 2 || !digits || fields[1].empty() || !pf::isValidUTF8(fields[1]) || !pf::isValidUTF8(fields[2])
            || fields[2].find('\t') != std::string::npos) {
            if (error)
                *error = "line " + std::to_string(lineNumber) + " is not NUMBER<tab>TITLE<tab>DESCRIPTION: " + std::string(line.substr(0, 200));
            return false;
        }
        apps.push_back(std::move(fields));
    }
    std::lock_guard lock(mutex_);
    // A repeated identifier overwrites both earlier lines and earlier additions.
    for (auto& [identifier, title, description] : apps)
        apps_[identifier] = { std::move(title), std::move(description) };
    return true;
}

std::vector<std::string> StoreServer::appIdentifiers() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> identifiers;
    for (const auto& entry : apps_)
        identifiers.push_back(entry.first);
    return identifiers;
}

void StoreServer::answerApp(const std::string& identifier, int status, std::string body)
{
    std::lock_guard lock(mutex_);
    appAnswers_[identifier] = { status, std::move(body) };
}

void StoreServer::setRequestObserver(std::function<void(const std::string&, const std::string&, const std::string&)> observer)
{
    std::lock_guard lock(mutex_);
    requestObserver_ = std::move(observer);
}

void StoreServer::setPaymentHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(mutex_);
    paymentHook_ = std::move(hook);
}

std::vector<StoreCharge> StoreServer::charges() const
{
    std::lock_guard lock(mutex_);
    return charges_;
}

size_t StoreServer::chargeCount(const std::string& product) const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& charge : charges_)
        count += charge.product == product;
    return count;
}

size_t StoreServer::chargeCountForTransaction(const std::string& transaction) const
{
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& charge : charges_)
        count += charge.transaction == transaction;
    return count;
}

size_t StoreServer::requestCount(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    auto found = requestCounts_.find(path);
    return found == requestCounts_.end() ? 0 : found->second;
}

// Every request, whatever its method or outcome, is counted under its path without the query.
std::string StoreServer::handle(const ReceivedRequest& request, bool& dropReply)
{
    size_t mark = request.target.find('?');
    std::string path = request.target.substr(0, mark);
    std::string query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
    {
        std::lock_guard lock(mutex_);
        ++requestCounts_[path];
    }
    if (request.method == "POST" && path == "/payment")
        return payment(request.body, dropReply);
    if (request.method == "POST" && path == "/restore")
        return restore(request.body);
    // Only /payment and /restore take POST; a GET to them falls through to 404, and any other
    // non-GET method gets 405.
    if (request.method != "GET")
        return httpResponse(405, "Method Not Allowed", "text/plain", "");
    if (path == "/products")
        return products(query);
    if (path == "/content")
        return content(query);
    if (path == "/lookup")
        return lookup(query);
    if (path == "/app")
        return app(query);
    if (path == "/app/id" + std::to_string(kAppStoreIdentifier))
        return httpResponse(200, "OK", "text/html; charset=utf-8", "<html><body><h1>墨韵乐园</h1></body></html>");
    return notFound();
}

// Lists each requested id in request order: known ones with their catalogue fields under
// "products", unknown ones as bare strings under "invalid".
std::string StoreServer::products(const std::string& query)
{
    pf::Array products;
    pf::Array invalid;
    for (const auto& identifier : queryValues(query, "id")) {
        const StoreProductInfo* product = findProduct(identifier);
        if (!product) {
            invalid.push_back(identifier);
            continue;
        }
        pf::Dictionary item;
        item.set("id", product->identifier);
        item.set("title", product->title);
        item.set("description", product->description);
        item.set("price", product->price);
        item.set("locale", product->locale);
        products.push_back(pf::Value(std::move(item)));
    }
    pf::Dictionary reply;
    reply.set("products", pf::Value(std::move(products)));
    reply.set("invalid", pf::Value(std::move(invalid)));
    return plistResponse(pf::Value(std::move(reply)));
}

// The signature covers magic, version and every field; the original transaction and its date are
// written only when originalTransaction is set, as restore() does.
pf::Data StoreServer::sign(const StoreReceipt& receipt) const
{
    pf::Data bytes(kReceiptMagic, kReceiptMagic + 4);
    bytes.push_back(kReceiptVersion);
    appendField(bytes, TagTransaction, receipt.transaction);
    appendField(bytes, TagProduct, receipt.product);
    appendField(bytes, TagQuantity, std::to_string(receipt.quantity));
    appendField(bytes, TagDate, millis(receipt.date));
    if (!receipt.originalTransaction.empty()) {
        appendField(bytes, TagOriginalTransaction, receipt.originalTransaction);
        appendField(bytes, TagOriginalDate, millis(receipt.originalDate));
    }
    appendField(bytes, TagAccount, receipt.account);
    unsigned char signature[64];
    size_t length = sizeof signature;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, keyOf(key_));
    EVP_DigestSign(context, signature, &length, bytes.data(), bytes.size());
    EVP_MD_CTX_free(context);
    appendField(bytes, TagSignature, std::string(reinterpret_cast<char*>(signature), length));
    return bytes;
}

// Walks the fields in order and accepts only when a signature field ends exactly at the buffer's
// end and verifies over every byte before its tag; an unknown tag, a length running past the end,
// or no signature field gives nullopt. Dates come back in seconds at millisecond precision.
std::optional<StoreReceipt> StoreServer::verifyReceipt(const pf::Data& bytes) const
{
    if (bytes.size() < 5 || std::memcmp(bytes.data(), kReceiptMagic, 4) != 0 || bytes[4] != kReceiptVersion)
        return std::nullopt;
    StoreReceipt receipt;
    size_t at = 5;
    while (at + 3 <= bytes.size()) {
        std::uint8_t tag = bytes[at];
        // Two length bytes, high first: 0x01 0x2C reads as 300.
        size_t length = (size_t(bytes[at + 1]) << 8) | bytes[at + 2];
        size_t start = at + 3;
        if (start + length > bytes.size())
            return std::nullopt;
        std::string value(bytes.begin() + long(start), bytes.begin() + long(start + length));
        if (tag == TagSignature) {
            if (start + length != bytes.size())
                return std::nullopt;
            EVP_MD_CTX* context = EVP_MD_CTX_new();
            EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, keyOf(key_));
            int good = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(value.data()), value.size(), bytes.data(), at);
            EVP_MD_CTX_free(context);
            if (good != 1)
                return std::nullopt;
            return receipt;
        }
        switch (tag) {
        case TagTransaction: receipt.transaction = value; break;
        case TagProduct: receipt.product = value; break;
        case TagQuantity: receipt.quantity = std::atoi(value.c_str()); break;
        case TagDate: receipt.date = std::atoll(value.c_str()) / 1000.0; break;
        case TagOriginalTransaction: receipt.originalTransaction = value; break;
        case TagOriginalDate: receipt.originalDate = std::atoll(value.c_str()) / 1000.0; break;
        case TagAccount: receipt.account = value; break;
        default: return std::nullopt;
        }
        at = start + length;
    }
    return std::nullopt;
}

// State 1 marks a purchase; a product with hosted content also advertises one download of
// hostedContent()'s length at version "1".
std::string StoreServer::purchasedReply(const StoreCharge& charge)
{
    StoreReceipt receipt { charge.transaction, charge.product, charge.quantity, charge.date, {}, 0, charge.account };
    pf::Dictionary reply;
    reply.set("transaction", charge.transaction);
    reply.set("state", 1);
    reply.set("date", charge.date);
    reply.set("receipt", sign(receipt));
    const StoreProductInfo* product = findProduct(charge.product);
    if (product && !product->contentIdentifier.empty()) {
        pf::Dictionary content;
        content.set("id", product->contentIdentifier);
        content.set("length", (long long)hostedContent().size());
        content.set("version", "1");
        reply.set("downloads", pf::Value(pf::Array { pf::Value(std::move(content)) }));
    }
    return plistResponse(pf::Value(std::move(reply)));
}

// Answers one payment: a repeat of a transaction returns its stored reply unchanged, a new
// transaction takes the next scripted step or a default step when none remain, and the result is
// stored before returning so retries and held duplicates see it.
std::string StoreServer::payment(const std::string& body, bool& dropReply)
{
    pf::Value request = pf::PropertyList::propertyListWithData(pf::dataFromString(body));
    if (!request.isDictionary() || !request["transaction"].isString() || !request["product"].isString()
        || request["transaction"].string().empty())
        return badRequest();
    std::string transaction = request["transaction"].string();
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        hook = paymentHook_;
    }
    // The hook runs outside the lock and before the stored-answer check, so it sees every attempt,
    // repeats included.
    if (hook)
        hook(transaction);

    std::unique_lock lock(mutex_);
    auto known = answers_.find(transaction);
    if (known != answers_.end())
        return known->second;
    StoreStep step;
    // A second request for a transaction that is already held waits too, without taking a scripted
    // step.
    if (held_.count(transaction)) {
        step.action = StoreStep::Hold; // asked again while held: waits like the first
    } else if (!steps_.empty()) {
        // Steps are taken in the order script() queued them, one for each new transaction.
        step = steps_.front();
        steps_.pop_front();
    }
    if (step.action == StoreStep::Hold) {
        ++held_[transaction];
        unsigned releases = releases_;
        // Waits for a release() after this point, for server shutdown, or for another request
        // storing an answer for this transaction.
        changed_.wait(lock, [&] { return releases_ != releases || stopping_ || answers_.count(transaction); });
        if (stopping_ && !answers_.count(transaction))
            return httpResponse(503, "Service Unavailable", "text/plain", "");
        auto answered = answers_.find(transaction);
        if (answered != answers_.end())
            return answered->second;
        // Released without an answer: goes on as an approval.
        step.action = StoreStep::Approve;
    }
    const StoreProductInfo* product = findProduct(request["product"].string());
    std::string reply;
    if (step.action == StoreStep::Fail || step.action == StoreStep::Cancel || !product) {
        // Cancel gives code 2, an unknown product code 5, otherwise the step's code; an approving
        // step for an unknown id still fails, with code 5.
        long code = step.action == StoreStep::Cancel ? 2 : product ? step.code : 5;
        std::string message = step.action == StoreStep::Cancel ? "The payment was cancelled"
            : !product ? "This product is not for sale" : step.message.empty() ? "The payment was declined" : step.message;
        pf::Dictionary error;
        error.set("code", (long long)code);
        error.set("message", message);
        error.set("reason", message);
        pf::Dictionary failed;
        failed.set("transaction", transaction);
        failed.set("state", 2);
        failed.set("date", nowSeconds());
        failed.set("error", pf::Value(std::move(error)));
        reply = plistResponse(pf::Value(std::move(failed)));
    } else {
        // Quantity is 1 unless the request carries an integer.
        StoreCharge charge { transaction, product->identifier, request["account"].stringValue(),
            request["quantity"].isInteger() ? request["quantity"].intValue() : 1, nowSeconds() };
        charges_.push_back(charge);
        reply = purchasedReply(charge);
    }
    // Stored for failures too, so a repeat of a failed transaction fails the same way instead of
    // taking a new step.
    answers_[transaction] = reply;
    changed_.notify_all();
    // DropReply still charges and stores the reply; only this response is withheld, so the
    // client's retry of the transaction receives it.
    if (step.action == StoreStep::DropReply)
        dropReply = true;
    return reply;
}

// Replays every non-consumable charge of the account as a new transaction with a fresh identifier,
// mapped in restored_ back to the original so content() can serve downloads for it; consumables
// and unknown products are skipped. Each restore mints new identifiers, even for the same charge.
std::string StoreServer::restore(const std::string& body)
{
    pf::Value request = pf::PropertyList::propertyListWithData(pf::dataFromString(body));
    if (!request.isDictionary() || !request["account"].isString())
        return badRequest();
    std::string account = request["account"].string();
    std::lock_guard lock(mutex_);
    pf::Array transactions;
    for (const auto& charge : charges_) {
        const StoreProductInfo* product = findProduct(charge.product);
        if (charge.account != account || !product || product->consumable)
            continue;
        std::string restoredIdentifier = pf::uuidString();
        restored_[restoredIdentifier] = charge.transaction;
        double date = nowSeconds();
        // The receipt carries the restored identifier and now as its date, plus the original
        // transaction and date.
        StoreReceipt receipt { restoredIdentifier, charge.product, charge.quantity, date, charge.transaction, charge.date, account };
        pf::Dictionary item;
        item.set("transaction", restoredIdentifier);
        item.set("product", charge.product);
        item.set("date", date);
        item.set("receipt", sign(receipt));
        pf::Dictionary original;
        original.set("transaction", charge.transaction);
        original.set("date", charge.date);
        item.set("original", pf::Value(std::move(original)));
        if (!product->contentIdentifier.empty()) {
            pf::Dictionary content;
            content.set("id", product->contentIdentifier);
            content.set("length", (long long)hostedContent().size());
            content.set("version", "1");
            item.set("downloads", pf::Value(pf::Array { pf::Value(std::move(content)) }));
        }
        transactions.push_back(pf::Value(std::move(item)));
    }
    pf::Dictionary reply;
    reply.set("transactions", pf::Value(std::move(transactions)));
    return plistResponse(pf::Value(std::move(reply)));
}

// Serves the hosted bytes when the transaction, original or restored, has a charge whose product's
// non-empty content identifier equals the one asked for; anything else is 404.
std::string StoreServer::content(const std::string& query)
{
    std::string transaction = queryValue(query, "transaction");
    std::string contentIdentifier = queryValue(query, "content");
    std::lock_guard lock(mutex_);
    auto restored = restored_.find(transaction);
    // A restored identifier is mapped back to its original; any other value is used as given.
    std::string original = restored == restored_.end() ? transaction : restored->second;
    for (const auto& charge : charges_) {
        const StoreProductInfo* product = findProduct(charge.product);
        if (charge.transaction == original && product && product->contentIdentifier == contentIdentifier && !contentIdentifier.empty())
            return httpResponse(200, "OK", "application/octet-stream", pf::stringFromData(hostedContent()));
    }
    return notFound();
}

// Reports one result only for the store's own identifier once a version is set, otherwise zero
// results.
std::string StoreServer::lookup(const std::string& query)
{
    std::lock_guard lock(mutex_);
    if (queryValue(query, "id") != std::to_string(kAppStoreIdentifier) || lookupVersion_.empty())
        return httpResponse(200, "OK", "application/json", "{\"resultCount\":0,\"results\":[]}");
    return httpResponse(200, "OK", "application/json",
        "{\"resultCount\":1,\"results\":[{\"trackName\":\"墨韵乐园\",\"version\":\"" + lookupVersion_ + "\"}]}");
}

// A scripted answer wins over everything, the store's own identifier included, with reason
// "Scripted" for statuses other than 200; otherwise the own identifier gets fixed text and other
// ids come from apps_ or get 404.
std::string StoreServer::app(const std::string& query)
{
    std::string identifier = queryValue(query, "id");
    std::lock_guard lock(mutex_);
    if (auto answer = appAnswers_.find(identifier); answer != appAnswers_.end())
        return httpResponse(answer->second.first, answer->second.first == 200 ? "OK" : "Scripted", "application/x-plist", answer->second.second);
    std::pair<std::string, std::string> entry { "墨韵乐园", "一字一关的拼音游戏" };
    if (identifier != std::to_string(kAppStoreIdentifier)) {
        auto found = apps_.find(identifier);
        if (found == apps_.end())
            return notFound();
        entry = found->second;
    }
    return plistResponse(pf::Value::makeDictionary({ { "id", identifier }, { "title", entry.first }, { "description", entry.second } }));
}

} // namespace tk::test
