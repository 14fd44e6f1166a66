// The main form's controls, as the design names them, and their wiring to the handlers.
#include "TMainForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "FormStations.h"
#include "PortTable.h"
#include "PowerSequences.h"
#include "StationWorkQueue.h"
#include "TFM_MsgBox.h"

namespace fabtool::ui {
namespace {

// Builds a widget with its own constructor arguments first and the parent last, the order Qt
// constructors such as QLabel(text, parent) expect; with no extra arguments it becomes T(parent).
// The parent owns and deletes the widget, so the pointer returned must not be deleted separately.
// It places nothing: the caller still has to add the widget to a layout.
template <class T, class... Args>
T* Make(QWidget* parent, const QString& name, Args&&... args) {
    T* widget = new T(std::forward<Args>(args)..., parent);
    widget->setObjectName(name);
    return widget;
}

// Joins a stem and a number into an object name: "SBT_Device" and 3 give "SBT_Device3". The two
// arg calls run one after the other, so a stem must not contain a percent marker of its own, or
// the number would land inside it.
QString Named(const char* stem, int n) { return QString("%1%2").arg(stem).arg(n); }

// Takes both a parent and a layout because they do different work: the parent owns the button, the
// layout positions it. In a box layout addWidget appends, so the order of the calls is the order
// on screen.
QPushButton* AddButton(QWidget* parent, QLayout* layout, const char* name, const char* caption) {
    auto* button = Make<QPushButton>(parent, name, caption);
    layout->addWidget(button);
    return button;
}

// Makes an empty tab page. The page starts without a parent and addTab hands it over to the tab
// widget, which from then on owns it. It comes back without a layout, so a caller that wants
// content installs exactly one. Tabs appear in the order of the calls.
QWidget* Placeholder(QTabWidget* pages, const char* name, const char* caption) {
    auto* page = new QWidget;
    page->setObjectName(name);
    pages->addTab(page, caption);
    return page;
}

}  // namespace

// Builds the whole control tree and then wires it. It is meant to run once per form: a second run
// would overwrite the member pointers and try to give the form a second layout. The order matters,
// since the helpers use members set before them as parents: PL_Device before BuildPortPanel,
// PL_FormBase before BuildBottomArea.
void TMainForm::BuildForm() {
    setWindowTitle(kDesignCaption);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    MM_Main = Make<QMenuBar>(this, "MM_Main");
    QMenu* help = MM_Main->addMenu("Help");
    help->setObjectName("MI_Help");
    MI_About = help->addAction("About");
    MI_About->setObjectName("MI_About");
    MI_ErrorCodeDefine = MM_Main->addAction("Error Code Define");
    MI_ErrorCodeDefine->setObjectName("MI_ErrorCodeDefine");
    // A menu entry used as a text field: disabled, it can show a caption in the menu bar but
    // cannot be triggered.
    MI_Version = MM_Main->addAction("");
    MI_Version->setObjectName("MI_Version");
    MI_Version->setEnabled(false);
    // Handing the menu bar to the layout instead of adding it as an item keeps it at the top edge
    // of the form, outside the layout's margins.
    outer->setMenuBar(MM_Main);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(row);
    PL_FormBase = Make<QFrame>(this, "PL_FormBase");
    // Stretch 1 gives the frame the spare width. The debug column beside it has stretch 0 and both
    // its groups start hidden, so it takes little more than its margins until one of them is
    // shown.
    row->addWidget(PL_FormBase, 1);
    row->addWidget(BuildDebugColumn());

    auto* body = new QVBoxLayout(PL_FormBase);
    body->setContentsMargins(4, 4, 4, 4);
    body->setSpacing(4);
    PC_Main = Make<QTabWidget>(PL_FormBase, "PC_Main");
    // The pages share the height the bottom area leaves in the window's fixed client size; the
    // tallest of them must not push the window past it when the option groups below show.
    PC_Main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    body->addWidget(PC_Main, 1);

    // The first tab added becomes the current page. The port buttons' click handler compares the
    // current page with this pointer to decide whether several ports may be down together.
    TS_MultiDevice = new QWidget;
    TS_MultiDevice->setObjectName("TS_MultiDevice");
    PC_Main->addTab(TS_MultiDevice, "Main");
    auto* mainLayout = new QVBoxLayout(TS_MultiDevice);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    PL_Device = Make<QFrame>(TS_MultiDevice, "PL_Device");
    mainLayout->addWidget(PL_Device, 1);
    auto* grid = new QGridLayout(PL_Device);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    // Lays the ports out row by row, four to a row. Port 5 goes to row 5 / 4 = 1 and column 5 % 4
    // = 1, the second panel of the second row.
    for (int port = 0; port < kPorts; ++port) grid->addWidget(BuildPortPanel(port), port / 4, port % 4);

    // The other pages' own widgets take these places; until then each page is its frame.
    TS_Parameter = Placeholder(PC_Main, "TS_Parameter", "Parameter");
    TS_LightSwitch = Placeholder(PC_Main, "TS_LightSwitch", "LightSwitch(CID)");
    TS_RDT = Placeholder(PC_Main, "TS_RDT", "RDTResult");
    {
        auto* layout = new QVBoxLayout(TS_RDT);
        GroupBox_PCIeTesterPowerRDTPage = Make<QGroupBox>(TS_RDT, "GroupBox_PCIeTesterPowerRDTPage", "PCIe Tester Power");
        auto* buttons = new QHBoxLayout(GroupBox_PCIeTesterPowerRDTPage);
        Button_PowerOnRDTPage = AddButton(GroupBox_PCIeTesterPowerRDTPage, buttons, "Button_PowerOnRDTPage", "Power On");
        Button_PowerOffRDTPage = AddButton(GroupBox_PCIeTesterPowerRDTPage, buttons, "Button_PowerOffRDTPage", "Power Off");
        // The RDT page starts with Power On disabled and Power Off enabled, the same starting
        // state as the power group in the bottom area, so the first press can only be Power Off. A
        // change to one pair's starting state belongs in the other too.
        Button_PowerOnRDTPage->setEnabled(false);
        layout->addWidget(GroupBox_PCIeTesterPowerRDTPage, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch(1);
    }
    TS_IDTable = Placeholder(PC_Main, "TS_IDTable", "ID Table");
    {
        auto* layout = new QVBoxLayout(TS_IDTable);
        Button_GetMPInfo = Make<QPushButton>(TS_IDTable, "Button_GetMPInfo", "Get MPInfo");
        // Hidden but still in the layout, so showing it later needs no new placement; until then
        // it takes up no room.
        Button_GetMPInfo->hide();
        layout->addWidget(Button_GetMPInfo, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch(1);
    }
    TS_FenwaZov = Placeholder(PC_Main, "TS_FenwaZov", "TS_FenwaZov");
    {
        auto* zovGrid = new QGridLayout(TS_FenwaZov);
        // These panels are numbered from 0 in their object names, unlike the Main page's ports,
        // which count from 1. The last one, k = 7, is "Panel_Port7" at row 1, column 3. zovPorts
        // must hold at least eight entries.
        for (int k = 0; k < 8; ++k) {
            ZovPanel& zov = zovPorts[static_cast<std::size_t>(k)];
            zov.Panel_Port = Make<QFrame>(TS_FenwaZov, Named("Panel_Port", k));
            zov.Panel_Port->setFrameStyle(QFrame::Panel | QFrame::Raised);
            auto* v = new QVBoxLayout(zov.Panel_Port);
            zov.Label_PanelDeviceStatus = Make<QLabel>(zov.Panel_Port, Named("Label_PanelDeviceStatus", k), "Status");
            zov.Label_PanelDeviceSN = Make<QLabel>(zov.Panel_Port, Named("Label_PanelDeviceSN", k), "SN");
            v->addWidget(zov.Label_PanelDeviceStatus);
            v->addWidget(zov.Label_PanelDeviceSN);
            zovGrid->addWidget(zov.Panel_Port, k / 4, k % 4);
        }
    }
    // Hides the tab without removing the page, so the panels in zovPorts stay usable and the tab
    // keeps its index: it is 5 here, and the page added next gets 6. Looking the index up with
    // indexOf keeps this line right if a tab is put in before it.
    PC_Main->setTabVisible(PC_Main->indexOf(TS_FenwaZov), false);
    TS_8PortRdtInfo = Placeholder(PC_Main, "TS_8PortRdtInfo", "8P RDT Result");
    {
        auto* layout = new QVBoxLayout(TS_8PortRdtInfo);
        BTN_8PortReadRdt = Make<QPushButton>(TS_8PortRdtInfo, "BTN_8PortReadRdt", "Read RDT");
        layout->addWidget(BTN_8PortReadRdt, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch(1);
    }
    body->addWidget(BuildBottomArea());

    // The timers get their intervals here but are not started. A QTimer repeats until it is
    // stopped, so a handler meant to act once has to stop its own timer, as the one for
    // TM_ClearStatus does.
    TM_SystemInit = new QTimer(this);
    TM_SystemInit->setObjectName("TM_SystemInit");
    TM_SystemInit->setInterval(100);
    TM_ClearStatus = new QTimer(this);
    TM_ClearStatus->setObjectName("TM_ClearStatus");
    TM_ClearStatus->setInterval(2000);
    TM_DeviceChangeDialog = new QTimer(this);
    TM_DeviceChangeDialog->setObjectName("TM_DeviceChangeDialog");
    TM_DeviceChangeDialog->setInterval(250);
    // Wiring comes after the controls exist because connect needs real sender objects. It also
    // comes after the tabs are added: the first addTab changes the current page, and with
    // currentChanged connected earlier PC_MainChange would run on a half-built form.
    ConnectHandlers();
    BuildPages();
}

// Fills ports[port] and returns the panel's frame for the caller's grid. Two numberings meet here:
// object names count from 1, while the Tag property and the array index count from 0, so port 0
// owns "SBT_Device1" with Tag 0. The port must be below kPorts and PL_Device must already exist,
// as it is the parent.
QWidget* TMainForm::BuildPortPanel(int port) {
    const int n = port + 1;
    PortPanel& panel = ports[static_cast<std::size_t>(port)];
    panel.PL_Device = Make<QFrame>(PL_Device, Named("PL_Device", n));
    panel.PL_Device->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel.PL_Device->setProperty("Tag", port);
    auto* layout = new QGridLayout(panel.PL_Device);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    panel.SBT_Device = Make<QToolButton>(panel.PL_Device, Named("SBT_Device", n));
    // The button's checked state holds the selection itself. Qt flips it before sending clicked,
    // so handlers read the new state, not the old one.
    panel.SBT_Device->setCheckable(true);
    panel.SBT_Device->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    panel.SBT_Device->setIconSize(QSize(32, 32));
    panel.SBT_Device->setMinimumSize(170, 58);
    panel.SBT_Device->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    panel.SBT_Device->setProperty("Tag", port);
    // A selected port reads as a pressed button, as the design's speed buttons show "down".
    panel.SBT_Device->setStyleSheet("QToolButton { text-align: left; padding: 2px; }"
                                    "QToolButton:checked { background-color: #b9d1ea; border: 2px inset #6d8fb3; }");
    panel.CB_Device = Make<QCheckBox>(panel.PL_Device, Named("CB_Device", n));
    panel.CB_Device->setProperty("Tag", port);
    panel.TSB_DeviceInformation = Make<QToolButton>(panel.PL_Device, Named("TSB_DeviceInformation", n));
    panel.TSB_DeviceInformation->setText("i");
    panel.TSB_DeviceInformation->setProperty("Tag", port);
    panel.LB_DeviceMode = Make<QLabel>(panel.PL_Device, Named("LB_DeviceMode", n));
    panel.LB_DeviceMode->setAlignment(Qt::AlignCenter);
    panel.LB_DeviceMode->setMinimumWidth(72);
    // A QLabel normally leaves its background to its parent. With this on, a background colour set
    // through the palette is painted across the whole label.
    panel.LB_DeviceMode->setAutoFillBackground(true);
    panel.LB_Device = Make<QLabel>(panel.PL_Device, Named("LB_Device", n));
    panel.LB_Device->setMinimumHeight(44);
    panel.LB_Device->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    panel.LB_Device->setProperty("Tag", port);
    panel.LB_DeviceStatus = Make<QLabel>(panel.PL_Device, Named("LB_DeviceStatus", n));
    panel.LB_DeviceStatus->setWordWrap(true);
    panel.LB_DeviceStatus->setProperty("Tag", port);
    panel.CG_Device = Make<QProgressBar>(panel.PL_Device, Named("CG_Device", n));
    panel.CG_Device->setRange(0, 100);
    // A fresh QProgressBar sits below its minimum and shows no percentage; setting 0 explicitly
    // makes it start at 0%.
    panel.CG_Device->setValue(0);
    panel.IMG_FormatHdd = Make<QLabel>(panel.PL_Device, Named("IMG_FormatHdd", n));
    panel.IMG_FormatHdd->setPixmap(style()->standardIcon(QStyle::SP_DriveFDIcon).pixmap(16, 16));
    panel.IMG_FormatHdd->hide();

    // The panel is a grid of three columns. The port button fills column 0 over rows 0 and 1; the
    // mode label spans columns 1 and 2 beside it, with the check box and the information button
    // below. The two text labels cross the full width, and the progress bar leaves column 2 of the
    // last row to the disk icon.
    layout->addWidget(panel.SBT_Device, 0, 0, 2, 1);
    layout->addWidget(panel.LB_DeviceMode, 0, 1, 1, 2);
    layout->addWidget(panel.CB_Device, 1, 1);
    layout->addWidget(panel.TSB_DeviceInformation, 1, 2);
    layout->addWidget(panel.LB_Device, 2, 0, 1, 3);
    layout->addWidget(panel.LB_DeviceStatus, 3, 0, 1, 3);
    layout->addWidget(panel.CG_Device, 4, 0, 1, 2);
    layout->addWidget(panel.IMG_FormatHdd, 4, 2);
    return panel.PL_Device;
}

// Stacks the run row, the options row and the status bar. Many controls start hidden, and since a
// hidden widget takes no space in a Qt layout, showing a group makes the area grow and the tab
// pages above shrink by the same amount.
QWidget* TMainForm::BuildBottomArea() {
    auto* area = new QWidget(PL_FormBase);
    area->setObjectName("PL_Bottom");
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);

    auto* runRow = new QHBoxLayout;
    v->addLayout(runRow);
    Label_ConfigList = Make<QLabel>(area, "Label_ConfigList", "Config:");
    runRow->addWidget(Label_ConfigList);
    CMB_ConfigList = Make<QComboBox>(area, "CMB_ConfigList");
    CMB_ConfigList->setMinimumWidth(180);
    runRow->addWidget(CMB_ConfigList);
    BTN_MultiDeviceStart2 = AddButton(area, runRow, "BTN_MultiDeviceStart2", "Start");
    BTN_Stop = AddButton(area, runRow, "BTN_Stop", "Stop");
    BTN_Restart = AddButton(area, runRow, "BTN_Restart", "Restart");
    // Two Stop and Restart pairs share this stretch of the row and both start hidden. As hidden
    // buttons leave no gap, whichever pair is shown appears directly after Start.
    BTN_Stop->hide();
    BTN_Restart->hide();
    Button_ZovRestart = AddButton(area, runRow, "Button_ZovRestart", "Restart");
    Button_ZovStop = AddButton(area, runRow, "Button_ZovStop", "Stop");
    Button_ZovRestart->hide();
    Button_ZovStop->hide();
    BTN_InitSystemHdd = AddButton(area, runRow, "BTN_InitSystemHdd", "Init System HDD");
    SBT_ScanDevice = Make<QToolButton>(area, "SBT_ScanDevice");
    SBT_ScanDevice->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    SBT_ScanDevice->setToolTip("Init System HDD");
    runRow->addWidget(SBT_ScanDevice);
    Button_FFU = AddButton(area, runRow, "Button_FFU", "Do FFU");
    BTN_FixPort = AddButton(area, runRow, "BTN_FixPort", " Fix USB Port");
    Button_ShowBarcodeInput = AddButton(area, runRow, "Button_ShowBarcodeInput", "BarCode");
    Edit_InitialCardTime = Make<QLineEdit>(area, "Edit_InitialCardTime");
    Edit_InitialCardTime->setReadOnly(true);
    // Wide enough for the run time as the finish shows it ("00 hrs, 00 mins, 21 secs").
    Edit_InitialCardTime->setFixedWidth(Edit_InitialCardTime->fontMetrics().horizontalAdvance("00 hrs, 00 mins, 00 secs") + 16);
    runRow->addWidget(Edit_InitialCardTime);
    Label_Beta = Make<QLabel>(area, "Label_Beta", "BETA");
    Label_Beta->setStyleSheet("QLabel { color: red; font-weight: bold; }");
    Label_Beta->hide();
    runRow->addWidget(Label_Beta);
    runRow->addStretch(1);

    GroupBox_PCIeTesterPower = Make<QGroupBox>(area, "GroupBox_PCIeTesterPower", "PCIe Tester Power");
    auto* power = new QHBoxLayout(GroupBox_PCIeTesterPower);
    power->setContentsMargins(4, 2, 4, 2);
    BTN_PowerOn = AddButton(GroupBox_PCIeTesterPower, power, "BTN_PowerOn", "Power On");
    BTN_PowerOff = AddButton(GroupBox_PCIeTesterPower, power, "BTN_PowerOff", "Power Off");
    // Power On waits disabled, so the group can first be used only to switch off.
    BTN_PowerOn->setEnabled(false);
    runRow->addWidget(GroupBox_PCIeTesterPower);
    GroupBox_OneSlotPower = Make<QGroupBox>(area, "GroupBox_OneSlotPower", "1 Slot Tester Power");
    auto* oneSlot = new QHBoxLayout(GroupBox_OneSlotPower);
    oneSlot->setContentsMargins(4, 2, 4, 2);
    Button_OneSlot582PowerOn = AddButton(GroupBox_OneSlotPower, oneSlot, "Button_OneSlot582PowerOn", "Power On");
    Button_OneSlot582PowerOff = AddButton(GroupBox_OneSlotPower, oneSlot, "Button_OneSlot582PowerOff", "Power Off");
    GroupBox_OneSlotPower->hide();
    runRow->addWidget(GroupBox_OneSlotPower);
    PL_Tester = Make<QLabel>(area, "PL_Tester");
    PL_Tester->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(40, 40));
    PL_Tester->hide();
    runRow->addWidget(PL_Tester);

    auto* boxes = new QHBoxLayout;
    v->addLayout(boxes);
    // Takes the member pointer by reference so that the lambda can fill it in. It leaves each box
    // hidden, so a box that should be visible from the start needs its own show call afterwards.
    auto box = [&](QCheckBox*& member, const char* name, const char* caption) {
        member = Make<QCheckBox>(area, name, caption);
        boxes->addWidget(member);
        member->hide();
    };
    box(CB_EnableLog, "CB_EnableLog", "Enable Log");
    box(CB_DoNotPowerOff, "CB_DoNotPowerOff", "Don't Power Off");
    box(CheckBox_RepeatMP, "CheckBox_RepeatMP", "Repeat MP");
    box(CheckBox_ClearSmart, "CheckBox_ClearSmart", "Clear Smart");
    box(CheckBox_SupportInboxDiver, "CheckBox_SupportInboxDiver", "Use Inbox Driver");
    box(CheckBox_EraseSysBlock, "CheckBox_EraseSysBlock", "Erase System Block");
    box(CheckBox_OnlyCheckIfSameGrade, "CheckBox_OnlyCheckIfSameGrade", "Only Check Same Grade");
    box(CB_MpNoResetCPU, "CB_MpNoResetCPU", "Mp No Reset CPU");
    // Undoes the hide done by the lambda above; the other option boxes stay hidden until something
    // shows them.
    CB_EnableLog->show();
    Label_DoNotCheckB1xMix = Make<QLabel>(area, "Label_DoNotCheckB1xMix", "");
    Label_DoNotCheckB1xMix->hide();
    boxes->addWidget(Label_DoNotCheckB1xMix);
    GroupBox_TCPIP = Make<QGroupBox>(area, "GroupBox_TCPIP", "TCP/IP");
    GroupBox_TCPIP->hide();
    boxes->addWidget(GroupBox_TCPIP);
    GB_PemuStation = Make<QGroupBox>(area, "GB_PemuStation", "Pemu Station");
    auto* pemu = new QHBoxLayout(GB_PemuStation);
    pemu->setContentsMargins(4, 2, 4, 2);
    EDT_PemuStation = Make<QLineEdit>(GB_PemuStation, "EDT_PemuStation");
    EDT_PemuStation->setMinimumWidth(120);
    pemu->addWidget(EDT_PemuStation);
    BTN_PemuStationLogPath = AddButton(GB_PemuStation, pemu, "BTN_PemuStationLogPath", "Set Log Path");
    GB_PemuStation->hide();
    boxes->addWidget(GB_PemuStation);
    PL_TesterSet = Make<QFrame>(area, "PL_TesterSet");
    PL_TesterSet->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* testerSet = new QHBoxLayout(PL_TesterSet);
    testerSet->setContentsMargins(2, 2, 2, 2);
    BTN_SetTester1 = AddButton(PL_TesterSet, testerSet, "BTN_SetTester1", "Set Tester1");
    BTN_SetTester2 = AddButton(PL_TesterSet, testerSet, "BTN_SetTester2", "Set Tester2");
    BTN_SetTester3 = AddButton(PL_TesterSet, testerSet, "BTN_SetTester3", "Set Tester3");
    BTN_USBTesterClear = AddButton(PL_TesterSet, testerSet, "BTN_USBTesterClear", "Clear");
    BTN_TesterSetClose = AddButton(PL_TesterSet, testerSet, "BTN_TesterSetClose", "X");
    PL_TesterSet->hide();
    boxes->addWidget(PL_TesterSet);
    // The two test buttons and the stop box are wired in ConnectDebugHandlers, not in
    // ConnectHandlers. The test loops run inside a click handler and look at the stop flag once
    // per cycle, so the box must stay visible and enabled while they run.
    Button_TestTester = AddButton(area, boxes, "Button_TestTester", "Test Tester");
    Button_TestRDTPowerOnOff = AddButton(area, boxes, "Button_TestRDTPowerOnOff", "Test RDT Power");
    CheckBox_StopTestTester = Make<QCheckBox>(area, "CheckBox_StopTestTester", "Stop Test Tester");
    boxes->addWidget(CheckBox_StopTestTester);
    boxes->addStretch(1);

    SB_Status = Make<QFrame>(area, "SB_Status");
    SB_Status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* status = new QHBoxLayout(SB_Status);
    status->setContentsMargins(2, 1, 2, 1);
    // Builds one sunken cell with a label inside and stores both pointers through the references.
    // The label's name is passed separately because it does not follow from the cell's name:
    // PL_Status3 holds LB_Status_TesterType.
    auto panel = [&](QFrame*& member, const char* name, QLabel*& label, const char* labelName, int stretch) {
        member = Make<QFrame>(SB_Status, name);
        member->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        auto* h = new QHBoxLayout(member);
        h->setContentsMargins(4, 1, 4, 1);
        label = Make<QLabel>(member, labelName);
        h->addWidget(label);
        status->addWidget(member, stretch);
    };
    // The stretches 3, 3 and 1, with the 2 of the pass and fail count below, share the width in
    // ninths: 900 pixels split into roughly 300, 300, 100 and 200, as far as the texts' minimum
    // widths allow.
    panel(PL_Status1, "PL_Status1", LB_Status1, "LB_Status1", 3);
    panel(PL_Status2, "PL_Status2", LB_Status2, "LB_Status2", 3);
    panel(PL_Status3, "PL_Status3", LB_Status_TesterType, "LB_Status_TesterType", 1);
    LB_Status_PassFailCount = Make<QLabel>(SB_Status, "LB_Status_PassFailCount");
    status->addWidget(LB_Status_PassFailCount, 2);
    v->addWidget(SB_Status);
    return area;
}

// Builds the two debug groups one above the other and leaves both hidden; the stretch at the end
// keeps them at the top. BuildForm adds the returned column to the right of the main frame.
QWidget* TMainForm::BuildDebugColumn() {
    auto* column = new QWidget(this);
    column->setObjectName("PL_DebugColumn");
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(2, 2, 2, 2);
    GroupBox_TesterDebugSection = Make<QGroupBox>(column, "GroupBox_TesterDebugSection", "PCIe Tester Debug Window");
    // Wide enough for its title: the design's 138 pixels clip it in the fonts of this desktop.
    GroupBox_TesterDebugSection->setFixedWidth(
        std::max(134, GroupBox_TesterDebugSection->fontMetrics().horizontalAdvance(GroupBox_TesterDebugSection->title()) + 24));
    auto* debug = new QVBoxLayout(GroupBox_TesterDebugSection);
    BTN_DbgPowerOn = AddButton(GroupBox_TesterDebugSection, debug, "BTN_DbgPowerOn", "Power ON");
    BTN_DbgPowerOff = AddButton(GroupBox_TesterDebugSection, debug, "BTN_DbgPowerOff", "Power OFF");
    BTN_cmdHwRescan = AddButton(GroupBox_TesterDebugSection, debug, "BTN_cmdHwRescan", "Hw Rescan");
    BTN_cmdHwUpdate = AddButton(GroupBox_TesterDebugSection, debug, "BTN_cmdHwUpdate", "Hw Update");
    BTN_cmdDiskUpdate = AddButton(GroupBox_TesterDebugSection, debug, "BTN_cmdDiskUpdate", "Disk Mgr Rescan");
    BTN_UpdatePci = AddButton(GroupBox_TesterDebugSection, debug, "BTN_UpdatePci", "Update PCI Info");
    BTN_RestorePci = AddButton(GroupBox_TesterDebugSection, debug, "BTN_RestorePci", "Restore PCI Info");
    BTN_StopNvmeDrv = AddButton(GroupBox_TesterDebugSection, debug, "BTN_StopNvmeDrv", "Stop NVMe drv");
    BTN_ResumeNvmeDrv = AddButton(GroupBox_TesterDebugSection, debug, "BTN_ResumeNvmeDrv", "Resume NVMe drv");
    Button_GetMPS = AddButton(GroupBox_TesterDebugSection, debug, "Button_GetMPS", "Get MPS");
    Label_MPS = Make<QLabel>(GroupBox_TesterDebugSection, "Label_MPS", "MPS:");
    debug->addWidget(Label_MPS);
    debug->addStretch(1);
    GroupBox_TesterDebugSection->hide();
    v->addWidget(GroupBox_TesterDebugSection);
    GroupBox_OneSlot582Tester = Make<QGroupBox>(column, "GroupBox_OneSlot582Tester", "One Slot 582 Tester");
    // Copies the width fixed for the first group, so that one must be sized before this line. That
    // width is the larger of 134 and the title's width plus 24: a 180 pixel title gives 204, a 100
    // pixel title stays at 134.
    GroupBox_OneSlot582Tester->setFixedWidth(GroupBox_TesterDebugSection->width());
    auto* oneSlot = new QVBoxLayout(GroupBox_OneSlot582Tester);
    Button_StopNVMeDriver = AddButton(GroupBox_OneSlot582Tester, oneSlot, "Button_StopNVMeDriver", "Stop NVMe");
    Button_PowerOffOneSlot582 = AddButton(GroupBox_OneSlot582Tester, oneSlot, "Button_PowerOffOneSlot582", "Power Off");
    Button_PowerOnOneSlot582 = AddButton(GroupBox_OneSlot582Tester, oneSlot, "Button_PowerOnOneSlot582", "Power On");
    Button_ResumeNVMe = AddButton(GroupBox_OneSlot582Tester, oneSlot, "Button_ResumeNVMe", "Resume NVMe");
    GroupBox_OneSlot582Tester->hide();
    v->addWidget(GroupBox_OneSlot582Tester);
    v->addStretch(1);
    return column;
}

// Wires the controls to their handlers, except for those ConnectDebugHandlers connects, such as
// BTN_RestorePci, BTN_StopNvmeDrv and the one-slot debug group. Connect a control in one of the
// two places, since a second connection would run its handler twice per click. stations_ and
// powerHost_ are used inside the lambdas, so they must be set by the first click, not yet when
// this runs.
void TMainForm::ConnectHandlers() {
    connect(MI_About, &QAction::triggered, this, &TMainForm::MI_AboutClick);
    connect(MI_ErrorCodeDefine, &QAction::triggered, this, &TMainForm::MI_ErrorCodeDefineClick);
    connect(PC_Main, &QTabWidget::currentChanged, this, [this] { PC_MainChange(); });
    connect(TM_SystemInit, &QTimer::timeout, this, &TMainForm::TM_SystemInitTimer);
    // Clears the first status text once per start of the timer, 2000 ms after it. Without the stop
    // the timer would keep firing and wipe later messages at arbitrary moments.
    connect(TM_ClearStatus, &QTimer::timeout, this, [this] {
        TM_ClearStatus->stop();
        LB_Status1->setText("");
    });
    // The lambdas capture port by value, so each keeps its own number after the loop has ended; a
    // captured reference would point to a variable that is gone.
    for (int port = 0; port < kPorts; ++port) {
        PortPanel& panel = ports[static_cast<std::size_t>(port)];
        // The button's state has already flipped when this runs. On another page with port 2 down,
        // a click on port 5 finds 5 checked and releases 2. A click that releases a button skips
        // the loop. setChecked does not send clicked, so the released ports do not run their own
        // SBT_Device1Click.
        connect(panel.SBT_Device, &QToolButton::clicked, this, [this, port] {
            // Off the Main page one button is down at a time.
            if (!(PC_Main->currentWidget() == TS_MultiDevice) && ports[static_cast<std::size_t>(port)].SBT_Device->isChecked())
                for (int other = 0; other < kPorts; ++other)
                    if (other != port) ports[static_cast<std::size_t>(other)].SBT_Device->setChecked(false);
            // Runs after the other buttons are released, so the handler sees the final selection.
            SBT_Device1Click(port);
        });
        connect(panel.CB_Device, &QCheckBox::clicked, this, [this, port] { CB_Device1MouseUp(port); });
        connect(panel.TSB_DeviceInformation, &QToolButton::clicked, this,
                [this, port] { ShowDeviceInformationByTSBDevice(port); });
    }
    // The operator's rescan, Start and power buttons take their turn as a station's request
    // does: pressed during a wait, they run after it.
    const auto inTurn = [this](void (TMainForm::*handler)()) {
        // Turns a member handler into a click slot that passes through the station queue. Both
        // lambdas hold copies of this and handler, because inTurn is a local that no longer exists
        // when a click arrives, and a queued call may run after the click's own slot has returned.
        return [this, handler] { stations_->queue().RunInTurn([this, handler] { (this->*handler)(); }); };
    };
    // This button and the scan icon below it start the same rescan, so both go through the queue.
    connect(BTN_InitSystemHdd, &QPushButton::clicked, this, inTurn(&TMainForm::BTN_InitSystemHddClick));
    connect(SBT_ScanDevice, &QToolButton::clicked, this, inTurn(&TMainForm::BTN_InitSystemHddClick));
    connect(BTN_MultiDeviceStart2, &QPushButton::clicked, this, inTurn(&TMainForm::BTN_MultiDeviceStart2Click));
    connect(BTN_PowerOn, &QPushButton::clicked, this, inTurn(&TMainForm::BTN_PowerOnClick));
    connect(BTN_PowerOff, &QPushButton::clicked, this, inTurn(&TMainForm::BTN_PowerOffClick));
    // The RDT page's power buttons call their handlers straight from the click, without the queue
    // used for the Main page's pair.
    connect(Button_PowerOnRDTPage, &QPushButton::clicked, this, &TMainForm::Button_PowerOnRDTPageClick);
    connect(Button_PowerOffRDTPage, &QPushButton::clicked, this, &TMainForm::Button_PowerOffRDTPageClick);
    connect(BTN_FixPort, &QPushButton::clicked, this, &TMainForm::BTN_FixPortClick);
    // The three Set Tester buttons share one handler and differ only in the number they pass:
    // 0xA5, 0xA6 or 0xA7. Clear has a handler of its own.
    connect(BTN_SetTester1, &QPushButton::clicked, this, [this] { BTN_SetTester1Click(0xA5); });
    connect(BTN_SetTester2, &QPushButton::clicked, this, [this] { BTN_SetTester1Click(0xA6); });
    connect(BTN_SetTester3, &QPushButton::clicked, this, [this] { BTN_SetTester1Click(0xA7); });
    connect(BTN_USBTesterClear, &QPushButton::clicked, this, &TMainForm::BTN_USBTesterClearClick);
    // The close button needs no form handler: the panel itself is the receiver and is hidden, not
    // destroyed, so it can be shown again.
    connect(BTN_TesterSetClose, &QPushButton::clicked, PL_TesterSet, &QWidget::hide);
    connect(Button_OneSlot582PowerOn, &QPushButton::clicked, this, &TMainForm::Button_OneSlot582PowerOnClick);
    connect(Button_OneSlot582PowerOff, &QPushButton::clicked, this, &TMainForm::Button_OneSlot582PowerOffClick);
    connect(Button_FFU, &QPushButton::clicked, this, inTurn(&TMainForm::Button_FFUClick));
    // Uses clicked, which comes from the user's action and not from setChecked, so code that loads
    // the box from stored settings does not write them back. The setter's result tests false on
    // failure, and its error is then shown. CB_DoNotPowerOff below follows the same pattern with
    // extras_.
    connect(CB_EnableLog, &QCheckBox::clicked, this, [this](bool on) {
        if (auto written = settings::SetSaveLogFile(toolFolder(), system_, on); !written) MsgError(written.error());
    });
    // editingFinished comes on Enter or when the field loses focus, so the handler does not run
    // for each typed character.
    connect(EDT_PemuStation, &QLineEdit::editingFinished, this, &TMainForm::EDT_PemuStationExit);
    connect(BTN_PemuStationLogPath, &QPushButton::clicked, this, &TMainForm::BTN_PemuStationLogPathClick);
    connect(CB_DoNotPowerOff, &QCheckBox::clicked, this, [this](bool on) {
        if (auto written = settings::SetDoNotPowerOff(toolFolder(), extras_, on); !written) MsgError(written.error());
    });
    // The debug window's buttons each run one step of the power sequences.
    connect(BTN_DbgPowerOn, &QPushButton::clicked, this, [this] { TesterPowerOn(*powerHost_); });
    // The ui:: qualifier makes the name lookup pass over the form's own members and take the free
    // function of the namespace.
    connect(BTN_DbgPowerOff, &QPushButton::clicked, this, [this] { ui::TesterPowerOff(*powerHost_); });
    connect(BTN_cmdHwRescan, &QPushButton::clicked, this, [this] { powerHost_->KestrupRescan(); });
    // The slot count is read at each press, not when the button is wired, so the call works with
    // the count valid at that moment.
    connect(BTN_cmdHwUpdate, &QPushButton::clicked, this,
            [this] { powerHost_->KestrupChangeBridgeProperty(powerHost_->FixtureSlotCount(0)); });
    connect(BTN_UpdatePci, &QPushButton::clicked, this, [this] { powerHost_->FixtureUpdateDevices(); });
    // Ctrl+Shift+D and Ctrl+Shift+M go through shortcuts because a key press otherwise reaches the
    // focused child widget first, which may consume it. FormKeyDown gets the plain key and the
    // modifiers as separate arguments, and a further combination needs its key added to this list.
    for (auto key : {Qt::Key_D, Qt::Key_M}) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | key), this);
        connect(shortcut, &QShortcut::activated, this, [this, key] { FormKeyDown(key, Qt::ControlModifier | Qt::ShiftModifier); });
    }
}

}  // namespace fabtool::ui
