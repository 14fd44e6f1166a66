/*
 * Gives the result tests byte-exact file access, as both helpers open files in binary mode, and
 * two sample runs, the failed one built from the passed one, so an edit to the passed run's
 * identity, times or counts changes both.
 */
#pragma once
// Small helpers the result-writer tests share: whole-file reads and a port entry with every
// field set to a distinct value.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "results/RunLogEntry.h"

namespace fabtool::engine::testing {

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The directories come first because an ofstream does not create them; an existing file is
// replaced.
inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline RunLogEntry PassedEntry() {
    RunLogEntry e;
    e.RunNumber = 18;
    e.PortIndex = 3;
    e.StartTime = platform::LocalTime{2026, 1, 2, 8, 5, 9, 0, 5};
    e.EndTime = platform::LocalTime{2026, 1, 2, 8, 17, 42, 0, 5};
    e.LogName = "SN2026000001";
    e.ModelName = "VX4810QT 512GB";
    e.Ppid = "PPID0123456789ABCDEF0123456789AB";
    for (std::size_t i = 0; i < e.Guid.size(); ++i) e.Guid[i] = static_cast<std::uint8_t>(0xA0 + i);
    e.Msid = "MSID000000000001";
    e.Psid = "PSID00000000000000000000000000001";   // 33 characters: one more than the column
    e.InitialBadBlockCount = 42;
    e.PretestBad = 7;
    e.SlcTProgMax = 350;
    e.TlcTProgMax = 1720;
    e.TlcTProgMaxHigh = 1980;
    e.SlcTProgSorting = true;
    e.TlcTProgSorting = true;
    // In the order RunLogEntryOf fills: pretest, ISP, ISP mode and QC started, both copy-compare
    // steps not run, result word passed, no format.
    e.StepStatus = {1, 1, 1, 0, 0, 1, 1, 0};
    e.Outcome = FlowOutcome::Passed;
    e.MajorCode = 0x63;
    e.FwRevision = "VX10A0B1";
    e.FlashId = "98DE98B37A14";
    e.ToolVersion = "V1.0.7.3";
    e.Capacity = 1000215216;
    e.FguidText = "0x00A07501 23456789";
    return e;
}

inline RunLogEntry FailedEntry() {
    RunLogEntry e = PassedEntry();
    // The ISP step failed, so the steps after it stay 0 and the result word is 2.
    e.StepStatus = {1, 2, 0, 0, 0, 0, 2, 0};
    e.Outcome = FlowOutcome::Failed;
    e.MajorCode = 0x40;
    e.SubCode = 0x12;
    e.ApiCode = 0x05;
    e.LibFailSubCode = 0x01;
    // The text repeats the four codes above in hex (40, 12, 05, 01), so change them together.
    e.ErrorMessage = "Download ISP Fail(40)/(12/05.01)Calculate Original Bad Count Fail";
    return e;
}

}  // namespace fabtool::engine::testing
