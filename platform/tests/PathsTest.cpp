#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"

namespace {

TEST(Paths, WindowsRelativePathsBecomeHostPaths) {
    struct Case { const char* stored; const char* host; };
    const Case cases[] = {
        {"Config\\Product.ini", "Config/Product.ini"},
        {".\\LOG\\dump.bin", "LOG/dump.bin"},
        {"Firmware", "Firmware"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::WindowsToHostPath(c.stored), c.host) << c.stored;
}

TEST(Paths, ResolvesEachComponentWithoutRegardToCase) {
    TempDir dir;
    std::filesystem::create_directories(dir / "Config/Sub");
    std::ofstream(dir / "Config/Sub/Product.INI") << "x";
    std::ofstream(dir / "Config/product.ini") << "exact";

    EXPECT_EQ(platform::HostPath(dir.path(), "config\\SUB\\product.ini"), dir / "Config/Sub/Product.INI");
    // The exact spelling wins where it exists.
    EXPECT_EQ(platform::HostPath(dir.path(), "Config\\product.ini"), dir / "Config/product.ini");
    // A missing file keeps its own spelling under the resolved folders, so it can be created.
    EXPECT_EQ(platform::HostPath(dir.path(), "CONFIG\\New\\x.ini"), dir / "Config/New/x.ini");
    // An absolute path is not put under the base.
    EXPECT_EQ(platform::JoinPath(dir.path(), "/etc/hostname"), std::filesystem::path("/etc/hostname"));
}

}  // namespace
