/*
 * Loads a real module from the build, by full path and by bare name, and checks symbol lookup, the
 * error text for a missing module and the sharing of mutexes by name. CurrentDirectory moves the
 * whole process into another folder for one scope, which lets the bare-name test control where the
 * search begins.
 */
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "platform/NamedMutex.h"
#include "TestPaths.h"

#ifndef FAB_TEST_MODULE_PATH
#error "FAB_TEST_MODULE_PATH must name the test module"
#endif

namespace {

class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& p) : saved_(std::filesystem::current_path()) {
        // The old directory is already in saved_ here, as the initializer list runs first; the
        // destructor depends on that.
        std::filesystem::current_path(p);
    }
    ~CurrentDirectory() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

TEST(Module, LoadsByPathAndFindsSymbols) {
    auto module = platform::Module::Load(fabtest::BuildFile(FAB_TEST_MODULE_PATH));
    ASSERT_TRUE(module) << module.error();
    auto answer = module->Function<int (*)()>("fab_test_module_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(module->Symbol("no_such_symbol"), nullptr);
}

TEST(Module, BareNameIsFoundInTheCurrentDirectoryFirst) {
    std::filesystem::path file(fabtest::BuildFile(FAB_TEST_MODULE_PATH));
    CurrentDirectory here(file.parent_path());
    auto module = platform::Module::Load(file.filename().string());
    ASSERT_TRUE(module) << module.error();
    EXPECT_EQ(std::filesystem::path(module->path()).parent_path(), file.parent_path());
}

TEST(Module, MissingModuleIsAClearError) {
    auto module = platform::Module::Load("NoSuchLibrary.dll");
    ASSERT_FALSE(module);
    EXPECT_NE(module.error().find("NoSuchLibrary.dll"), std::string::npos);
}

TEST(NamedMutex, SameNameSameMutex) {
    auto& a = platform::NamedMutex("ThreadMap");
    auto& b = platform::NamedMutex("ThreadMap");
    auto& c = platform::NamedMutex("ThreadLed");
    EXPECT_EQ(&a, &b);
    EXPECT_NE(&a, &c);
    // Both guards lock one mutex on the same thread, so this works only if the mutex is recursive.
    std::lock_guard first(a);
    std::lock_guard again(b);  // the owner may take it again
}

}  // namespace
