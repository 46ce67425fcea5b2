#pragma once

#include <cstddef>
#include <memory>

// The process-wide table that ties each public banner-ad object to its private companion. Keys are
// the public objects' addresses (not retained); values are the companions (retained). Public
// objects register their companion when they are made and remove it when they go.
class BRXPrivateUtilities {
public:
    static void setPrivateObject_forKey(std::shared_ptr<void> privateObject, const void* key);
    static std::shared_ptr<void> privateObjectForKey(const void* key);
    // The removed companion is handed back, so the caller can keep it alive to the end of its call.
    static std::shared_ptr<void> removePrivateObjectForKey(const void* key);

    // How many companions the table holds.
    static size_t count();

    template <typename T>
    static std::shared_ptr<T> privateObjectOfType(const void* key) { return std::static_pointer_cast<T>(privateObjectForKey(key)); }
};
