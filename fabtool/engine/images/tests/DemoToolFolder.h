/*
 * Gives image tests a complete tool folder to work on, together with the state the program would
 * hold after loading it. Construction copies the source folders, writes the generated images,
 * reads the configuration and finally the flash database entry, each step relying on files or
 * values from the ones before. The temporary folder belongs to the object, so paths taken from it
 * are of use only while the object lives.
 */
#pragma once
// A temporary tool folder holding the demo product: the template's text files and the
// generated images, with the configuration read as the program reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ConfigIni.h"
#include "DemoProductImages.h"
#include "FirmwareImageSet.h"
#include "FlashDatabase.h"
#include "TempDir.h"
#include "TestPaths.h"

namespace fabtool::engine::images::testing {

// Reads the file in binary to its end; one that cannot be opened gives an empty vector.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct DemoToolFolder {
    TempDir dir;
    settings::SYSTEM_INI system;
    settings::TestProcedureStruct settings;
    std::unique_ptr<FirmwareImageSet> images = std::make_unique<FirmwareImageSet>();

    DemoToolFolder() {
        namespace fs = std::filesystem;
        const fs::path source = fabtest::SourceDir() / "tool";
        for (const char* folder : {"Config", "FlashDB", "DriveSetting", "Firmware", "Tables", "LightSwitch"})
            fs::copy(source / folder, dir / folder, fs::copy_options::recursive);
        fs::create_directories(dir / "File For Linux Tool");
        auto written = WriteDemoProductImages(dir.path());
        EXPECT_TRUE(written) << written.error();
        auto read = settings::ReadConfigIni(dir / "Config" / "Demo.ini", {dir.path()}, system, settings);
        EXPECT_TRUE(read) << read.error();
        if (read) {
            images->Core0Length = read->lengths.Core0Length;
            images->Core1Length = read->lengths.Core1Length;
        }
        // The part name comes from the configuration just read and has to be in the entry before
        // the lookup, which uses it to find the part.
        images->FlashDbEntry.partName = settings.FlashPartNum;
        auto entry = settings::ReadFlashDbEntry(dir.path(), images->FlashDbEntry);
        EXPECT_TRUE(entry) << entry.error();
    }
    const std::filesystem::path& path() const { return dir.path(); }
    std::filesystem::path Export(const std::string& name) const { return dir / "File For Linux Tool" / name; }
};

}  // namespace fabtool::engine::images::testing
