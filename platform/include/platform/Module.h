#pragma once
// A loaded shared library. A bare file name is looked up in the current directory first, then
// along the system's usual search, as the program's loader expects of module names.
#include <string>

#include "platform/Expected.h"

namespace platform {

class Module {
public:
    Module() = default;
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    static Expected<Module> Load(const std::string& name);

    bool loaded() const { return handle_ != nullptr; }
    // nullptr when the module does not export the name.
    void* Symbol(const char* name) const;
    template <class Fn>
    Fn Function(const char* name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }
    void Unload();
    const std::string& path() const { return path_; }

private:
    Module(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace platform
