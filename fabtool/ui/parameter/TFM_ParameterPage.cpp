/*
 * Runs the Parameter page: it builds the widgets, reads a configuration into the shared record,
 * shows it, collects it back and saves it. controls_ maps names to widgets, and the update pass,
 * the collect pass and the lock all work through it. A load ends in UpdateParameterPageUI and a
 * locked page; a save collects, validates, writes, reads the file again and then bundles. Values
 * the widgets cannot show wait in keptValues_ and keptDiskSize_ and are put back when collecting.
 * updating_ silences handlers while a record is being shown.
 */
#include "TFM_ParameterPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

#include "ConfigBundle.h"
#include "ConfigIni.h"
#include "ConfigList.h"
#include "EditValidators.h"
#include "FlashDatabase.h"
#include "GenericHelpers.h"
#include "PageCaptions.h"
#include "ParameterTable.h"
#include "ParameterValidation.h"
#include "SerialMask.h"
#include "TFM_CeChFailCntTh.h"
#include "TFM_FWAuthentication.h"
#include "TFM_ManualDriving.h"
#include "TFM_Password.h"
#include "TFM_RDTSetting.h"
#include "TFM_VDTSetting.h"
#include "VersionSummary.h"
#include <QFileDialog>
#include "platform/IniFile.h"
#include "platform/MessageService.h"

namespace fabtool::ui::parameter {

namespace fs = std::filesystem;
using platform::MessageIcon;

namespace {

void Error(const std::string& text) { platform::ShowMessage(text, "Error", platform::MessageButtons::Ok, MessageIcon::Error); }
void Warning(const std::string& text) {
    platform::ShowMessage(text, "WARNING", platform::MessageButtons::Ok, MessageIcon::Warning);
}

// A field the page fills itself is drawn on the button face, a typed one as any edit (white);
// a closed page greys both alike.
void PaintByReadOnly(QLineEdit* edit) {
    // Starting from a fresh palette lets a repeated call undo the earlier grey once the edit is no
    // longer read-only. The disabled colours are left at their defaults.
    QPalette colours;
    if (edit->isReadOnly())
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            colours.setColor(group, QPalette::Base, colours.color(group, QPalette::Button));
    edit->setPalette(colours);
}

// Edits whose keys filter to hexadecimal digits.
bool IsHexEdit(std::string_view name) {
    for (const char* hex : {"Edit_PciVID", "Edit_PciDID", "Edit_PciSSVID", "Edit_PciSSID", "Edit_NVMeVID",
                            "Edit_NVMeSSVID", "EDT_Guid", "Edit_IEEE", "Edit_EUI64", "EDT_Oui", "EDT_VsExtId"})
        if (name == hex) return true;
    return false;
}

}  // namespace

// The control's name without its kind prefix, its words apart: "CB_DoPretest" -> "Do Pretest".
QString ParameterCaption(std::string_view name) {
    // Only the first matching prefix is removed, and only if something remains after it, so a name
    // that is nothing but a prefix keeps its text.
    for (std::string_view prefix : {"CheckBox_", "ComboBox_", "RadioButton_", "TrackBar_", "Button_", "Edit_", "EDT_",
                                    "CMB_", "BTN_", "CB_", "RB_"}) {
        if (name.starts_with(prefix) && name.size() > prefix.size()) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    std::string caption;
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            if (!caption.empty() && caption.back() != ' ') caption += ' ';
            continue;
        }
        // The neighbours decide where a word starts: in "EnFWAuthentication" the F follows a small
        // letter and the A is followed by one, which gives "En FW Authentication". The W has a
        // capital on both sides and stays with the F.
        const char before = i > 0 ? name[i - 1] : ' ';
        const char after = i + 1 < name.size() ? name[i + 1] : ' ';
        // A word starts at a capital after a small letter, or at the last capital of a run
        // that a small letter follows ("FWAuthentication" -> "FW Authentication").
        if (upper(c) && !caption.empty() && caption.back() != ' ' && (lower(before) || (upper(before) && lower(after))))
            caption += ' ';
        caption += c;
    }
    while (!caption.empty() && caption.back() == ' ') caption.pop_back();
    return QString::fromStdString(caption);
}

namespace {

class NoRun : public RunActivity {
public:
    bool RunActive() const override { return false; }
};

}  // namespace

// The order of the build steps matters. BuildControls fills controls_, which BindHandlers looks
// names up in, and the final lock walks all of it, so the page starts closed until a password
// opens it.
TFM_ParameterPage::TFM_ParameterPage(ParameterPageContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName("TS_Parameter");
    // The dialogs that keep state between showings are made once, with the page.
    FM_CeChFailCntTh = new dialogs::TFM_CeChFailCntTh(this);
    FM_ManualDriving = new dialogs::TFM_ManualDriving(context_.toolFolder, *context_.record, this);
    BuildControls();
    BindHandlers();
    BuildPanels();
    BuildGroups();
    BindInterlocks();
    FillSlcPercentList();
    // Has to come after the steps that create widgets: findChildren sees only the lists and
    // sliders that exist by now.
    GuardListsAndSliders();
    ParameterItemEnableOrNot(false);
}

void TFM_ParameterPage::GuardListsAndSliders() {
    // The wheel must not give a list or slider the focus: on this scrolling page a wheel turn
    // meant for the page would otherwise change the setting under the pointer.
    for (QComboBox* list : findChildren<QComboBox*>()) {
        list->setFocusPolicy(Qt::StrongFocus);
        // The focus policy alone does not stop a wheel event from reaching the widget under the
        // pointer; eventFilter does that.
        list->installEventFilter(this);
    }
    for (QSlider* slider : findChildren<QSlider*>()) {
        slider->setFocusPolicy(Qt::StrongFocus);
        slider->installEventFilter(this);
        // actionTriggered comes from operator actions and not from setValue, so showing a record
        // does not drop the value just kept for it.
        connect(slider, &QSlider::actionTriggered, this, [this, slider] { ForgetKept(slider->objectName().toStdString()); });
    }
    // activated is sent for the operator's choice only, even when the same entry is picked again,
    // so choosing the shown entry also ends the keeping.
    for (QComboBox* list : findChildren<QComboBox*>())
        connect(list, &QComboBox::activated, this, [this, list] { ForgetKept(list->objectName().toStdString()); });
}

// The disk size belongs to its capacity method, so choosing either one gives up the kept size. Any
// other control drops only its own value.
void TFM_ParameterPage::ForgetKept(const std::string& control) {
    keptValues_.erase(control);
    if (control == "ComboBox_CapacityMethod" || control == "ComboBox_DiskSize") keptDiskSize_.reset();
}

std::string TFM_ParameterPage::DiskSizeTextToStore() const {
    return keptDiskSize_ ? keptDiskSize_->text : ComboBox_DiskSize->currentText().toStdString();
}

// Gives -1 for a kept size that its method's list does not contain, so a caller must be ready for
// "no index".
int TFM_ParameterPage::DiskSizeIndexForRun() const {
    return keptDiskSize_ ? keptDiskSize_->index : ComboBox_DiskSize->currentIndex();
}

std::string TFM_ParameterPage::SettingCaption(const std::string& name) const {
    // The operator knows a setting by what the page calls it: the caption beside the control or
    // on its button, else the design's caption, else the configuration's own key.
    QString caption = Caption(name);
    if (caption.isEmpty())
        if (const auto* button = ControlAs<QAbstractButton>(name)) caption = button->text();
    // Qt marks a button's shortcut letter with "&", which must not appear in a message.
    caption.remove('&');
    if (!caption.trimmed().isEmpty()) return caption.trimmed().toStdString();
    if (const std::string_view design = PageCaption(name); !design.empty()) return std::string(design);
    // A row and a configuration key belong together when both refer to the same field, by address
    // and by array index; their names need not agree.
    if (const ParameterRow* row = FindParameterRow(name))
        for (const settings::ConfigKey& key : settings::ConfigIniKeys())
            if (key.field.address == row->field.address && key.field.index == row->field.index)
                return "[" + key.section + "] " + key.key;
    return name;
}

// Each line is a caption and the stored number, for example "Caption: 7". The disk size is given
// as text, because its index may be -1 and would tell the operator nothing.
std::vector<std::string> TFM_ParameterPage::KeptSettings() const {
    std::vector<std::string> lines;
    for (const auto& [name, value] : keptValues_) lines.push_back(SettingCaption(name) + ": " + std::to_string(value));
    if (keptDiskSize_) lines.push_back(SettingCaption("ComboBox_DiskSize") + ": " + keptDiskSize_->text);
    return lines;
}

void TFM_ParameterPage::ReportKeptSettings() const {
    const auto lines = KeptSettings();
    if (lines.empty()) return;
    std::string text = "These settings of the configuration cannot be shown on this page and are kept as stored "
                       "until you choose another value:";
    for (const auto& line : lines) text += "\n" + line;
    Warning(text);
}

// Makes the widgets in the order they appear on the page. Those passed to remember enter controls_
// and so take part in locking, showing and collecting; the others, such as the Load Config From
// line, have to be handled by name wherever they matter.
void TFM_ParameterPage::BuildControls() {
    auto* inner = new QWidget;
    pageLayout_ = new QVBoxLayout(inner);
    auto* top = new QWidget;
    form_ = new QFormLayout(top);
    pageLayout_->addWidget(top);
    auto* form = form_;
    // Check boxes, radio buttons and buttons carry their caption; the other controls have it beside them.
    auto remember = [this, form](QWidget* w, const std::string& name, const QString& label = {}) {
        w->setObjectName(QString::fromStdString(name));
        controls_[name] = w;
        const std::string_view design = PageCaption(name);
        // A label given by the caller wins over the design's caption. When both are empty, a
        // button keeps the text it was constructed with.
        const QString caption = label.isEmpty() ? QString::fromUtf8(design.data(), static_cast<qsizetype>(design.size())) : label;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!caption.isEmpty()) button->setText(caption);
            form->addRow(w);
        } else {
            form->addRow(caption, w);
        }
    };
    auto combo = [&](QComboBox*& member, const char* name) {
        member = new QComboBox;
        remember(member, name);
    };
    auto edit = [&](QLineEdit*& member, const char* name, int maxLength) {
        member = new QLineEdit;
        member->setMaxLength(maxLength);
        if (IsHexEdit(name)) member->setValidator(new HexValidator(member));
        remember(member, name);
    };
    auto radio = [&](QRadioButton*& member, const char* name, const char* caption, QButtonGroup* group) {
        member = new QRadioButton(caption);
        group->addButton(member);
        remember(member, name);
    };
    auto button = [&](QPushButton*& member, const char* name, const char* caption) {
        member = new QPushButton(caption);
        remember(member, name);
    };

    combo(CMB_ConfigList, "CMB_ConfigList");
    button(BTN_EditConfig, "BTN_EditConfig", "Edit Config");
    button(BTN_ConfigSave, "BTN_ConfigSave", "Save");
    button(BTN_ConfigSaveAs, "BTN_ConfigSaveAs", "Save As");
    // Load Config From stays usable while the page is locked: it is not one of the page's settings.
    CheckBox_LoadConfigFrom = new QCheckBox("Load Config From");
    CheckBox_LoadConfigFrom->setObjectName("CheckBox_LoadConfigFrom");
    Edit_ConfigPath = new QLineEdit;
    Edit_ConfigPath->setObjectName("Edit_ConfigPath");
    Edit_ConfigPath->setReadOnly(true);
    Button_LoadConfigFile = new QPushButton("Load Config");
    Button_LoadConfigFile->setObjectName("Button_LoadConfigFile");
    // The configuration's own buttons on one line, the outside file on the next.
    auto across = [form](std::initializer_list<QWidget*> parts, bool stretchLast) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        for (QWidget* part : parts) {
            if (form->indexOf(part) >= 0) {
                // takeRow removes the row without deleting the widget, but hands its layout items
                // to the caller, who has to delete them. Deleting an item leaves its widget alive
                // for the new line.
                QFormLayout::TakeRowResult taken = form->takeRow(part);
                delete taken.labelItem;
                delete taken.fieldItem;
            }
            part->setParent(line);
            row->addWidget(part, stretchLast && part == *(parts.end() - 1) ? 1 : 0);
        }
        if (!stretchLast) row->addStretch(1);
        form->addRow(line);
    };
    across({BTN_EditConfig, BTN_ConfigSave, BTN_ConfigSaveAs}, false);
    across({CheckBox_LoadConfigFrom, Button_LoadConfigFile, Edit_ConfigPath}, true);
    CheckBox_LoadConfigFrom->setChecked(context_.system->IsLoadConfigFrom != 0);
    Edit_ConfigPath->setText(QString::fromLocal8Bit(context_.system->ConfigFromPath));
    Button_LoadConfigFile->setEnabled(CheckBox_LoadConfigFrom->isChecked());
    combo(CMB_FlashList, "CMB_FlashList");
    button(BTN_AutoSelectFlash, "BTN_AutoSelectFlash", "Auto");
    button(BTN_ManualSelectFlash, "BTN_ManualSelectFlash", "Manual");
    Edit_DataBaseVer = new QLineEdit;
    Edit_DataBaseVer->setReadOnly(true);
    remember(Edit_DataBaseVer, "Edit_DataBaseVer");
    Edit_DataBaseVer->setText(QString::fromStdString(settings::ReadFlashDbSectionName(context_.toolFolder)));
    // The row's kind chooses the widget, except that a "TrackBar_" name makes a slider whatever
    // its kind is; that test therefore stands before the one for lists.
    for (const auto& row : ParameterRows()) {
        QWidget* w = nullptr;
        std::string_view name = row.control;
        if (row.kind == ControlKind::Box) {
            w = new QCheckBox;
        } else if (name.starts_with("TrackBar_")) {
            auto* slider = new QSlider(Qt::Horizontal);
            // A slider clamps what it is given, so these limits also decide which stored values
            // count as unshowable in UpdateParameterPageUI.
            slider->setRange(0, name.ends_with("Percent") ? 100 : 1000);
            w = slider;
        } else if (row.kind == ControlKind::Index) {
            auto* box = new QComboBox;
            for (const auto& item : row.items) box->addItem(QString::fromStdString(item));
            w = box;
        } else {
            auto* line = new QLineEdit;
            // A character field gives up one place to its terminating NUL. Numeric fields get 11
            // characters, just enough for "-2147483648".
            int width = row.field.type == settings::FieldType::Chars ? static_cast<int>(row.field.width) - 1 : 11;
            line->setMaxLength(row.maxLength > 0 ? row.maxLength : width);
            // The hint is tested first: a ranged edit gets its own rule, and the plain hex and
            // digit validators are only for edits without a range.
            if (row.hint[0] != '\0') MakeRangedEdit(line, row.hint, row.maxLength);
            else if (IsHexEdit(name)) line->setValidator(new HexValidator(line));
            else if (row.kind == ControlKind::Count || name == "Edit_ManualCapacitySectors" ||
                     name == "Edit_SmartTemperatureValue")
                line->setValidator(new DecimalDigitsValidator(line));
            w = line;
        }
        remember(w, row.control);
    }
    combo(ComboBox_DiskSize, "ComboBox_DiskSize");
    combo(CMB_SlcNsPercentage, "CMB_SlcNsPercentage");
    // Default entries; FillSlcPercentList replaces them when System.ini has an SLCNSSET section.
    for (const char* item : {"0%", "10%", "20%", "30%", "40%", "50%", "100%"}) CMB_SlcNsPercentage->addItem(item);
    edit(EDT_FormatLabel, "EDT_FormatLabel", 8);
    edit(EDT_RDTLogPath, "EDT_RDTLogPath", 1023);
    button(BTN_RDTLogPath, "BTN_RDTLogPath", "...");
    CB_MagTableFile = new QCheckBox;
    remember(CB_MagTableFile, "CB_MagTableFile");
    edit(EDT_MagTableFile, "EDT_MagTableFile", 255);
    button(BTN_LoadMagTable, "BTN_LoadMagTable", "...");
    edit(Edit_IEEE, "Edit_IEEE", 6);
    edit(Edit_EUI64, "Edit_EUI64", 16);
    edit(EDT_Oui, "EDT_Oui", 6);
    edit(EDT_ExtId, "EDT_ExtId", 10);
    // Starts closed to typing; InitPageOptions decides again once the station's options are known.
    EDT_ExtId->setReadOnly(true);
    PaintByReadOnly(EDT_ExtId);
    edit(EDT_VsExtId, "EDT_VsExtId", 16);
    // The vendor WWN option: shown by the station's options, the identifiers then come from it.
    GB_VendorID = new QGroupBox("Morvek WWN Option");
    GB_VendorID->setObjectName("GB_VendorID");
    auto* vendorRow = new QHBoxLayout(GB_VendorID);
    RB_Morvek = new QRadioButton("Morvek");
    RB_Morvek->setObjectName("RB_Morvek");
    RB_Talup = new QRadioButton("Talup");
    RB_Talup->setObjectName("RB_Talup");
    vendorRow->addWidget(RB_Morvek);
    vendorRow->addWidget(RB_Talup);
    form->addRow(GB_VendorID);
    GB_VendorID->hide();
    // The format and range buttons end up under one parent, where Qt would treat all of them as
    // one exclusive set; the separate groups let one of each be checked.
    auto* formats = new QButtonGroup(this);
    radio(RB_FAT32, "RB_FAT32", "FAT32", formats);
    radio(RB_NTFS, "RB_NTFS", "NTFS", formats);
    radio(RB_exFAT, "RB_exFAT", "exFAT", formats);
    auto* ranges = new QButtonGroup(this);
    radio(RadioButton_CCRangeByPercent, "RadioButton_CCRangeByPercent", "By percent", ranges);
    radio(RadioButton_CCRangeByMB, "RadioButton_CCRangeByMB", "By MB", ranges);
    button(Button_RDTSet, "Button_RDTSet", "RDT Set");
    button(Button_FWAuthentication, "Button_FWAuthentication", "FW Authentication");
    button(Button_SetVDT, "Button_SetVDT", "VDT Set");
    button(Button_SetManualDriving, "Button_SetManualDriving", "Manual Driving");

    auto* scroll = new QScrollArea;
    scroll->setObjectName("PL_ParameterBase");
    // PL_FormBase is the scroll area itself, not the widget inside it that carries the rows.
    PL_FormBase = scroll;
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(scroll);
}

void TFM_ParameterPage::BindHandlers() {
    // Boxes: the design's click handlers also run when code changes the box (unchecking "Do RDT"
    // from "Download ISP" runs the RDT interlock), so they follow toggled, not clicked. The
    // update pass sets the boxes with their signals blocked and then brings the dependants into
    // line itself, through the lock.
    auto onToggle = [this](const char* name, void (TFM_ParameterPage::*handler)()) {
        // The updating_ test is needed besides the blocked signals: a step of the update pass may
        // change a box whose own signals are not blocked at that moment.
        if (auto* box = ControlAs<QCheckBox>(name))
            connect(box, &QCheckBox::toggled, this, [this, handler] { if (!updating_) (this->*handler)(); });
    };
    onToggle("CB_RDT", &TFM_ParameterPage::CB_RDTClick);
    onToggle("CB_ProgramIsp", &TFM_ParameterPage::CB_ProgramIspClick);
    onToggle("CB_ChCeMap", &TFM_ParameterPage::CB_ChCeMapClick);
    onToggle("CheckBox_AutoDateMask", &TFM_ParameterPage::CheckBox_AutoDateMaskClick);
    if (auto* box = ControlAs<QCheckBox>("CB_SlcNsPercentage"))
        connect(box, &QCheckBox::toggled, this, [this](bool on) { CMB_SlcNsPercentage->setEnabled(on && Control("CB_SlcNsPercentage")->isEnabled()); });
    // Lists: their change handlers run on the operator's choice only; the update pass calls them
    // itself where the design does.
    if (auto* method = ControlAs<QComboBox>("ComboBox_CapacityMethod"))
        connect(method, &QComboBox::activated, this, [this] {
            ForgetKept("ComboBox_CapacityMethod");
            ComboBox_CapacityMethodChange();
        });
    // The choice replaces a kept length before the length's rule runs.
    if (auto* length = ControlAs<QComboBox>("ComboBox_SNLength"))
        connect(length, &QComboBox::activated, this, [this] {
            // SnLength and SnLengthKept read keptValues_. The ForgetKept connection made in
            // GuardListsAndSliders comes later, and Qt calls slots in connection order, so without
            // this line the rule would still see the old length.
            ForgetKept("ComboBox_SNLength");
            ComboBox_SNLengthChange();
        });
    // Second handler of this box: the first one opens or closes the mask position edits, this one
    // rewrites the serials at once.
    connect(ControlAs<QCheckBox>("CheckBox_AutoDateMask"), &QCheckBox::toggled, this, [this] { if (!updating_) ApplySerialNumberMask(); });
    // Also runs when ComboBox_SNLengthChange refits the mask, so a new length reaches both serials
    // without a further call.
    connect(ControlAs<QLineEdit>("EDT_SNMask"), &QLineEdit::textChanged, this, [this] { if (!updating_) ApplySerialNumberMask(); });
    connect(ControlAs<QLineEdit>("Edit_HexChar"), &QLineEdit::textChanged, this, [this] { if (!updating_) ApplySerialNumberMask(); });
    // Waits for the end of the editing, because the masking writes back into this same edit and
    // would otherwise change the text under the operator's typing.
    connect(ControlAs<QLineEdit>("EDT_SNEnd"), &QLineEdit::editingFinished, this, [this] { ApplySerialNumberMask(); });
    connect(BTN_EditConfig, &QPushButton::clicked, this, [this] { BTN_EditConfigClick(); });
    connect(BTN_ConfigSave, &QPushButton::clicked, this, [this] { BTN_ConfigSaveClick(); });
    connect(BTN_ConfigSaveAs, &QPushButton::clicked, this, [this] {
        // A callback from the owner replaces the page's own Save As completely.
        if (context_.saveAs) context_.saveAs();
        else SaveANewIniFile();
    });
    connect(BTN_RDTLogPath, &QPushButton::clicked, this, [this] { BTN_RDTLogPathClick(); });
    connect(CB_MagTableFile, &QCheckBox::toggled, this, [this] { CB_MagTableFileClick(); });
    connect(BTN_LoadMagTable, &QPushButton::clicked, this, [this] { BTN_LoadMagTableClick(); });
    connect(CheckBox_LoadConfigFrom, &QCheckBox::clicked, this, [this] { CheckBox_LoadConfigFromClick(); });
    connect(Button_LoadConfigFile, &QPushButton::clicked, this, [this] { Button_LoadConfigFileClick(); });
    connect(Button_FWAuthentication, &QPushButton::clicked, this, [this] {
        dialogs::TFM_FWAuthentication dialog(this);
        dialog.ShowFWAuthSettingFromIniFile(CurrentConfigPath());
        dialog.exec();
    });
    connect(Button_RDTSet, &QPushButton::clicked, this, [this] {
        // The dialog is made anew for each showing, but the threshold dialog it receives belongs
        // to the page, so that one's state outlives it.
        dialogs::TFM_RDTSetting dialog(*context_.system, *context_.record, this, FM_CeChFailCntTh);
        dialog.ShowRDTSettingFromIniFile(CurrentConfigPath());
        dialog.exec();
    });
    connect(Button_SetVDT, &QPushButton::clicked, this, [this] {
        dialogs::TFM_VDTSetting dialog(*context_.record, this);
        dialog.ShowVDTSettingFromIniFile(CurrentConfigPath());
        dialog.exec();
    });
    connect(Button_SetManualDriving, &QPushButton::clicked, this, [this] {
        // FormShow gets the configuration and flash part as they are now, since this dialog lives
        // as long as the page and either may have changed since the last showing.
        FM_ManualDriving->FormShow(CurrentConfigPath(), CMB_FlashList->currentText().toStdString());
        FM_ManualDriving->exec();
    });
    // activated does not fire for changes made by code, so SelectConfigName can move the list
    // without loading the configuration a second time.
    connect(CMB_ConfigList, &QComboBox::activated, this, [this] { LoadConfiguration(CMB_ConfigList->currentText()); });
    connect(CMB_FlashList, &QComboBox::activated, this, [this] { CMB_FlashListChange(); });
    connect(BTN_ManualSelectFlash, &QPushButton::clicked, this, [this] { BTN_ManualSelectFlashClick(); });
    connect(BTN_AutoSelectFlash, &QPushButton::clicked, this, [this] { if (context_.autoSelectFlash) context_.autoSelectFlash(); });
    connect(ControlAs<QCheckBox>("CheckBox_KeepRDTResult"), &QCheckBox::clicked, this, [this] {
        // The order matters: the second call takes the check mark away again while RDT is on, and
        // has to have the last word.
        CheckBox_KeepRDTResultClick();
        CheckBox_KeepRDTResultMouseUp();
    });
    EDT_Oui->installEventFilter(this);
}

// Serves the lists, the sliders and EDT_Oui alike. Returning true ends the event here; whatever is
// not handled goes on to the base class.
bool TFM_ParameterPage::eventFilter(QObject* watched, QEvent* event) {
    const bool list = qobject_cast<QComboBox*>(watched) != nullptr;
    if (event->type() == QEvent::Wheel && (list || qobject_cast<QSlider*>(watched))) {
        // A list or slider that has the focus still reacts to the wheel; one that is merely under
        // the pointer does not.
        if (!static_cast<QWidget*>(watched)->hasFocus()) {
            event->ignore();  // not accepted: it goes on to the page, which scrolls
            return true;
        }
    }
    if (list && event->type() == QEvent::KeyPress) {
        // Lists change only by a mouse choice; Tab still moves the focus on.
        const int key = static_cast<QKeyEvent*>(event)->key();
        // True swallows the key, so arrows and letters cannot change a list, while Tab and Backtab
        // pass on to Qt.
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    if (watched == EDT_Oui && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EDT_OuiKeyPress(13);
            return true;  // the hexadecimal filter swallows the Enter
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Applies the station's options to the built page. Entries are added only to lists that still have
// their original length, so a second call does not add them twice.
void TFM_ParameterPage::InitPageOptions(bool b17Firmware, bool vendorGroupShown, bool morvek) {
    const auto& s = *context_.system;
    // Derived from the Begin SN unless the station enters it by hand.
    EDT_ExtId->setReadOnly(!(s.Eui64ByNvme && s.ManualExtID));
    PaintByReadOnly(EDT_ExtId);
    // The fifth entry takes index 4. The count test also leaves the list alone when the entry is
    // already there.
    if (QComboBox* method = List("ComboBox_CapacityMethod"); s.ShowSLCModeSize && method->count() == 4)
        method->addItem("SLC Mode");
    if (QComboBox* pretest = List("ComboBox_PretestOption"); s.EnProductionMode) {
        // Production mode leaves a single pretest entry, and ParameterItemEnableOrNot keeps the
        // list closed so that it stays selected.
        pretest->clear();
        pretest->addItem("Auto Judge Pretest Ref. Mode");
        pretest->setCurrentIndex(0);
    }
    // The controller line with its own thermal levels, unless a flash-family firmware folder was chosen.
    if (s.Vornick && !s.Ravenx && !s.TypeFolderFound) {
        const std::pair<const char*, std::pair<const char*, int>> levels[] = {
            {"ComboBox_MT1", {"Nand Lvl 3", 125}}, {"ComboBox_MT2", {"Nand Lvl SD", 135}},
            {"ComboBox_MT3", {"ASIC Lvl 3", 125}}, {"ComboBox_ASIC_Level_SD", {"ASIC Lvl SD", 135}}};
        for (const auto& [name, level] : levels) {
            QComboBox* list = List(name);
            // Clearing and refilling moves the current index several times; with the signals
            // blocked, no handler sees the steps in between.
            QSignalBlocker block(list);
            list->clear();
            // Entry n stands for n + 50 degrees: a list up to 125 has 76 entries and shows 125 at
            // index 75.
            for (int degrees = 50; degrees <= level.second; ++degrees) list->addItem(QString("%1 C").arg(degrees));
            list->setCurrentIndex(0);
            SetCaption(name, level.first);
        }
        ShowAsicShutdownLevelOnPage();
    }
    // The switches of that controller line are offered only for it.
    for (const char* name : {"CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_ReadScrub"})
        SetControlVisible(name, s.Vornick != 0);
    SetControlVisible("CheckBox_DownloadWDMPISP", s.Vornick && !s.Ravenx && !s.TypeFolderFound);
    QComboBox* clock = List("ComboBox_FlashClock");
    // The ninth entry gets index 8. On a later call the count is 9, so neither branch runs and the
    // operator's choice stays.
    if (b17Firmware && context_.system->ChannelFW2 && clock->count() == 8) {
        clock->addItem("133 Mhz(DDR-266)");
        clock->setCurrentIndex(0);
    } else if (clock->count() == 8) {
        clock->setCurrentIndex(-1);
    }
    GB_VendorID->setVisible(vendorGroupShown);
    if (vendorGroupShown) (morvek ? RB_Morvek : RB_Talup)->setChecked(true);
    if (vendorGroupShown)
        for (const char* name : {"Edit_IEEE", "Edit_EUI64", "EDT_Oui", "EDT_ExtId", "EDT_VsExtId"}) SetEnabled(name, false);
}

// A failed lookup reports the reason and leaves flashDbEntry_ as it was; only a complete entry
// replaces it.
void TFM_ParameterPage::CMB_FlashListChange() {
    currentFlashName_ = CMB_FlashList->currentText().toStdString();
    settings::FlashDbRecord entry;
    entry.partName = currentFlashName_;
    if (auto found = settings::ReadFlashDbEntry(context_.toolFolder, entry); !found) {
        Error(found.error());
        return;
    }
    flashDbEntry_ = entry;
}

// Version 0 is taken to mean that there is no flash database.
bool TFM_ParameterPage::FlashDatabaseFound() const {
    return settings::GetFlashDatabaseVersion(context_.toolFolder) != 0;
}

namespace {

// Fills the flash list from the A list, else the B list; the number of parts listed.
int FillFlashList(QComboBox* list, const fs::path& toolFolder, std::span<const std::uint8_t, 6> id, bool listAll) {
    list->clear();
    auto names = settings::FillFlashListById(toolFolder, id, settings::FlashList::A, listAll);
    // The B list is a fallback and is never merged: one hit in the A list is enough to leave B
    // unread.
    if (names.empty()) names = settings::FillFlashListById(toolFolder, id, settings::FlashList::B, listAll);
    for (const auto& name : names) list->addItem(QString::fromStdString(name));
    return static_cast<int>(names.size());
}

void Information(const std::string& text) {
    platform::ShowMessage(text, "INFORMATION", platform::MessageButtons::Ok, MessageIcon::Information);
}

}  // namespace

// Only offers the matching parts. The list is opened for the operator, and CMB_FlashListChange
// reads the database entry once one is chosen. False means that nothing matched and the list is
// now empty.
bool TFM_ParameterPage::SelectFlashById(std::span<const std::uint8_t, 6> id) {
    const int listed = FillFlashList(CMB_FlashList, context_.toolFolder, id, false);
    if (listed == 0) {
        Warning("No Flash found! Please Check Flash ID or Flash Database!");
        return false;
    }
    Information(std::to_string(listed) + " flash(es) match, Please select your flash!");
    CMB_FlashList->showPopup();
    return true;
}

void TFM_ParameterPage::BTN_ManualSelectFlashClick() {
    // Without a database the list is emptied and no message is shown, unlike the case of a
    // database that lists nothing.
    if (!FlashDatabaseFound()) {
        CMB_FlashList->clear();
        return;
    }
    const std::array<std::uint8_t, 6> none{};
    const int listed = FillFlashList(CMB_FlashList, context_.toolFolder, none, true);
    if (listed == 0) {
        Warning("No Flash found! Please Check Flash ID or Flash Database!");
        return;
    }
    Information(std::to_string(listed) + " flash(es) match, Please select your flash!");
    CMB_FlashList->showPopup();
}

// While RDT is on, neither result box may be set, so a click is undone and both are closed.
// CB_RDTClick opens them again when RDT goes off, but does not restore their check marks.
void TFM_ParameterPage::CheckBox_KeepRDTResultMouseUp() {
    if (!Checked("CB_RDT")) return;
    for (const char* name : {"CheckBox_KeepRDTResult", "CB_AutoSaveRDTResult"}) {
        ControlAs<QCheckBox>(name)->setChecked(false);
        SetEnabled(name, false);
    }
}

void TFM_ParameterPage::UpdateExtID() {
    // Takes the Begin SN as the edit shows it now, not the one stored in the record.
    EDT_ExtId->setText(QString::fromStdString(ExtIdFromBeginSn(ControlAs<QLineEdit>("EDT_SNStart")->text().toStdString())));
}

void TFM_ParameterPage::EDT_OuiKeyPress(int key) {
    // 13 is the code eventFilter passes for Enter. Where the station enters the identifier by
    // hand, Enter must not overwrite it.
    if (key == 13 && !context_.system->ManualExtID) UpdateExtID();
}

// Null for a name that was never entered in controls_. Callers that use the result without a test
// rely on the control having been built.
QWidget* TFM_ParameterPage::Control(const std::string& name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

bool TFM_ParameterPage::SetControlVisible(const std::string& name, bool visible) {
    QWidget* w = Control(name);
    // Containers such as a panel or a group box may be missing from controls_; they are found by
    // their object name instead.
    if (!w) w = findChild<QWidget*>(QString::fromStdString(name));
    if (!w) return false;
    w->setVisible(visible);
    // The caption sits in the form of the page or of the group that holds the control.
    QFormLayout* rows = w->parentWidget() ? qobject_cast<QFormLayout*>(w->parentWidget()->layout()) : nullptr;
    // A control may stand in a form of its own group. When its parent's layout does not hold it,
    // the page's form is tried, and a control found in neither simply has no caption to hide.
    if (rows == nullptr || rows->indexOf(w) < 0) rows = form_;
    // Hiding a field does not hide the label in its row, so the two are switched together.
    if (QWidget* label = rows ? rows->labelForField(w) : nullptr) label->setVisible(visible);
    return true;
}

// Looks for the label in the form that holds the control directly, then one level further out.
// Null means that there is no caption, and both SetCaption and Caption accept that.
QLabel* TFM_ParameterPage::CaptionLabel(const std::string& name) const {
    QWidget* w = Control(name);
    if (!w || !w->parentWidget()) return nullptr;
    auto* rows = qobject_cast<QFormLayout*>(w->parentWidget()->layout());
    if (rows && rows->indexOf(w) >= 0) return qobject_cast<QLabel*>(rows->labelForField(w));
    // A field with a label beside it stands in a line that takes the field's place in the row.
    QWidget* line = w->parentWidget();
    if (!line->parentWidget()) return nullptr;
    rows = qobject_cast<QFormLayout*>(line->parentWidget()->layout());
    return rows && rows->indexOf(line) >= 0 ? qobject_cast<QLabel*>(rows->labelForField(line)) : nullptr;
}

void TFM_ParameterPage::SetCaption(const std::string& name, const QString& caption) {
    if (QLabel* label = CaptionLabel(name)) label->setText(caption);
}

QString TFM_ParameterPage::Caption(const std::string& name) const {
    QLabel* label = CaptionLabel(name);
    return label ? label->text() : QString();
}

// False tells the caller that the name has no handler here.
bool TFM_ParameterPage::RunHandler(std::string_view name) {
    if (name == "CheckBox_TestWritePerformanceClick") CheckBox_TestWritePerformanceClick();
    else return false;
    return true;
}

// A control that does not exist counts as unchecked, so callers need no test of their own.
bool TFM_ParameterPage::Checked(const char* name) const {
    auto* box = ControlAs<QAbstractButton>(name);
    return box && box->isChecked();
}

void TFM_ParameterPage::SetEnabled(const char* name, bool on) {
    if (auto* w = Control(name)) w->setEnabled(on);
}

fs::path TFM_ParameterPage::CurrentConfigPath() const {
    auto path = settings::ConfigIniPath(context_.toolFolder, CMB_ConfigList->currentText().toStdString());
    // An empty path stands for a name that gives no configuration path; BTN_ConfigSaveClick tests
    // for it before writing.
    return path ? *path : fs::path{};
}

void TFM_ParameterPage::FillSlcPercentList() {
    fs::path system = context_.toolFolder / "System.ini";
    std::error_code ec;
    // Each early return leaves the default entries from BuildControls in place.
    if (!fs::exists(system, ec)) return;
    platform::IniFile ini(system);
    if (ini.loadFailed() || !ini.SectionExists("SLCNSSET")) return;
    std::vector<std::string> values;
    // Keys ITEM0 to ITEM19 are read, and a missing one is passed on as "NN" so that the list
    // builder can tell it from a real entry.
    for (int n = 0; n < 20; ++n) values.push_back(ini.ReadString("SLCNSSET", "ITEM" + std::to_string(n), "NN"));
    auto list = BuildSlcPercentList(values);
    CMB_SlcNsPercentage->clear();
    for (const auto& item : list.items) CMB_SlcNsPercentage->addItem(QString::fromStdString(item));
    // Reported after the list is filled, so the entries that were accepted stay usable.
    if (list.badEntry) Error("SLC Namespace Percentage Setting in System.ini Fail");
}

// Rebuilds the sizes for the selected capacity method and tries to select the record's size again.
// Only method 1 takes its sizes from System.ini; for the others the table stays empty and
// DiskSizeItemsForMethod supplies the entries.
void TFM_ParameterPage::FillDiskSizeList() {
    int method = ControlAs<QComboBox>("ComboBox_CapacityMethod")->currentIndex();
    DiskSizeList idema;
    if (method == 1) {
        fs::path system = context_.toolFolder / "System.ini";
        std::error_code ec;
        bool found = false;
        std::vector<std::string> values;
        std::string seal;
        if (fs::exists(system, ec)) {
            platform::IniFile ini(system);
            found = !ini.loadFailed() && ini.SectionExists("DISKSIZE");
            if (found) {
                for (int n = 0; n < 64; ++n) values.push_back(ini.ReadString("DISKSIZE", "DISKCAP" + std::to_string(n), ""));
                seal = ini.ReadString("DISKSIZE", "DISKCAPCHK", "");
            }
        }
        idema = BuildDiskSizeList(found, values, seal);
        // The list builder only decides that a seal should be stored; the writing happens here,
        // through a new IniFile because the reading one has gone out of scope.
        if (idema.sealToWrite) {
            platform::IniFile ini(system);
            if (auto done = ini.WriteString("DISKSIZE", "DISKCAPCHK", *idema.sealToWrite); !done) Error(done.error());
        }
        if (idema.sealBroken) Error("DiskSize define in system.ini was invalid");
    }
    ComboBox_DiskSize->clear();
    for (const auto& item : DiskSizeItemsForMethod(method, idema)) ComboBox_DiskSize->addItem(QString::fromStdString(item));
    int found = ComboBox_DiskSize->findText(QString::fromStdString(context_.record->DiskSize), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // For method 1 the text alone decides. For the others the stored index must also lie inside
    // the list: an index of 5 with four entries selects the first entry even if the text would
    // match.
    bool lookUp = method == 1 || context_.record->DiskSizeIndex < ComboBox_DiskSize->count();
    ComboBox_DiskSize->setCurrentIndex(lookUp && found >= 0 ? found : 0);
}

// Methods 2 and 3 take a typed capacity, in sectors and in GB; all others choose from the list.
// Exactly one of the two controls is open afterwards.
void TFM_ParameterPage::SetCapacityCondition() {
    int method = ControlAs<QComboBox>("ComboBox_CapacityMethod")->currentIndex();
    bool manual = method == 2 || method == 3;
    ComboBox_DiskSize->setEnabled(!manual);
    SetEnabled("Edit_ManualCapacitySectors", manual);
    if (method == 2) Label_Sectors->setText("sectors");
    else if (method == 3) Label_Sectors->setText("GB");
    Label_SetCapacityManual->setEnabled(manual);
    Label_Sectors->setEnabled(manual);
}

void TFM_ParameterPage::ComboBox_CapacityMethodChange() {
    // The list is filled first, and only then is it decided whether it may be used.
    FillDiskSizeList();
    SetCapacityCondition();
}

bool TFM_ParameterPage::SnLengthKept() const { return keptValues_.contains("ComboBox_SNLength"); }

int TFM_ParameterPage::SnLength() const {
    // List index and length differ by 4: index 16 means 20 characters. A kept value is such an
    // index too, so it gets the same offset.
    if (auto kept = keptValues_.find("ComboBox_SNLength"); kept != keptValues_.end()) return kept->second + 4;
    return ControlAs<QComboBox>("ComboBox_SNLength")->currentIndex() + 4;
}

// The labels show the real length even when it is a kept one; only the limit of the edits is
// widened then.
void TFM_ParameterPage::ResetSNRelatedEdit(int length) {
    for (QLabel* label : {Label_BeginSNLen, Label_EndSNLen, Label_SNMaskLen}) label->setText(QString::number(length));
    // A stored length the list cannot show must not cut the stored serials: the edits then
    // admit what the record holds.
    const int admitted = SnLengthKept() ? static_cast<int>(sizeof context_.record->SERIALBEGIN) - 1 : length;
    for (const char* name : {"EDT_SNStart", "EDT_SNEnd", "EDT_SNMask"}) ControlAs<QLineEdit>(name)->setMaxLength(admitted);
}

void TFM_ParameterPage::ComboBox_SNLengthChange() {
    const int length = SnLength();
    auto* rule = ControlAs<QComboBox>("CMB_UpdateSN");
    int kept = rule->currentIndex();
    ResetSNRelatedEdit(length);
    // The first entry of this list repeats the current length, for example "20 Bytes", and has to
    // be renamed with each change.
    rule->setItemText(0, QString::number(length) + " Bytes");
    rule->setCurrentIndex(kept);
    // The mask is fitted to a length the page offers, never to one it keeps unshown.
    if (SnLengthKept()) return;
    auto* mask = ControlAs<QLineEdit>("EDT_SNMask");
    QString fitted = QString::fromStdString(FitMaskToLength(mask->text().toStdString(), length));
    // Setting an unchanged text is avoided. A changed one sends textChanged, which masks both
    // serials again unless the page is being updated.
    if (fitted != mask->text()) mask->setText(fitted);
}

void TFM_ParameterPage::CB_RDTClick() {
    bool rdt = Checked("CB_RDT");
    if (rdt) {
        // RDT needs the ISP download. This cannot go round in circles: CB_ProgramIspClick acts
        // only when its box is unchecked, and setChecked sends nothing if the state stays the
        // same.
        if (auto* isp = ControlAs<QCheckBox>("CB_ProgramIsp")) isp->setChecked(true);
        for (const char* name : {"CheckBox_EnableE2E", "CheckBox_DoCopyCompare", "CheckBox_KeepRDTResult",
                                 "CB_AutoSaveRDTResult", "CB_ChkRDTMode", "CheckBox_QC"}) {
            // The boxes are cleared before they are closed, because a closed box is still
            // collected with its check mark.
            ControlAs<QCheckBox>(name)->setChecked(false);
            SetEnabled(name, false);
        }
    } else {
        for (const char* name : {"CheckBox_EnableE2E", "CheckBox_DoCopyCompare", "CheckBox_KeepRDTResult",
                                 "CB_AutoSaveRDTResult", "CB_ChkRDTMode", "CheckBox_QC"})
            SetEnabled(name, Control("CB_RDT")->isEnabled());
    }
    // Where the RDT firmware takes its CID from the ISP light switch, the light-switch editor
    // replaces the CID group.
    const auto& s = *context_.system;
    auto lightSwitchEditor = [&](bool editor) {
        if (!s.EditLightSwitch) return;
        if (lsEditorButton_) lsEditorButton_->setVisible(editor);
        SetControlVisible("GroupBox_CID", !editor);
        SetControlVisible("CheckBox_ModifyISPCID", !editor);
    };
    // Only RDT with its own light switch always shows the power and clock panel. In the other
    // cases the panel is hidden unless the station's option asks for it.
    if (rdt && !s.RDTUseISPLightSwitch) {
        lightSwitchEditor(false);
        SetControlVisible("PL_PowerClock", true);
    } else {
        lightSwitchEditor(true);
        if (!s.ShowPowerClock) SetControlVisible("PL_PowerClock", false);
    }
    if (s.EnCheckProgTime) {
        // With this option the write-speed check simply follows RDT. Its handler is called
        // directly as well, since setChecked sends no signal when the box already has that state.
        ControlAs<QCheckBox>("CheckBox_TestWritePerformance")->setChecked(rdt);
        CheckBox_TestWritePerformanceClick();
        for (const char* name : {"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire", "Label_MBPerSecond"})
            SetControlVisible(name, rdt);
    }
    Button_RDTSet->setEnabled(rdt && Control("CB_RDT")->isEnabled());
}

void TFM_ParameterPage::CB_ProgramIspClick() {
    // Together with CB_RDTClick this keeps one rule from both sides: RDT is never left checked
    // while the ISP download is off.
    if (!Checked("CB_ProgramIsp")) ControlAs<QCheckBox>("CB_RDT")->setChecked(false);
}

void TFM_ParameterPage::CB_ChCeMapClick() {
    // The lock calls this as well, so the owner must be both checked and enabled; otherwise
    // closing the page would leave the channel boxes open.
    bool on = Checked("CB_ChCeMap") && Control("CB_ChCeMap")->isEnabled();
    for (const char* name : {"CB_CH0", "CB_CH1", "CB_CH2", "CB_CH3", "CB_CE0", "CB_CE1", "CB_CE2", "CB_CE3"})
        SetEnabled(name, on);
}

void TFM_ParameterPage::CheckBox_AutoDateMaskClick() {
    bool on = Checked("CheckBox_AutoDateMask") && Control("CheckBox_AutoDateMask")->isEnabled();
    for (const char* name : {"Edit_MaskStartPos", "Edit_MaskEndPos", "Edit_HexChar"}) SetEnabled(name, on);
}

// Rewrites the begin and end serials through the mask. It reads mask, letters and box from the
// widgets but the window from the record, and changes only the two edits, not the record.
void TFM_ParameterPage::ApplySerialNumberMask() {
    // Without a length the page offers, the serials keep their stored text.
    if (SnLengthKept()) return;
    const auto& r = *context_.record;
    // in.mask and in.hexLetters are views into mask and hex, so both strings have to live until
    // the last UpdateMaskSerialNumber call.
    std::string mask = ControlAs<QLineEdit>("EDT_SNMask")->text().toStdString();
    // The time is read once for both serials, so they cannot fall on different sides of a minute
    // or a day.
    std::time_t now = std::time(nullptr);
    SerialMaskInput in;
    in.mask = mask;
    in.snLength = SnLength();
    // Start and end reach the record only at the collect pass; the letters and the box at once.
    in.start = ParseSignedDec(r.MaskStartPos, 2);
    in.end = ParseSignedDec(r.MaskEndPos, 2);
    in.autoDate = Checked("CheckBox_AutoDateMask");
    std::string hex = ControlAs<QLineEdit>("Edit_HexChar")->text().toStdString();
    in.hexLetters = hex;
    in.sn16 = context_.system->SN16 != 0;
    localtime_r(&now, &in.now);
    // An empty "#" position becomes the lowest digit in the begin serial and the highest in the
    // end serial: with length 4, mask "AB##" and no digits typed, they become "AB00" and "AB99",
    // the full range.
    for (auto [name, fill] : {std::pair{"EDT_SNStart", '0'}, std::pair{"EDT_SNEnd", in.sn16 ? 'F' : '9'}}) {
        auto* edit = ControlAs<QLineEdit>(name);
        in.fill = fill;
        QString masked = QString::fromStdString(UpdateMaskSerialNumber(edit->text().toStdString(), in));
        if (masked != edit->text()) edit->setText(masked);
    }
}

// Shows the record on the page. The serials come first without a limit, then the plain controls
// with their signals blocked, then the lists that depend on others; ParameterItemEnableOrNot,
// which the caller runs next, brings the dependants into line.
void TFM_ParameterPage::UpdateParameterPageUI() {
    updating_ = true;
    const auto& r = *context_.record;
    PageValues page = UpdateParameterPage(r, *context_.system);
    // Kept values belong to one record. Left over from the last configuration, they would be
    // written into this one by the collect pass.
    keptValues_.clear();
    keptDiskSize_.reset();
    // A stored value the control cannot show is kept, never rewritten by the collect pass; the
    // stored sequential-read threshold has its own rule (the reader makes it 0).
    auto keepUnshown = [this](const std::string& name, int value) {
        const ParameterRow* row = FindParameterRow(name);
        // A control without a table row has no field the kept value could be written back to.
        if (row == nullptr || name == "CMB_SeqReadTH") return;
        if (row->option && !row->option(*context_.system)) return;  // the collect pass does not read it
        keptValues_[name] = value;
    };
    // The serials arrive before their length: the last configuration's length must not cut them.
    for (const char* name : {"EDT_SNStart", "EDT_SNEnd", "EDT_SNMask"})
        ControlAs<QLineEdit>(name)->setMaxLength(static_cast<int>(sizeof r.SERIALBEGIN) - 1);
    for (auto& [name, value] : page) {
        QWidget* w = Control(name);
        if (!w) continue;
        // Only this widget is blocked, and only for this round of the loop.
        QSignalBlocker block(w);
        if (auto* box = qobject_cast<QAbstractButton*>(w)) box->setChecked(value.checked);
        else if (auto* slider = qobject_cast<QSlider*>(w)) {
            // The test must come before setValue, which clamps silently: with a range of 0..100 a
            // stored 120 would show as 100 and be collected as 100.
            if (value.index < slider->minimum() || value.index > slider->maximum()) keepUnshown(name, value.index);
            slider->setValue(value.index);
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // -1 is a regular "nothing selected". With four entries a stored 4 is kept while the
            // list shows no selection.
            if (list != CMB_SlcNsPercentage && (value.index < -1 || value.index >= list->count())) keepUnshown(name, value.index);
            if (list == CMB_SlcNsPercentage) {
                // The percentage is matched by its text, because its entries can come from
                // System.ini and their positions may differ between stations.
                int found = list->findText(QString::fromStdString(value.text), Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (found >= 0) list->setCurrentIndex(found);
                // Whether the list is offered decides, not which page happens to be in front.
                else if (context_.system->ShowSlcNsPercentage) Error("Can't find the setting in 'SLC NS Percentage' list!");
                else list->setCurrentIndex(list->count() - 1);
            } else {
                list->setCurrentIndex(value.index < list->count() ? value.index : -1);
            }
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) line->setText(QString::fromStdString(value.text));
    }
    {
        QSignalBlocker block(CMB_FlashList);
        // The list is cut down to the record's own part. More parts appear only through the
        // automatic or manual selection.
        CMB_FlashList->clear();
        CMB_FlashList->addItem(QString::fromLatin1(r.FlashPartNum));
        CMB_FlashList->setCurrentIndex(0);
    }
    // Runs after the loop because it needs the shown length and any kept one. updating_ is still
    // set, so refitting the mask does not rewrite the stored serials.
    ComboBox_SNLengthChange();
    // Needs the capacity method the loop has just selected.
    FillDiskSizeList();
    {
        // The size goes with its method: a kept method keeps its size, and a size its method's
        // list lacks is kept rather than replaced by the list's first one. Such a size has no
        // place in the list, so the run finds no index for it.
        const bool missing = !r.DiskSize.empty() &&
                             ComboBox_DiskSize->findText(QString::fromStdString(r.DiskSize), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0;
        if (keptValues_.contains("ComboBox_CapacityMethod")) {
            // With a kept method the stored index goes along with the text, since both still mean
            // something to that method.
            keptDiskSize_ = KeptDiskSize{r.DiskSize, r.DiskSizeIndex};
            ComboBox_DiskSize->setCurrentIndex(-1);
        } else if (missing) {
            keptDiskSize_ = KeptDiskSize{r.DiskSize, -1};
            ComboBox_DiskSize->setCurrentIndex(-1);
        }
    }
    UpdatePanels();
    {
        QSignalBlocker block(CheckBox_LoadConfigFrom);
        CheckBox_LoadConfigFrom->setChecked(context_.system->IsLoadConfigFrom != 0);
        Edit_ConfigPath->setText(QString::fromLocal8Bit(context_.system->ConfigFromPath));
        Button_LoadConfigFile->setEnabled(CheckBox_LoadConfigFrom->isChecked());
    }
    // Cleared before the warning is worked out, so from here on handlers react to changes again.
    updating_ = false;
    UpdateSecurityKeyWarning();
}

// Brings the page into the record. The table-driven pass stores what the widgets show, then the
// kept values overwrite the fields whose widgets could not show them; the other way round they
// would be lost.
void TFM_ParameterPage::CollectParameterPage() {
    auto& r = *context_.record;
    // Masked first, so that the snapshot below already holds the rewritten serials.
    if (r.EnableAutoDateMask) ApplySerialNumberMask();
    settings::SetText(settings::Field<&settings::TestProcedureStruct::FlashPartNum>(), r,
                      CMB_FlashList->currentText().toStdString());
    PageValues page;
    for (const auto& [name, w] : controls_) {
        ControlValue v;
        if (auto* box = qobject_cast<QAbstractButton*>(w)) v.checked = box->isChecked();
        else if (auto* slider = qobject_cast<QSlider*>(w)) v.index = slider->value();
        else if (auto* list = qobject_cast<QComboBox*>(w)) {
            // A list delivers both index and text, because some fields are stored by position and
            // others by wording.
            v.index = list->currentIndex();
            v.text = list->currentText().toStdString();
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) v.text = line->text().toStdString();
        page[name] = std::move(v);
    }
    bool thermalPanel = context_.system->ShowThermalThrottle != 0;
    // The qualified name is needed: the member function of the same name would otherwise hide the
    // one in the namespace.
    parameter::CollectParameterPage(page, *context_.system, thermalPanel, r);
    for (const auto& [name, value] : keptValues_)
        if (const ParameterRow* row = FindParameterRow(name)) settings::SetInt(row->field, r, value);
    // Derived again, because a kept serial length may just have replaced SNINDEX. With SNINDEX 16
    // the length is 20.
    r.SNLength = r.SNINDEX + 4;
    if (keptDiskSize_) r.DiskSizeIndex = keptDiskSize_->index;
    // The size the writer stores is the one Save checks.
    r.DiskSize = DiskSizeTextToStore();
}

// Opens or closes the whole page. First every control gets the same state, then the exceptions are
// applied and the owners' rules set their dependants; a line moved ahead of the loop would be
// overridden by it.
void TFM_ParameterPage::ParameterItemEnableOrNot(bool e) {
    for (auto& [name, w] : controls_) w->setEnabled(e);
    // The configuration list stays usable on a locked page, but not while an outside file is the
    // source.
    CMB_ConfigList->setEnabled(!CheckBox_LoadConfigFrom->isChecked());
    // The one way to open a locked page, so it must never be closed with the rest.
    BTN_EditConfig->setEnabled(true);
    EDT_ExtId->setEnabled(e);
    // The vendor WWN option gives the identifiers: their edits stay closed while it is shown.
    if (VendorGroupShown())
        for (const char* name : {"Edit_IEEE", "Edit_EUI64", "EDT_Oui", "EDT_ExtId", "EDT_VsExtId"}) SetEnabled(name, false);
    // Both size controls are closed here; when the page opens, SetCapacityCondition further down
    // opens the one that fits the method.
    ComboBox_DiskSize->setEnabled(false);
    SetEnabled("Edit_ManualCapacitySectors", false);
    Label_SetCapacityManual->setEnabled(false);
    Label_Sectors->setEnabled(false);
    const auto& s = *context_.system;
    if (s.EnProductionMode) SetEnabled("ComboBox_PretestOption", false);
    if (!s.EnModifyNPSS) SetEnabled("ComboBox_NPSS", false);
    CMB_SlcNsPercentage->setEnabled(e && Checked("CB_SlcNsPercentage"));
    // Index 0 or no selection means that no security mode is chosen, and a closed list does not
    // count either.
    BTN_SetPSID->setEnabled(e && List("ComboBox_OEMSecurity")->currentIndex() > 0 && List("ComboBox_OEMSecurity")->isEnabled());
    // Only an enabled but unchecked format box gives false. On a locked page e already closes the
    // format controls, whatever this says.
    const bool format = !(Control("CB_Format")->isEnabled() && !Checked("CB_Format"));
    for (QAbstractButton* radio : {static_cast<QAbstractButton*>(RB_FAT32), static_cast<QAbstractButton*>(RB_NTFS),
                                   static_cast<QAbstractButton*>(RB_exFAT)})
        radio->setEnabled(e && format);
    EDT_FormatLabel->setEnabled(e && format);
    CB_MagTableFileClick();
    // Without the log option the path and its button are hidden rather than just greyed.
    for (QWidget* w : {static_cast<QWidget*>(EDT_RDTLogPath), static_cast<QWidget*>(BTN_RDTLogPath)}) {
        if (s.SaveOqunLog) w->setEnabled(e);
        else SetControlVisible(w->objectName().toStdString(), false);
    }
    CheckBox_AutoDateMaskClick();
    // The dependants follow their owners, in the order the owners' rules build on each other.
    if (e) SetCapacityCondition();
    CB_InternalIntvClick();
    CB_ExternalIntvClick();
    CB_ChCeMapClick();
    CB_ManualDrivingClick();
    // Left out on closing, because this handler also changes check marks and the visibility of
    // panels, not just the enabled state. The RDT button is therefore set on its own in the next
    // line.
    if (e) CB_RDTClick();
    Button_RDTSet->setEnabled(e && Checked("CB_RDT"));
    CheckBox_TestWritePerformanceClick();
    CheckBox_DoCopyCompareClick();
    if (e) CheckBox_EnableE2EClick();
    CheckBox_ModifyVDTClick();
    ComboBox_SmartTemperatureChange();
    CB_EnFWAuthenticationClick();
    CB_EnThermalThrottleClick();
    CheckBox_Update_OUISNClick();
    if (s.ShowModifyISPCID) CheckBox_ModifyISPCIDClick();
    // Derived from the OUI, never typed.
    SetEnabled("Edit_EUI64SN", false);
    SetEnabled("Edit_NGUIDSN", false);
}

bool TFM_ParameterPage::CheckPasswordCorrect() {
    std::optional<std::string> entry;
    // A callback from the owner takes the place of the password dialog.
    if (context_.askPassword) {
        entry = context_.askPassword();
    } else {
        TFM_Password prompt(this);
        entry = prompt.Ask();
    }
    // A cancelled prompt has no entry; it is judged by a default result instead of being evaluated
    // as an empty password.
    PasswordResult result = entry ? EvaluatePassword(*entry, *context_.system) : PasswordResult{};
    if (!result.accepted) {
        platform::ShowMessage("Password is not correct", "Fail");
        return false;
    }
    // The accepted levels stay in force until FinishSave clears them, so they cover one round of
    // editing and saving.
    levels_.Accept(result);
    return true;
}

void TFM_ParameterPage::BTN_EditConfigClick() {
    if (CheckPasswordCorrect()) ParameterItemEnableOrNot(true);
}

// Makes another configuration the current one. On failure it goes back to the one loaded before
// and returns false, even when that one could be read again.
bool TFM_ParameterPage::LoadConfiguration(const QString& name) {
    auto path = settings::ConfigIniPath(context_.toolFolder, name.toStdString());
    std::error_code ec;
    // Tested before anything is changed, so a missing file leaves list, record and page as they
    // are.
    if (!path || !fs::is_regular_file(*path, ec)) {
        Error("config file not found");
        return false;
    }
    // The list already shows the operator's choice: the one loaded before is remembered apart.
    const QString previousName = loadedConfigName_;
    const settings::TestProcedureStruct previous = *context_.record;
    // ReadCurrentConfiguration takes its path from the list, so the name has to be selected first.
    // The bundle is unpacked next, so that the read sees what it delivered.
    SelectConfigName(name);
    UnpackConfigurationBundle(*path);
    // A change of configuration starts from a clear record; the re-read after Save does not, so
    // the fields without a key (the disk-size index of the SLC-mode sizes) keep what was collected.
    *context_.record = {};
    if (ReadCurrentConfiguration()) return true;
    // A refused file is never left selected, where Start would run it and Save would write the
    // page over it: the configuration loaded before is the current one again, read afresh.
    *context_.record = previous;
    // Nothing to go back to: either no configuration was loaded yet, or the refused one is the
    // same. The record is already restored.
    if (previousName.isEmpty() || previousName == name) return false;
    SelectConfigName(previousName);
    *context_.record = {};
    // If even the earlier file can no longer be read, its copy in memory is put back rather than
    // leaving an empty record.
    if (!ReadCurrentConfiguration()) *context_.record = previous;
    return false;
}

// Selects the name in the list without loading it, and stores it as the tool's current
// configuration. A name new to the list is added first, since setCurrentText on a list that cannot
// be edited selects only existing entries.
void TFM_ParameterPage::SelectConfigName(const QString& name) {
    {
        QSignalBlocker block(CMB_ConfigList);
        if (CMB_ConfigList->findText(name) < 0) CMB_ConfigList->addItem(name);
        CMB_ConfigList->setCurrentText(name);
    }
    if (auto named = settings::WriteCurrentConfigName(context_.toolFolder, name.toStdString()); !named) Error(named.error());
}

void TFM_ParameterPage::UnpackConfigurationBundle(const fs::path& path) {
    auto unpacked = settings::LoadConfigBundle(context_.toolFolder, path, *context_.system, currentFirmwareFolder_);
    // A bundle that cannot be read whole has changed nothing.
    if (!unpacked) {
        Error(unpacked.error());
        return;
    }
    // What could not be unpacked ("LightSwitch file not found!!": the configuration INI alone was).
    if (unpacked->outcome == settings::UnpackOutcome::Unpacked)
        for (const std::string& message : unpacked->messages) Error(message);
}

// Reads the selected file into the record without clearing it; LoadConfiguration does that itself
// beforehand. The page is shown only after a successful read, but is locked either way.
bool TFM_ParameterPage::ReadCurrentConfiguration() {
    fs::path path = CurrentConfigPath();
    settings::ConfigIniContext read{context_.toolFolder, 2};
    auto result = settings::ReadConfigIni(path, read, *context_.system, *context_.record);
    if (!result) {
        Error(result.error());
    } else {
        for (const auto& message : result->messages) Error(message);
        ShowConfiguration(*result);
    }
    ParameterItemEnableOrNot(false);
    return bool(result);
}

void TFM_ParameterPage::ShowConfiguration(const settings::ConfigReadResult& read) {
    // Set only after a successful read: this is the name LoadConfiguration returns to when a later
    // file is refused.
    loadedConfigName_ = CMB_ConfigList->currentText();
    currentFirmwareFolder_ = read.CurrentFirmwareFolder;
    EDT_FormatLabel->setText(QString::fromStdString(read.page.FormatLabel));
    EDT_RDTLogPath->setText(QString::fromStdString(read.page.RDTLogPath));
    UpdateParameterPageUI();
    // Must follow the update pass, which works out what had to be kept.
    ReportKeptSettings();
}

// A refusal at any step returns false with the file unwritten and the page still open. The record
// already holds the collected values by then, so a further attempt starts from them.
bool TFM_ParameterPage::BTN_ConfigSaveClick() {
    auto& r = *context_.record;
    auto& s = *context_.system;
    CollectParameterPage();
    std::optional<std::vector<std::uint8_t>> image;
    fs::path imagePath = settings::FindLightSwitchBinForFlash(context_.toolFolder, r.FlashPartNum);
    if (imagePath.empty()) {
        // No image of the part: the flash-clock rule cannot be checked and is skipped.
        platform::ShowMessage("", "File Path Error", platform::MessageButtons::Ok, MessageIcon::Error);
    } else {
        int size = GetFileLength(imagePath.string());
        // Empty files and those above 1 MiB are not read. Like a short read, this leaves no image,
        // and the flash-clock rule is skipped.
        if (size > 0 && size <= (1 << 20)) {
            image.emplace(static_cast<std::size_t>(size));
            if (ReadWholeFile(imagePath.string(), image->data(), size) != size) image.reset();
        }
    }
    std::optional<std::span<const std::uint8_t>> view;
    // The view borrows the vector's memory, so image must outlive the validation.
    if (image) view = std::span<const std::uint8_t>(*image);
    if (auto refusal = ValidateParameters(r, s, view)) {
        if (refusal->box == RefusalBox::Warning) Warning(refusal->text);
        else Error(refusal->text);
        return false;
    }
    fs::path path = CurrentConfigPath();
    if (path.empty()) {
        Error("config file not found");
        return false;
    }
    // Texts that go to the writer separately from the record. The disk size comes from
    // DiskSizeTextToStore so that a kept size is not replaced by an empty list text.
    settings::ConfigPageTexts texts{DiskSizeTextToStore(), EDT_FormatLabel->text().toStdString(),
                                    EDT_RDTLogPath->text().toStdString()};
    if (auto saved = settings::SaveConfigIni(path, s, r, texts); !saved) {
        Error(saved.error());
        return false;
    }
    // Read back so that the page shows what the file now holds. This also locks the page, while
    // the password levels last until FinishSave has used them.
    ReadCurrentConfiguration();
    FinishSave(path);
    return true;
}

// What follows a written configuration: the bundle, the optional version summary and the new lock.
// A failure here is reported but does not take back the saved INI, and the later steps still run.
void TFM_ParameterPage::FinishSave(const fs::path& configIni) {
    auto& r = *context_.record;
    auto& s = *context_.system;
    auto paths = settings::ResolveBundlePaths(context_.toolFolder, r.FlashPartNum, currentFirmwareFolder_,
                                              s.RDTUseISPLightSwitch != 0, configIni);
    // One chain, so at most one message: unresolved paths, then a missing firmware folder, then
    // the bundle itself. The bundle is written only if the first two conditions hold.
    if (!paths) Error(paths.error());
    else if (currentFirmwareFolder_.empty())
        platform::ShowMessage("", "File Path Error", platform::MessageButtons::Ok, MessageIcon::Error);
    else if (auto bundle = settings::SaveLSToConfigINI(configIni, *paths, currentFirmwareFolder_,
                                                        levels_.BundleEatDefaultBin, levels_.VersionSummaryOnSave);
             !bundle)
        Error(bundle.error());
    // The summary's clean-up removes every bundle: only a Save that was accepted may do that.
    if (levels_.VersionSummaryOnSave) {
        // Filled once for both calls, so that the summary and the clean-up work on the same folder
        // and options.
        VersionSummaryInput in;
        in.toolFolder = context_.toolFolder;
        in.caption = context_.caption ? context_.caption() : std::string();
        in.flashType = settings::GetFlashType(r.FlashPartNum);
        in.dllVersion = context_.dllVersion;
        in.removeStagedLightSwitch = context_.removeStagedLightSwitch;
        in.rdtUseIspLightSwitch = s.RDTUseISPLightSwitch != 0;
        if (!WriteVersionSummary(in)) Error("Write " + (context_.toolFolder / "name.txt").string() + " fail");
        VersionSummaryCleanup(in);
    }
    ParameterItemEnableOrNot(false);
    // The levels have been used up; the next edit asks for the password again.
    levels_.Clear();
}

// Stores the folder in System.ini, the edit and the record. The file comes first, so that a failed
// write leaves the other two unchanged. False also covers a cancelled choice.
bool TFM_ParameterPage::BTN_RDTLogPathClick() {
    std::optional<std::string> chosen;
    if (context_.askFolder) {
        chosen = context_.askFolder();
    } else {
        QString folder = QFileDialog::getExistingDirectory(this, "Select RDT Log Path",
                                                           QString::fromStdString(context_.toolFolder.string()));
        if (!folder.isEmpty()) chosen = folder.toStdString();
    }
    if (!chosen || chosen->empty()) return false;
    // The stored form ends with a backslash, as the stations keep folder paths.
    std::string path = *chosen;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    // Compared with >= because the field needs one place for the terminating NUL. The check
    // follows the added backslash, which counts towards the length.
    if (path.size() >= sizeof context_.record->RDTLogPath) {
        Error("The RDT log path is longer than " + std::to_string(sizeof context_.record->RDTLogPath - 1) + " characters");
        return false;
    }
    platform::IniFile ini(context_.toolFolder / "System.ini");
    if (auto done = ini.WriteString("INITIAL", "RDTLogPath", path); !done) {
        Error(done.error());
        return false;
    }
    BTN_RDTLogPath->setToolTip(QString::fromStdString(path));
    EDT_RDTLogPath->setText(QString::fromStdString(path));
    std::snprintf(context_.record->RDTLogPath, sizeof context_.record->RDTLogPath, "%s", path.c_str());
    return true;
}

// Called by the box and by the page lock; the enabled test keeps the name and its button closed on
// a locked page even if the box is checked.
void TFM_ParameterPage::CB_MagTableFileClick() {
    const bool open = CB_MagTableFile->isEnabled() && CB_MagTableFile->isChecked();
    EDT_MagTableFile->setEnabled(open);
    BTN_LoadMagTable->setEnabled(open);
}

bool TFM_ParameterPage::BTN_LoadMagTableClick() {
    std::optional<std::string> chosen;
    if (context_.askMagTableFile) {
        chosen = context_.askMagTableFile();
    } else {
        QFileDialog dialog(this, "RDT Mag Table", QString::fromStdString((context_.toolFolder / "RDT File").string()),
                           "bin (*.bin)");
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix("bin");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front().toStdString();
    }
    if (!chosen || chosen->empty()) return false;
    // The run reads the table from "RDT File" by this name alone; the folder is not kept.
    std::string name = *chosen;
    // Either separator is accepted: "D:/tables/mag.bin" leaves "mag.bin". A path that ends in a
    // separator leaves nothing and is refused below.
    if (const auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    if (name.empty()) return false;
    EDT_MagTableFile->setText(QString::fromStdString(name));
    EDT_MagTableFile->setToolTip(QString::fromStdString(name));
    return true;
}

// The list and the load button exclude each other: an outside file or a listed configuration is
// the source, never both. The choice takes effect on the page even if storing it fails, which is
// then reported.
void TFM_ParameterPage::CheckBox_LoadConfigFromClick() {
    const bool on = CheckBox_LoadConfigFrom->isChecked();
    Button_LoadConfigFile->setEnabled(on);
    CMB_ConfigList->setEnabled(!on);
    if (auto done = settings::SetIsLoadConfigFrom(context_.toolFolder, *context_.system, on); !done) Error(done.error());
}

// Three steps that build on each other: the chosen path is stored, the file it names is copied,
// and the configuration is loaded under its name. Each failure ends the chain, though the path
// edit already shows the new choice.
bool TFM_ParameterPage::Button_LoadConfigFileClick() {
    std::optional<std::string> chosen;
    if (context_.askOpenFile) {
        chosen = context_.askOpenFile();
    } else {
        QString file = QFileDialog::getOpenFileName(this, "Load Config From", QString(), "ini (*.ini);;*.* (*)");
        if (!file.isEmpty()) chosen = file.toStdString();
    }
    if (!chosen || chosen->empty()) return false;
    Edit_ConfigPath->setText(QString::fromStdString(*chosen));
    if (auto set = settings::SetLoadConfigFrom(context_.toolFolder, *context_.system, *chosen,
                                               CheckBox_LoadConfigFrom->isChecked());
        !set) {
        Error(set.error());
        return false;
    }
    if (auto copied = settings::CopyConfigFromPath(context_.toolFolder, *context_.system); !copied) {
        Error("Load Config From Fail");
        Error(copied.error());
        return false;
    }
    // The name comes from the settings after the copy, not from the chosen path. The usual load
    // then applies, including its return to the earlier configuration if the file is refused.
    return LoadConfiguration(QString::fromStdString(context_.system->LoadConfigName));
}

// Writes the page under a new name and makes that the current configuration. The page is collected
// only once the path is accepted, so a cancelled or refused name leaves the record alone.
bool TFM_ParameterPage::SaveANewIniFile() {
    std::optional<std::string> chosen;
    if (context_.askSaveName) {
        chosen = context_.askSaveName();
    } else {
        QString file = QFileDialog::getSaveFileName(this, "Save As", QString::fromStdString((context_.toolFolder / "Config").string()),
                                                    "ini|*.ini");
        if (!file.isEmpty()) chosen = file.toStdString();
    }
    if (!chosen || chosen->empty()) return false;
    auto path = settings::SaveAsConfigPath(context_.toolFolder, *chosen);
    if (!path) {
        Error(path.error());
        return false;
    }
    CollectParameterPage();
    settings::ConfigPageTexts texts{DiskSizeTextToStore(), EDT_FormatLabel->text().toStdString(),
                                    EDT_RDTLogPath->text().toStdString()};
    if (auto saved = settings::SaveConfigIni(*path, *context_.system, *context_.record, texts); !saved) {
        Error(saved.error());
        return false;
    }
    if (auto named = settings::WriteCurrentConfigName(context_.toolFolder, path->string()); !named) Error(named.error());
    // The list shows names without folder and extension: "Config/test1.ini" appears as "test1".
    const QString name = QString::fromStdString(path->stem().string());
    {
        QSignalBlocker block(CMB_ConfigList);
        if (CMB_ConfigList->findText(name) < 0) CMB_ConfigList->addItem(name);
        // Has to come before the read below, which takes its path from the list and would
        // otherwise load the old configuration over the new one.
        CMB_ConfigList->setCurrentText(name);
    }
    ReadCurrentConfiguration();
    // Gets the new path, so the bundle goes with the new file; it also locks the page and ends the
    // password levels as a normal save does.
    FinishSave(*path);
    return true;
}

}  // namespace fabtool::ui::parameter
