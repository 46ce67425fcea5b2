#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/CLocale.h"
#include "platform/foundation/SignalStack.h"

#include "platform/foundation/Log.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlistNode.h"
#include "platform/foundation/ProcessWide.h"
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pf {

namespace {

// Never destroyed: a worker still saving while the process ends (the analytics kit's upload) takes
// the standard instance after the static destructors have run.
struct Standard {
    std::mutex mutex;
    std::shared_ptr<UserDefaults> instance;
};
std::mutex& standardMutex() { return processWide<Standard>().mutex; }
std::shared_ptr<UserDefaults>& standardInstance() { return processWide<Standard>().instance; }

void logProblem(const std::string& message) { log("UserDefaults: %@", message); }

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(standardMutex());
    if (!standardInstance())
        standardInstance() = std::make_shared<UserDefaults>(preferencesDirectory() + "/" + kBundleIdentifier + ".plist");
    return standardInstance();
}

void UserDefaults::resetStandardUserDefaults()
{
    // Written before another thread can load a new instance from the file.
    std::lock_guard lock(standardMutex());
    if (standardInstance())
        standardInstance()->synchronize();
    standardInstance().reset();
}

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) { load(); }

UserDefaults::~UserDefaults()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    synchronize();
}

std::string UserDefaults::lastGoodCopyPath() const { return path_ + ".last"; }

UserDefaults::FileState UserDefaults::readInto(const std::string& path, Data& bytes, std::string& reason)
{
    errno = 0;
    auto read = readFile(path);
    if (!read) {
        // Nothing stands there ("missing"), or something does that cannot be read now: a folder,
        // a file without read permission, an input/output error.
        if (errno == ENOENT || errno == ENOTDIR)
            return FileState::Missing;
        reason = systemErrorText(errno);
        return FileState::Unreadable;
    }
    bytes = std::move(*read);
    return readDictionary(bytes, &reason) ? FileState::Read : FileState::Damaged;
}

void UserDefaults::load()
{
    Data bytes, lastBytes;
    std::string reason, lastReason;
    const FileState file = readInto(path_, bytes, reason);
    const std::string last = lastGoodCopyPath();
    if (file == FileState::Read) {
        // A process ended between the file's write and the copy's leaves the copy a change behind
        // (or missing); brought up to the file now, a damaged file later loses none of it.
        auto copyBytes = readFile(last);
        if ((!copyBytes || *copyBytes != bytes) && !writeFileAtomically(last, bytes))
            logProblem("cannot bring the last good copy " + last + " up to the file (" + systemErrorText(errno) + ")");
        return;
    }
    const FileState copy = readInto(last, lastBytes, lastReason);
    if (file == FileState::Missing && copy == FileState::Missing)
        return; // the first launch
    if (copy == FileState::Read) {
        if (file != FileState::Missing)
            setAside(path_, (file == FileState::Damaged ? "is damaged (" : "cannot be read (") + reason + ")");
        // The file itself holds the restored values again at once, so a run that changes nothing
        // still leaves them in place for the next one.
        if (writeFileAtomically(path_, lastBytes))
            logProblem("restored the defaults from the last good copy " + last);
        else
            logProblem("restored the defaults from the last good copy " + last + "; cannot write " + path_ + " (" + systemErrorText(errno) + ")");
        return;
    }
    if (file == FileState::Unreadable || copy == FileState::Unreadable) {
        // The values may be on disk but cannot be read now (permissions, an input/output error):
        // starting empty would write an empty file over them at the first change. The defaults run
        // from memory instead and nothing on disk is touched.
        const std::string& unreadable = file == FileState::Unreadable ? path_ : last;
        memoryOnlyReason_ = "cannot read " + unreadable + " (" + (file == FileState::Unreadable ? reason : lastReason) + ")";
        logProblem(memoryOnlyReason_ + "; running from memory, nothing is written");
        return;
    }
    // Damaged or missing, both: nothing is left to read.
    if (file == FileState::Damaged)
        setAside(path_, "is damaged (" + reason + ")");
    if (copy == FileState::Damaged) {
        setAside(last, "is damaged (" + lastReason + ")");
        logProblem(file == FileState::Missing ? "the file is missing and its last good copy is damaged; started empty"
                                              : "the last good copy is damaged too; started empty");
    } else {
        logProblem("no last good copy (" + last + "); started empty");
    }
}

bool UserDefaults::readDictionary(const Data& bytes, std::string* reason)
{
    Error error;
    Value contents = PropertyList::propertyListWithData(bytes, &error);
    if (contents.isDictionary()) {
        values_ = contents.dictionary();
        return true;
    }
    *reason = contents.isNull() ? error.localizedDescription() : "it does not hold a dictionary";
    return false;
}

void UserDefaults::setAside(const std::string& path, const std::string& fault)
{
    const std::string aside = path + ".corrupt";
    if (std::rename(path.c_str(), aside.c_str()) == 0)
        logProblem(path + " " + fault + "; kept it as " + aside);
    else
        logProblem(path + " " + fault + " and could not be moved aside (" + systemErrorText(errno) + ")");
}

Value UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (const Value* v = values_.find(key))
        return *v;
    return registered_.get(key);
}

Value UserDefaults::stringForKey(std::string_view key) const
{
    Value v = objectForKey(key);
    if (v.isString())
        return v;
    if (v.isNumber())
        return Value(v.stringValue());
    return Value();
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).int64Value(); }
bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }

Value UserDefaults::dictionaryForKey(std::string_view key) const
{
    Value v = objectForKey(key);
    return v.isDictionary() ? v : Value();
}

Value UserDefaults::arrayForKey(std::string_view key) const
{
    Value v = objectForKey(key);
    return v.isArray() ? v : Value();
}

Value UserDefaults::dataForKey(std::string_view key) const
{
    Value v = objectForKey(key);
    return v.isData() ? v : Value();
}

Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(mutex_);
    Dictionary all = registered_;
    for (const auto& [key, value] : values_)
        all.set(key, value);
    return all;
}

bool UserDefaults::setObject_forKey(const Value& value, const std::string& key)
{
    if (value.isNull()) {
        removeObjectForKey(key);
        return true;
    }
    Dictionary entry;
    entry.set(key, value);
    return setObjectsForKeys(entry);
}

bool UserDefaults::setObjectsForKeys(const Dictionary& entries)
{
    Dictionary kept;
    for (const auto& [key, value] : entries)
        if (!value.isNull())
            kept.set(key, value);
    Error error;
    if (!PlistNode::fromValue(Value(kept), &error)) {
        std::string keys;
        for (const auto& [key, value] : kept)
            keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
        logProblem("refused the value for " + keys + ": " + error.localizedDescription());
        return false;
    }
    std::lock_guard lock(mutex_);
    bool any = false;
    for (const auto& [key, value] : entries)
        any = (value.isNull() ? values_.erase(key) : (values_.set(key, value), true)) || any;
    if (any)
        changed();
    return true;
}

void UserDefaults::setInteger_forKey(std::int64_t value, const std::string& key) { setObject_forKey(Value(static_cast<long long>(value)), key); }
void UserDefaults::setBool_forKey(bool value, const std::string& key) { setObject_forKey(Value(value), key); }
void UserDefaults::setDouble_forKey(double value, const std::string& key) { setObject_forKey(Value(value), key); }

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard lock(mutex_);
    if (values_.erase(key))
        changed();
}

void UserDefaults::registerDefaults(const Dictionary& defaults)
{
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults)
        registered_.set(key, value);
}

void UserDefaults::changed()
{
    if (generation_ == writtenGeneration_)
        firstUnwrittenChange_ = std::chrono::steady_clock::now();
    ++generation_;
    if (!writer_.joinable() && !stopping_ && memoryOnlyReason_.empty())
        writer_ = std::thread([this] {
            SignalStack::ensureForCurrentThread();
            runWriter();
        });
    wake_.notify_all();
}

bool UserDefaults::synchronize()
{
    std::lock_guard writing(writeMutex_);
    Value snapshot;
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (generation_ == writtenGeneration_)
            return true;
        if (!memoryOnlyReason_.empty())
            return failWrite("not written: " + memoryOnlyReason_ + "; the values are kept in memory only");
        snapshot = Value(values_);
        generation = generation_;
    }
    Error error;
    auto bytes = PropertyList::dataWithPropertyList(snapshot, PropertyListFormat::Binary, &error);
    if (!bytes)
        return failWrite("cannot encode the defaults: " + error.localizedDescription());
    if (!writeFileAtomically(path_, *bytes))
        return failWrite("cannot write " + path_ + " (" + systemErrorText(errno) + ")");
    // The same bytes again as the last good copy, read when the file itself is found damaged. The
    // change is durable with the file written; a copy that cannot be written is only said.
    if (!writeFileAtomically(lastGoodCopyPath(), *bytes))
        failWrite("cannot write the last good copy " + lastGoodCopyPath() + " (" + systemErrorText(errno) + ")");
    else
        loggedWriteProblem_.clear();
    std::lock_guard lock(mutex_);
    writtenGeneration_ = std::max(writtenGeneration_, generation);
    return true;
}

void UserDefaults::keepInMemory(const std::string& reason)
{
    std::lock_guard lock(mutex_);
    if (memoryOnlyReason_.empty())
        memoryOnlyReason_ = reason;
}

bool UserDefaults::isKeptInMemory() const
{
    std::lock_guard lock(mutex_);
    return !memoryOnlyReason_.empty();
}

bool UserDefaults::failWrite(const std::string& problem)
{
    // The writer tries again after every delay: a home that stays unwritable is said once.
    if (problem != loggedWriteProblem_) {
        logProblem(problem);
        loggedWriteProblem_ = problem;
    }
    return false;
}

void UserDefaults::runWriter()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (generation_ == writtenGeneration_) {
            wake_.wait(lock);
            continue;
        }
        const auto due = firstUnwrittenChange_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(autosaveDelay_);
        if (std::chrono::steady_clock::now() < due) {
            // Woken early by a change, a new delay or the destructor: look again.
            wake_.wait_until(lock, due);
            continue;
        }
        lock.unlock();
        const bool written = synchronize();
        lock.lock();
        if (!written)
            firstUnwrittenChange_ = std::chrono::steady_clock::now(); // try again after another delay
    }
}

double UserDefaults::autosaveDelay() const
{
    std::lock_guard lock(mutex_);
    return autosaveDelay_.count();
}

void UserDefaults::setAutosaveDelay(double seconds)
{
    std::lock_guard lock(mutex_);
    autosaveDelay_ = std::chrono::duration<double>(seconds);
    wake_.notify_all();
}

} // namespace pf
