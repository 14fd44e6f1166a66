#pragma once
// Named mutexes as an in-process registry: the same name gives the same mutex for the life of
// the process. Like the system objects they stand in for, the owning thread may take one again.
#include <mutex>
#include <string_view>

namespace platform {

using NamedMutexType = std::recursive_timed_mutex;

NamedMutexType& NamedMutex(std::string_view name);

}  // namespace platform
