#pragma once
// The bring-up steps against simulated drives: a report block per test, its log as lines, and
// the drive-setting table of the simulated flash part.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "SimulatedDrives.h"
#include "fabprobe/ParamTable.h"
#include "frame/LittleEndian.h"

namespace fabprobe::test {


// What a test keeps of one command it saw.
struct SeenCommandView {
    std::uint32_t cdw12;
    std::uint32_t cdw13;
    std::size_t dataBytes;
    bool operator==(const SeenCommandView&) const = default;
};

inline std::vector<std::string> LogLinesOf(const std::vector<std::uint8_t>& report) {
    std::vector<std::string> lines;
    std::string text = LogOf(report), line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class BringUpDrives : public SimulatedDrives {
protected:
    std::uint8_t Code() const { return report_[status::kErrorCode]; }
    std::uint8_t Sub() const { return report_[status::kSubCode]; }
    std::uint8_t ResultByte(std::size_t offset) const { return report_[status::kStepResultArea + offset]; }
    std::uint32_t ResultWord(std::size_t i) const { return ReadLe32(report_.data() + status::kResultWords + 4 * i); }
    std::vector<std::string> Lines() const { return LogLinesOf(report_); }
    void ClearReport() { std::fill(report_.begin(), report_.end(), 0); }

    void SetWord(std::size_t n, std::uint32_t value) { WriteLe32(setting_.data() + 4 * n, value); }

    // The test part (4 channels x 4 CEs x 2 dies, id 2C A4 64 32 AA 04) as the program
    // configures it: flash type 1, its id, 2 dies per CE.
    void SetUpSettingForTestPart() {
        std::fill(setting_.begin(), setting_.end(), 0);
        SetWord(29, 1);
        const std::uint8_t id[6] = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
        for (std::size_t i = 0; i < 6; ++i) SetWord(128 + i, id[i]);
        SetWord(141, 1024);
        SetWord(143, 2);
    }

    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize);
    std::vector<std::uint8_t> setting_ = std::vector<std::uint8_t>(2048);
    std::vector<std::uint8_t> param_ = std::vector<std::uint8_t>(param::kSize);
};

}  // namespace fabprobe::test
