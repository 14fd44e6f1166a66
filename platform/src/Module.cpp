/*
 * Owns one dlopen handle, which moves between objects and is closed once, by whichever object
 * holds it last; pointers from Symbol must not be used after that.
 */
#include "platform/Module.h"

#include <dlfcn.h>

#include <filesystem>
#include <utility>

namespace platform {

Module::~Module() { Unload(); }

Module::Module(Module&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        Unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

Expected<Module> Module::Load(const std::string& name) {
    namespace fs = std::filesystem;
    std::string target = name;
    // A bare name is tried in the current directory first, which dlopen would not do by itself. If
    // no regular file is there, dlopen searches its usual places.
    if (name.find('/') == std::string::npos) {
        std::error_code ec;
        fs::path local = fs::current_path(ec) / name;
        if (!ec && fs::is_regular_file(local, ec)) target = local.string();
    }
    dlerror();
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return MakeError("cannot load " + name + ": " + (why ? why : "unknown error"));
    }
    return Module(handle, target);
}

void* Module::Symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return dlsym(handle_, name);
}

void Module::Unload() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

}  // namespace platform
