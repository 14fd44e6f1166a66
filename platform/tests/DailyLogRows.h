#pragma once
// The rows of a daily run log below its header, by their running number.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fabtest {

inline std::map<int, std::string> DailyLogRows(const std::filesystem::path& path) {
    std::map<int, std::string> rows;
    std::ifstream in(path);
    std::string line;
    bool belowHeader = false;
    while (std::getline(in, line)) {
        if (!belowHeader) {
            belowHeader = line.find("Pretest") != std::string::npos;
            continue;
        }
        if (!line.empty()) rows[std::stoi(line.substr(0, 6))] = line;
    }
    return rows;
}

}  // namespace fabtest
