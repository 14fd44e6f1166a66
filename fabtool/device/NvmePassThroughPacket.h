#pragma once
// The packet in which every NVMe command and every control request to the maker's NVMe driver
// travels, whatever the route. Its layout is the NVMe miniport's pass-through request, so the
// miniport route hands it to the driver as it stands; the other routes take the submission
// entry and the data from it and put the completion back into it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fabtool {

class NvmePassThroughPacket {
public:
    // Byte offsets, little-endian fields.
    static constexpr std::size_t kHeaderLengthOffset = 0;
    static constexpr std::size_t kSignatureOffset = 4;
    static constexpr std::size_t kTimeoutOffset = 12;
    static constexpr std::size_t kControlCodeOffset = 16;
    static constexpr std::size_t kReturnCodeOffset = 20;
    static constexpr std::size_t kLengthOffset = 24;
    static constexpr std::size_t kSubmissionOffset = 52;
    static constexpr std::size_t kCompletionOffset = 116;
    static constexpr std::size_t kDirectionOffset = 132;
    static constexpr std::size_t kQueueOffset = 136;
    static constexpr std::size_t kDataLengthOffset = 140;
    static constexpr std::size_t kMetaLengthOffset = 144;
    static constexpr std::size_t kReturnLengthOffset = 148;
    static constexpr std::size_t kDataOffset = 152;
    // Header through the return length plus one byte: what a packet without data occupies.
    static constexpr std::size_t kBaseBytes = 153;

    static constexpr std::uint32_t kNvmeControlCode = 0xE0002000;
    static constexpr std::string_view kNvmeSignature = "NvmeMini";
    static constexpr std::string_view kControlSignature = "VtlCtrl ";

    // Zero-filled, kBaseBytes + dataLength bytes.
    explicit NvmePassThroughPacket(std::size_t dataLength = 0);

    std::span<std::uint8_t> Bytes() { return bytes_; }
    std::span<const std::uint8_t> Bytes() const { return bytes_; }
    std::size_t DataCapacity() const { return bytes_.size() - kBaseBytes; }
    // The data area (the first DataCapacity bytes after the header).
    std::span<std::uint8_t> Data() { return std::span(bytes_).subspan(kDataOffset, DataCapacity()); }
    std::span<std::uint8_t, 64> Submission() { return std::span(bytes_).subspan<kSubmissionOffset, 64>(); }
    std::span<std::uint8_t, 16> Completion() { return std::span(bytes_).subspan<kCompletionOffset, 16>(); }

    std::uint32_t Field(std::size_t offset) const;
    void SetField(std::size_t offset, std::uint32_t value);
    std::string_view Signature() const;
    void SetSignature(std::string_view eight);

    // Submission entry dwords (0..15) and the completion's status field (DW3 bits 17..31).
    std::uint32_t Cdw(int index) const { return Field(kSubmissionOffset + 4u * static_cast<unsigned>(index)); }
    void SetCdw(int index, std::uint32_t value) { SetField(kSubmissionOffset + 4u * static_cast<unsigned>(index), value); }
    std::uint8_t Opcode() const { return bytes_[kSubmissionOffset]; }
    std::uint32_t Nsid() const { return Cdw(1); }
    std::uint16_t CompletionStatus() const {
        return static_cast<std::uint16_t>(Field(kCompletionOffset + 12) >> 17);
    }
    bool IsControlRequest() const { return Signature() == kControlSignature; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace fabtool
