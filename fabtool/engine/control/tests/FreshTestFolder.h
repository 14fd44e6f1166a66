#pragma once
// A fresh, empty folder of this test process: <test temp>/<name>_<pid>. Named by the process so
// that two runs of the suite at once never share a tool folder or a daily log; removed when the
// process ends.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace fabtool::engine::control {

inline std::filesystem::path FreshTestFolder(const std::string& name) {
    struct Made {
        std::mutex lock;
        std::vector<std::filesystem::path> folders;
        ~Made() {
            std::error_code ignored;
            for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
        }
    };
    static Made made;
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / (name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::lock_guard<std::mutex> hold(made.lock);
    made.folders.push_back(folder);
    return folder;
}

// The running test's own name, for a folder per test.
inline std::string CurrentTestName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

}  // namespace fabtool::engine::control
