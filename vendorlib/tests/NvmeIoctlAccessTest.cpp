// The real-device path, against a fake kernel: which controllers it opens and in what order,
// how a command block becomes the pass-through request, and how answers become results.
#include <gtest/gtest.h>

#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <array>
#include <cerrno>
#include <map>

#include "NvmeIoctlAccess.h"

namespace {

class FakeSystem final : public vendorlib::NvmeSystem {
public:
    std::vector<int> numbers{3, 0, 11};
    std::vector<std::string> opened;
    std::vector<int> closed;
    nvme_admin_cmd lastAdmin{};
    unsigned long lastRequest = 0;
    int lastFd = -1;
    int answer = 0;
    int answerErrno = 0;
    std::map<std::string, std::string> texts;

    std::vector<int> ControllerNumbers() override { return numbers; }
    int OpenDevice(const std::string& path) override {
        opened.push_back(path);
        return 100 + static_cast<int>(opened.size());
    }
    void CloseDevice(int fd) override { closed.push_back(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        lastFd = fd;
        lastRequest = request;
        if (request == NVME_IOCTL_ADMIN_CMD) lastAdmin = *static_cast<nvme_admin_cmd*>(argument);
        errno = answerErrno;
        return answer;
    }
    ssize_t ReadAt(int, void*, std::size_t size, off_t) override { return static_cast<ssize_t>(size); }
    ssize_t WriteAt(int, const void*, std::size_t size, off_t) override { return static_cast<ssize_t>(size) - 1; }
    std::string ReadText(const std::string& path) override { return texts[path]; }
};

TEST(NvmeIoctlAccess, OpensControllersInNumberOrder) {
    FakeSystem fake;
    vendorlib::NvmeIoctlAccess access(fake);
    ASSERT_EQ(access.Open(), 3);
    EXPECT_EQ(fake.opened, (std::vector<std::string>{"/dev/nvme0", "/dev/nvme3", "/dev/nvme11"}));
    EXPECT_EQ(access.PhysicalId(2), 2);
    EXPECT_EQ(access.PhysicalId(3), -1);
    access.Close();
    EXPECT_EQ(fake.closed.size(), 3u);
}

TEST(NvmeIoctlAccess, CommandBlockBecomesTheAdminRequest) {
    FakeSystem fake;
    vendorlib::NvmeIoctlAccess access(fake);
    access.Open();
    access.SetTimeout(1, 20);
    std::array<std::uint8_t, 64> block{};
    block[0] = 0xC2;
    auto put = [&](int word, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) block[static_cast<std::size_t>(word * 4 + i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(1, 7);
    put(10, 256);
    put(12, 0x0001C54E);
    put(13, 0x00450123);
    put(14, 0x03000121);
    put(15, 0xDEADBEEF);
    std::vector<std::uint8_t> data(1024);
    ASSERT_EQ(access.Admin(1, block.data(), data.data(), 1024), 0u);
    EXPECT_EQ(fake.lastRequest, static_cast<unsigned long>(NVME_IOCTL_ADMIN_CMD));
    EXPECT_EQ(fake.lastFd, 102) << "index 1 is the second controller";
    const auto& cmd = fake.lastAdmin;
    EXPECT_EQ(cmd.opcode, 0xC2);
    EXPECT_EQ(cmd.nsid, 7u);
    EXPECT_EQ(cmd.cdw10, 256u);
    EXPECT_EQ(cmd.cdw12, 0x0001C54Eu);
    EXPECT_EQ(cmd.cdw13, 0x00450123u);
    EXPECT_EQ(cmd.cdw14, 0x03000121u);
    EXPECT_EQ(cmd.cdw15, 0xDEADBEEFu);
    EXPECT_EQ(cmd.addr, reinterpret_cast<std::uintptr_t>(data.data()));
    EXPECT_EQ(cmd.data_len, 1024u);
    EXPECT_EQ(cmd.timeout_ms, 20000u);

    EXPECT_NE(access.Admin(3, block.data(), data.data(), 1024) & 0xFF, 0u) << "no such index";
    EXPECT_NE(access.Admin(0, block.data(), nullptr, 1024) & 0xFF, 0u) << "length without a buffer";
}

TEST(NvmeIoctlAccess, AnswersBecomeStatusesWithAFailingLowByte) {
    struct Case {
        int result;
        int error;
        std::uint32_t status;
    } cases[] = {
        {0, 0, 0},
        {0x0281, 0, 0x0281},           // NVMe media error kept as it is
        {0x0100, 0, 0x0100FE},         // command-specific code 0: still a failure in the low byte
        {-1, ENODEV, 0x20000u | ENODEV},
        {-1, 0, 0x200FFu},
    };
    for (const auto& c : cases) {
        const auto status = vendorlib::NvmeIoctlAccess::StatusOf(c.result, c.error);
        EXPECT_EQ(status, c.status) << c.result;
        EXPECT_EQ((status & 0xFF) == 0, c.status == 0) << c.result;
    }
}

TEST(NvmeIoctlAccess, LocationWordFromThePciAddress) {
    FakeSystem fake;
    fake.texts["/sys/class/nvme/nvme3/address"] = "0000:3a:1f.2";
    vendorlib::NvmeIoctlAccess access(fake);
    access.Open();
    std::uint32_t word = 0;
    ASSERT_TRUE(access.LocationWord(1, word));
    EXPECT_EQ(word, 0x3A021Fu);
    EXPECT_FALSE(access.LocationWord(0, word)) << "no address text";
    std::vector<std::uint8_t> sector(512);
    EXPECT_EQ(access.ReadSectors(0, 0, 1, sector.data()), 0u);
    EXPECT_NE(access.WriteSectors(0, 0, 1, sector.data()) & 0xFF, 0u) << "a short write fails";
}

}  // namespace
