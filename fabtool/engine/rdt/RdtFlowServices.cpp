/*
 * Binds one port's run record to the three RDT callbacks in its flow services: grading,
 * program-time check and worker report. Each callback turns the raw pointer and size into a span
 * and passes it to the shared RDT functions; the time check also writes its outcome back into the
 * port record. The record is captured by reference, so the device, limits and part name are those
 * present when the callback runs, not when it was wired.
 */
#include "RdtFlowServices.h"

#include <span>

#include "NvmeController.h"
#include "RdtDeviceWpro.h"
#include "RdtResult.h"

namespace fabtool {

RdtWorkerReportOptions RdtWorkerReportOptionsOf(const engine::FlowSettings& settings) {
    RdtWorkerReportOptions options;
    options.saveBrisvelLog = settings.system.SaveBrisvelLog != 0;
    options.enabledPemuLog = settings.system.EnabledPemuLog != 0;
    options.saveOqunLog = settings.system.SaveOqunLog != 0;
    options.rdtLogPath = std::string(engine::TextOf(settings.procedure.RDTLogPath));
    return options;
}

void WireRdtJudgements(engine::FlowServices& services, engine::PortRunRecord& record,
                       const std::filesystem::path& toolFolder, const RdtWorkerReportOptions& options) {
    services.classifyRdtResult = [&record](const std::uint8_t* data, std::size_t size, int kind) {
        const std::span<const std::uint8_t> rdt(data, size);
        // A null source makes ClassifyRdtResult return 0, so a port without a device gets no
        // grade.
        if (!record.device) return static_cast<int>(ClassifyRdtResult(nullptr, rdt, kind));
        RdtDeviceWpro wpro(*record.device);
        return static_cast<int>(ClassifyRdtResult(&wpro, rdt, kind));
    };
    services.checkRdtProgramTime = [&record](const std::uint8_t* data, std::size_t size) {
        const RdtProgramTimeCheck check =
            CheckRdtProgramTime(std::span<const std::uint8_t>(data, size), record.slcTProgSorting != 0,
                                record.slcTProgLimit, record.tlcTProgSorting != 0, record.tlcTProgLimit);
        record.slcTProgMax = check.slcMax;
        // The low half is the maximum and the high half the one before it: a pair of 0x01F40258
        // stores 600 here and 500 in tlcTProgMaxHigh.
        record.tlcTProgMax = static_cast<std::int32_t>(check.tlcPair & 0xFFFF);
        record.tlcTProgMaxHigh = static_cast<std::int32_t>(check.tlcPair >> 16);
        record.tProgFlags = check.flags;
        return check.pass;
    };
    // The folder and options are captured by value because the callback can run after the
    // arguments they came from are gone.
    services.writeRdtReport = [&record, toolFolder, options](const std::uint8_t* data, std::size_t size) {
        // Named by the serial the port's controller object cached from the drive (not the serial
        // this run gives it); without the controller object there is no report.
        if (!record.device || data == nullptr) return;
        WriteRdtReport(toolFolder, options, record.portIndex, record.device->GetSerialNumber(),
                       std::span<const std::uint8_t>(data, size), engine::TextOf(record.flashPartName));
    };
}

}  // namespace fabtool
