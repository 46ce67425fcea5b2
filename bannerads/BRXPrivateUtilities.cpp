/*
 * Keeps one process-wide hash map from a key address to a retained companion object, guarded by
 * one mutex; every accessor holds the lock for its whole lookup or change, so callers on any
 * thread see each entry whole.
 */
#include "bannerads/BRXPrivateUtilities.h"

#include <mutex>
#include <unordered_map>

namespace {
struct Table {
    std::mutex lock;
    std::unordered_map<const void*, std::shared_ptr<void>> objects;
};
Table& table()
{
    static Table* t = new Table; // never freed: companions may be looked up while the process exits
    return *t;
}
}

void BRXPrivateUtilities::setPrivateObject_forKey(std::shared_ptr<void> privateObject, const void* key)
{
    std::lock_guard guard(table().lock);
    // Setting a key that is already present replaces its companion and drops the table's reference
    // to the earlier one.
    table().objects[key] = std::move(privateObject);
}

std::shared_ptr<void> BRXPrivateUtilities::privateObjectForKey(const void* key)
{
    std::lock_guard guard(table().lock);
    auto it = table().objects.find(key);
    return it == table().objects.end() ? nullptr : it->second;
}

std::shared_ptr<void> BRXPrivateUtilities::removePrivateObjectForKey(const void* key)
{
    std::lock_guard guard(table().lock);
    // extract unlinks the node and the companion is moved out to the caller, so the table's
    // reference ends in the caller's hands rather than inside this call; a missing key gives an
    // empty node and null.
    auto node = table().objects.extract(key);
    return node.empty() ? nullptr : std::move(node.mapped());
}

size_t BRXPrivateUtilities::count()
{
    std::lock_guard guard(table().lock);
    return table().objects.size();
}
