/*
 * Keeps one mutex per name, made on first request and never removed, so returned references stay
 * valid.
 */
#include "platform/NamedMutex.h"

#include <map>
#include <memory>
#include <string>

namespace platform {

NamedMutexType& NamedMutex(std::string_view name) {
    static std::mutex registryLock;
    // The transparent comparison lets find take a string_view without allocating.
    static std::map<std::string, std::unique_ptr<NamedMutexType>, std::less<>> registry;
    std::lock_guard lock(registryLock);
    auto it = registry.find(name);
    if (it == registry.end()) {
        it = registry.emplace(std::string(name), std::make_unique<NamedMutexType>()).first;
    }
    return *it->second;
}

}  // namespace platform
