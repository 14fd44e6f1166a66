/*
 * Provides the files the editor tests work on: two CSV texts, helpers that write and read files
 * byte for byte, and a class whose constructor lays out a whole tool folder. Each EditorTree
 * writes its files afresh, so a test may change or delete them.
 */
#pragma once
// A tool folder with light-switch files: the YMTC family (its folder also holding the folders
// of the YMTC\TAS and YMTC\X2 families) with a version-line CSV and its image, and a
// header-block CSV beside its image elsewhere.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GenericHelpers.h"
#include "TempDir.h"

namespace fabtool::lightswitch::test {

// The number after a table name must match its item lines: three under PCIe, two under Power. Item
// offsets count from the table's, so Maximum Link Speed lies at 100h + 010h = 110h.
inline const std::string kVersionLineBody =
    "VTL-4810-01,,,\r\n"
    "PCIe,3,100h,\r\n"
    "1,Maximum Link Speed,3h,hex,010h,0,4,drop,4,1h/Gen1,2h/Gen2,3h/Gen3,4h/Gen4,\r\n"
    "0,OutputUART,1h,hex,011h,2,1,check,2,1h/Enable,0h/Disable,\r\n"
    "1,Model,ABC,str,020h,0,64,text,0,\r\n"
    "Power,2,200h,\r\n"
    "1,Idle Time,250,dec,004h,8,16,text,0,\r\n"
    "0,Level,2,0,006h,0,3,1,3,0/Low,1/Mid,2/High,\r\n";

inline const std::string kHeaderBlock =
    "000-0000 Light switch\r\nh1\r\nh2,x\r\nh3\r\nh4\r\nh5\r\n"
    "Thermal,1,300h,\r\n"
    "1,Throttle,1h,hex,000h,0,8,drop,2,0h/Off,1h/On,\r\n";

// Binary mode keeps each "\r\n" as written. The temporary stream closes at the end of the
// statement, so the file is complete on return.
inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first number is the CRC of the body alone, without this line; the second is the caller's
// image CRC, so 0 is written as "0000h".
inline std::string WithCrcLine(const std::string& body, std::uint16_t imageCrc) {
    char line[32];
    std::snprintf(line, sizeof line, "CRC,%04Xh,%04Xh,\r\n", Crc16(body.data(), static_cast<int>(body.size())), imageCrc);
    return body + line;
}

class EditorTree {
public:
    EditorTree() {
        WriteFile(ymtc() / "YMTC_LS.csv", WithCrcLine(kVersionLineBody, 0));
        WriteFile(ymtc() / "YMTC_LS.bin", std::string(4096, '\0'));
        // Plain marker texts, not real CSVs or images: tests compare them to see that these files
        // were left alone.
        WriteFile(ymtc() / "TAS" / "TAS_LS.csv", "tas csv");
        WriteFile(ymtc() / "TAS" / "TAS_LS.bin", "tas image");
        WriteFile(ymtc() / "X2" / "X2_LS.csv", "x2 csv");
        WriteFile(lightSwitch() / "LS" / "Old.csv", "old");
        WriteFile(tool() / "Work" / "Header.csv", kHeaderBlock);
        WriteFile(tool() / "Work" / "Header.bin", std::string(4096, '\x11'));
    }
    std::filesystem::path tool() const { return dir.path(); }
    std::filesystem::path lightSwitch() const { return dir.path() / "LightSwitch"; }
    std::filesystem::path ymtc() const { return lightSwitch() / "YMTC"; }

    TempDir dir;
};

}  // namespace fabtool::lightswitch::test
