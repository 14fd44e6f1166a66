#pragma once
// How the pages see the main form: the ports through the port table and whether a run lives.
// Kept apart so the form's own files see the complete types its members hold.
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "CapacitySizing.h"
#include "DeviceList.h"
#include "IdTablePageModel.h"
#include "StationHardware.h"
#include "TMainForm.h"

namespace fabtool::ui {

// The ID Table page and the device-information dialogs see the ports through the port table.
// While a run holds the form every port counts as in a run: the workers own their controller
// objects.
class TMainForm::PagePorts final : public idtable::IdTablePorts {
public:
    explicit PagePorts(TMainForm& form) : form_(form) {}
    VX4810QT* DeviceOf(int port) override {
        if (port < 0 || port >= kPorts) return nullptr;
        const PortEntry& entry = form_.portTable_[static_cast<std::size_t>(port)];
        if (!entry.HasDevice()) return nullptr;
        return &NvmeDevices()[static_cast<std::size_t>(entry.device)];
    }
    bool InRun(int) const override { return form_.runs_.RunHoldsPorts(); }
    int FixtureSlotCount() const override { return form_.hardware_.fixture().GetFixtureSlotCount(0); }
    int StartPortIndex() const override { return form_.system_.StartPortIndex; }
    bool PortButtonDown(int port) const override {
        return port >= 0 && port < kPorts && form_.ports[static_cast<std::size_t>(port)].SBT_Device->isChecked();
    }
    void SetMainControlsEnabled(bool enabled) override {
        form_.PC_Main->setEnabled(enabled);
        form_.PL_Device->setEnabled(enabled);
        form_.CMB_ConfigList->setEnabled(enabled);
    }

private:
    TMainForm& form_;
};

class TMainForm::PageRunActivity final : public parameter::RunActivity {
public:
    explicit PageRunActivity(const RunController& runs) : runs_(runs) {}
    bool RunActive() const override { return runs_.RunActive(); }

private:
    const RunController& runs_;
};

}  // namespace fabtool::ui
