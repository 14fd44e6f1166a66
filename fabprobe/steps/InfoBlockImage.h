#pragma once
// The information-block image: the boot ISP's settings area patched, every section copied to
// its start page, the page-type map filled. Also the ISP checksum step of the ISP phase.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kInfoImageErrorCode = 0x11;
inline constexpr std::uint8_t kDownloadIspErrorCode = 0x25;

// The boot ISP: three equal parts at these bytes; the settings area in the first part.
inline constexpr std::uint32_t kBootIspPartOffsets[3] = {0, 6144, 12288};
inline constexpr std::uint32_t kBootIspSettingsAt = 6112;
inline constexpr std::uint32_t kBootIspSettingsEnd = 6123;
// The ISP firmware image: its flash-family tag, and the PS4 bank 128 KB before its end.
inline constexpr std::uint32_t kIspFamilyTagAt = 0x2FFFA;
inline constexpr std::uint32_t kIspMinBytesForTag = 0x30000;
inline constexpr std::uint32_t kPs4BankFromEnd = 0x20000;
inline constexpr const char kPs4BankTag[] = "VX4810AABTAO";

struct InfoImageSource {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;  // sectors, but bytes for the seed table
};

struct InfoImageInputs {
    std::uint8_t* bootIsp = nullptr;
    std::uint32_t bootIspBytes = 0;
    std::uint8_t* paramTable = nullptr;
    std::uint32_t paramTabSectors = 0;
    InfoImageSource seedTable;  // bytes
    InfoImageSource org;
    InfoImageSource erase;
    InfoImageSource total;
    InfoImageSource bitmap;
    InfoImageSource diff;
    InfoImageSource opRom;
    InfoImageSource rdt;
    std::uint8_t* isp = nullptr;
    std::uint32_t ispSectors = 0;
};

std::uint8_t PtestGenInfoBlockBuf(std::uint8_t* infoDataType, const std::uint8_t* planeStart, std::uint8_t* image,
                                  std::uint32_t imageSectors, const InfoImageInputs& in, LogCtx* ctx);

// 1 when the image could be summed (its byte sum is not kept), 0 when it cannot be read.
std::uint8_t calIspCheckSum(DriveRef drive, const std::uint8_t* paramTable, const std::uint8_t* image,
                            std::uint32_t sectors, LogCtx* ctx);
std::uint8_t PtestDownloadISP(DriveRef drive, const std::uint8_t* image, std::uint32_t sectors,
                              const std::uint8_t* paramTable, LogCtx* ctx);

}  // namespace fabprobe
