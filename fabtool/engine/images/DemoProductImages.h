#pragma once
// The firmware and table images of the demo product that the tool folder template carries
// (Config\Demo.ini): images of our own whose layout is what the tool reads from them (version
// tags, digest headers, the light-switch area of core0, the boot tail tag), with filler the
// simulated drives take as firmware. The build writes them into the assembled tool folder;
// tests write them into temporary ones.
#include <filesystem>
#include <string>

#include "platform/Expected.h"

namespace fabtool::engine::images {

// Flash part of the demo (its flash database entry, Config\Demo.ini's FlashPartNum).
inline constexpr const char* kDemoFlashPart = "Samsung_V5_DemoTLC_512Gb";
// The first 8 bytes of the demo core0's version tag: the firmware revision the drives get.
inline constexpr const char* kDemoFirmwareRevision = "DEMO0100";

platform::Expected<void> WriteDemoProductImages(const std::filesystem::path& toolFolder);

}  // namespace fabtool::engine::images
