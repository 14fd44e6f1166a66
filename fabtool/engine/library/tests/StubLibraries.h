#pragma once
// The small stand-ins of the two libraries, loaded from the test data folder, and lookups that
// hide chosen names so one stand-in can play a library lacking any of them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "LibraryBinding.h"
#include "platform/Module.h"
#include "TestPaths.h"

namespace fabtool::engine::test {

inline std::string StubPath(const std::string& variant) {
    return std::string(fabtest::BuildFile(FAB_LIBRARY_TESTDATA)) + "/lib" + variant + ".so";
}

inline platform::Module LoadStub(const std::string& variant) {
    auto module = platform::Module::Load(StubPath(variant));
    EXPECT_TRUE(module.ok()) << module.error();
    return module.ok() ? std::move(*module) : platform::Module();
}

// Looks names up in the module as if the names in hidden (plain, in either form) were not
// exported; records every name asked for.
struct FilteredLookup {
    const platform::Module* module = nullptr;
    std::set<std::string> hidden;
    std::vector<std::string> asked;

    SymbolLookup Lookup() {
        return [this](const char* name) -> void* {
            asked.emplace_back(name);
            const std::string plain = name[0] == '_' ? name + 1 : name;
            if (hidden.count(plain)) return nullptr;
            return module->Symbol(name);
        };
    }
    bool Asked(const std::string& plain) const {
        for (const std::string& name : asked)
            if (name == plain || name == "_" + plain) return true;
        return false;
    }
};

template <class Fn>
Fn StubFunction(const platform::Module& module, const char* name) {
    return module.Function<Fn>(name);
}

}  // namespace fabtool::engine::test
