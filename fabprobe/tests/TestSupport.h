#pragma once
// Shared pieces of the library's tests: a scratch folder made current for the test, and the
// test stand-in of the maker library bound through the in-process copy of the library.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/FabprobeLayout.h"
#include "frame/LittleEndian.h"
#include "platform/MessageService.h"
#include "TestPaths.h"

namespace fabprobe::test {

// The text log of a report block, as far as its log length says.
inline std::string LogOf(const std::vector<std::uint8_t>& report) {
    const std::uint32_t length = ReadLe32(report.data() + status::kLogLength);
    return std::string(reinterpret_cast<const char*>(report.data() + status::kLogText), length);
}

inline std::vector<std::string> Texts(const platform::RecordingMessageSink& sink) {
    std::vector<std::string> texts;
    for (const auto& message : sink.Messages()) texts.push_back(message.text);
    return texts;
}

// A fresh folder made the process's current directory for one test; both undone afterwards.
class ScratchFolder {
public:
    ScratchFolder() : previous_(std::filesystem::current_path()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "fabprobe-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        std::filesystem::remove_all(path_, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    void PlaceDriverLibrary(const char* stubPath) const {
        std::filesystem::copy_file(stubPath, path_ / "VX4807QTDLL.dll",
                                   std::filesystem::copy_options::overwrite_existing);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// What the stand-in recorded of one call (layout shared with stub/StubDriverLibrary.c).
struct StubCall {
    int function;
    std::int32_t index;
    std::uint32_t values[6];
    std::uint32_t length;
    std::uint8_t command[64];

    std::uint32_t Dword(std::size_t i) const {
        return static_cast<std::uint32_t>(command[4 * i]) | command[4 * i + 1] << 8 |
               command[4 * i + 2] << 16 | static_cast<std::uint32_t>(command[4 * i + 3]) << 24;
    }
};

// The control functions of the stand-in that the library loaded.
class StubControl {
public:
    explicit StubControl(const std::filesystem::path& library)
        : handle_(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD)) {}
    ~StubControl() {
        if (handle_) dlclose(handle_);
    }
    StubControl(const StubControl&) = delete;
    StubControl& operator=(const StubControl&) = delete;

    bool ok() const { return handle_ != nullptr; }
    void Reset() { Call<void (*)()>("StubReset")(); }
    void SetDriveCount(std::int32_t count) { Call<void (*)(std::int32_t)>("StubSetDriveCount")(count); }
    void SetAnswer(std::int32_t answer) { Call<void (*)(std::int32_t)>("StubSetAnswer")(answer); }
    void PlanPassThruStatus(std::int32_t status) {
        Call<void (*)(std::int32_t)>("StubPlanPassThruStatus")(status);
    }
    void SetDataAnswer(const std::vector<std::uint8_t>& bytes) {
        Call<void (*)(const std::uint8_t*, std::uint32_t)>("StubSetDataAnswer")(
            bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
    void SetDebugAnswer(const std::vector<std::uint8_t>& block) {
        Call<void (*)(const std::uint8_t*)>("StubSetDebugAnswer")(block.data());
    }
    int CallCount() { return Call<int (*)()>("StubCallCount")(); }
    StubCall CallAt(int i) {
        const void* call = Call<const void* (*)(int)>("StubCallAt")(i);
        return call ? *static_cast<const StubCall*>(call) : StubCall{-1, 0, {}, 0, {}};
    }
    StubCall Last() { return CallAt(CallCount() - 1); }

private:
    template <class Fn>
    Fn Call(const char* name) {
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }
    void* handle_;
};

// The debug block the MPISP test firmware answers: tag, run mode, completion flag.
inline std::vector<std::uint8_t> DebugBlock(std::uint8_t runMode, std::uint8_t completion = 1) {
    std::vector<std::uint8_t> block(512, 0);
    const std::string tag = "VNDRCMDDBGINFO";
    std::copy(tag.begin(), tag.end(), block.begin());
    block[16] = runMode;
    block[17] = completion;
    return block;
}

// The in-process library bound to the full stand-in, with two drives opened.
class BoundToStub : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.PlaceDriverLibrary(fabtest::BuildFile(STUB_FULL_PATH));
        ASSERT_EQ(VTLInitFabprobeDll(), 1);
        stub_ = std::make_unique<StubControl>(folder_.path() / "VX4807QTDLL.dll");
        ASSERT_TRUE(stub_->ok());
        stub_->Reset();
        DriveHandleInfo table{};
        ASSERT_EQ(VtlNVMeOpenPCIeDrive(table.driveNumbers, &table.driveCount, nullptr), 1);
        ASSERT_EQ(table.driveCount, 2);
        stub_->Reset();
    }
    void TearDown() override {
        stub_.reset();
        VtlNVMeClosePCIeDrive();
        VTLCloseFabprobeDll();
    }
    StubControl& stub() { return *stub_; }

    platform::RecordingMessageSink boxes_;
    ScratchFolder folder_;
    std::unique_ptr<StubControl> stub_;
    const std::int32_t drive1_ = 1;
    const std::int32_t drive2_ = 2;
};

}  // namespace fabprobe::test
