/*
 * Builds the ID Table page in code and keeps it in step with its model, which supplies the rows,
 * the dump lines and the last view. A view button passes the chosen port text and a view to the
 * model, and ShowModelContents then draws a list or a hex dump, one of the two visible at a time.
 * Saving goes through the model too, with a file path asked for first. The flash map is a floating
 * panel: opening it disables the main controls, closing it enables them again. Viewing, raw mode
 * and saving each return an optional message, and an empty one shows no box.
 */
#include "IdTablePage.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

#include "NamedWidget.h"
#include "platform/MessageService.h"

namespace fabtool::idtable {
namespace {

using fabtool::ui::Named;

QToolButton* SpeedButton(QWidget* parent, const char* name, const char* caption) {
    auto* button = Named<QToolButton>(parent, name);
    button->setText(caption);
    return button;
}

}  // namespace

// Creates the widgets, then the layouts, then the connections. ShowIDTableInit comes last, because
// it fills and checks widgets that must exist by then.
IdTablePage::IdTablePage(IdTablePorts& ports, std::filesystem::path toolFolder, QWidget* parent)
    : QWidget(parent), model_(ports, std::move(toolFolder)) {
    setObjectName("TS_IDTable");
    setWindowTitle("ID Table");
    Label_DiskIndex = Named<QLabel>(this, "Label_DiskIndex", "Disk");
    ComboBox_DiskIndex = Named<QComboBox>(this, "ComboBox_DiskIndex");
    SpeedButton_IdentifyController = SpeedButton(this, "SpeedButton_IdentifyController", "  Identify Controller");
    SpeedButton_IdentifyNamespace = SpeedButton(this, "SpeedButton_IdentifyNamespace", "  Identify NameSpace");
    SpeedButton_GetSmart = SpeedButton(this, "SpeedButton_GetSmart", "  Get Smart");
    SpeedButton_GetEraseCnt = SpeedButton(this, "SpeedButton_GetEraseCnt", "  Erase Cnt");
    SpeedButton_GetC6Page = SpeedButton(this, "SpeedButton_GetC6Page", "  C6 Page");
    SpeedButton_FlashMap = SpeedButton(this, "SpeedButton_FlashMap", "Flash Map");
    Button_GetMPInfo = Named<QPushButton>(this, "Button_GetMPInfo", "Get MPInfo");
    Button_GetMPInfo->setVisible(false);
    CheckBox_IdentifyController = Named<QCheckBox>(this, "CheckBox_IdentifyController");
    CheckBox_IdentifyNamespace = Named<QCheckBox>(this, "CheckBox_IdentifyNamespace");
    CheckBox_GetSamrt = Named<QCheckBox>(this, "CheckBox_GetSamrt");
    CheckBox_GetEraseCnt = Named<QCheckBox>(this, "CheckBox_GetEraseCnt");
    CheckBox_GetC6Page = Named<QCheckBox>(this, "CheckBox_GetC6Page");
    // KeepSaveChoiceExclusive clears just the boxes listed here, so a save box left out would stay
    // checked beside another.
    saveBoxes_ = {CheckBox_IdentifyController, CheckBox_IdentifyNamespace, CheckBox_GetSamrt, CheckBox_GetEraseCnt,
                  CheckBox_GetC6Page};
    RadioGroup_SaveFile = Named<QGroupBox>(this, "RadioGroup_SaveFile", "Save File Option");
    // Both radio buttons are children of the group box. Qt makes radio buttons with the same
    // parent exclusive, so this pair needs no code of its own.
    RadioButton_BinFile = Named<QRadioButton>(RadioGroup_SaveFile, "RadioButton_BinFile", "Bin File");
    RadioButton_TextFile = Named<QRadioButton>(RadioGroup_SaveFile, "RadioButton_TextFile", "Text File");
    Button_SaveFile = Named<QPushButton>(this, "Button_SaveFile", "Save File");
    CB_Rawdata = Named<QCheckBox>(this, "CB_Rawdata", "CB_Rawdata");
    ListView_IDTable = Named<QTreeWidget>(this, "ListView_IDTable");
    ListView_IDTable->setColumnCount(2);
    ListView_IDTable->setHeaderLabels({"Item", "Description"});
    ListView_IDTable->setColumnWidth(0, 310);
    ListView_IDTable->header()->setStretchLastSection(true);
    ListView_IDTable->setRootIsDecorated(false);
    ListView_IDTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_IDTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MM_Rawdata = Named<QPlainTextEdit>(this, "MM_Rawdata");
    MM_Rawdata->setReadOnly(true);
    // No wrapping and a fixed-pitch font keep the byte columns of the dump under each other.
    MM_Rawdata->setLineWrapMode(QPlainTextEdit::NoWrap);
    MM_Rawdata->setFont(QFont("Monospace"));
    // Hidden until ShowModelContents finds the model in raw mode.
    MM_Rawdata->setVisible(false);

    // The panel gets no place in the page layout, so move can position it freely and raise can put
    // it over its siblings.
    PL_FlashMap = Named<QWidget>(this, "PL_FlashMap");
    PL_FlashMapTitle = Named<QWidget>(PL_FlashMap, "PL_FlashMapTitle");
    LB_FlashMapTitle = Named<QLabel>(PL_FlashMapTitle, "LB_FlashMapTitle", "Flash Map Information");
    BTN_FlashMapClose = Named<QPushButton>(PL_FlashMapTitle, "BTN_FlashMapClose", "X");
    BTN_FlashMapSave = Named<QPushButton>(PL_FlashMap, "BTN_FlashMapSave", "Save");
    auto* mapLayout = new QVBoxLayout(PL_FlashMap);
    auto* titleLayout = new QHBoxLayout(PL_FlashMapTitle);
    titleLayout->addWidget(LB_FlashMapTitle);
    titleLayout->addWidget(BTN_FlashMapClose);
    mapLayout->addWidget(PL_FlashMapTitle);
    auto* channels = new QHBoxLayout;
    for (int ch = 0; ch < 4; ++ch) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QString("CHANNEL %1").arg(ch), PL_FlashMap));
        const std::string name = "MO_FlashMapCH" + std::to_string(ch);
        MO_FlashMapCH[static_cast<std::size_t>(ch)] = Named<QPlainTextEdit>(PL_FlashMap, name.c_str());
        MO_FlashMapCH[static_cast<std::size_t>(ch)]->setReadOnly(true);
        MO_FlashMapCH[static_cast<std::size_t>(ch)]->setFont(QFont("Monospace"));
        // Four channels side by side fit the form right of the panel's left edge at 216.
        MO_FlashMapCH[static_cast<std::size_t>(ch)]->setFixedSize(220, 300);
        column->addWidget(MO_FlashMapCH[static_cast<std::size_t>(ch)]);
        channels->addLayout(column);
    }
    mapLayout->addLayout(channels);
    mapLayout->addWidget(BTN_FlashMapSave);
    // A plain child widget paints no background by default, and the page would show through the
    // panel.
    PL_FlashMap->setAutoFillBackground(true);
    PL_FlashMap->setVisible(false);
    // Comes after the panel's layouts are filled, so that the size takes in the title, the four
    // memos and the Save button. No outer layout sizes the panel.
    PL_FlashMap->adjustSize();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Label_DiskIndex);
    buttons->addWidget(ComboBox_DiskIndex);
    // Each view button is followed by its save box on screen, and this table alone sets that
    // pairing.
    const std::array<std::pair<QToolButton*, QCheckBox*>, 5> pairs{{{SpeedButton_IdentifyController, CheckBox_IdentifyController},
                                                                     {SpeedButton_IdentifyNamespace, CheckBox_IdentifyNamespace},
                                                                     {SpeedButton_GetSmart, CheckBox_GetSamrt},
                                                                     {SpeedButton_GetEraseCnt, CheckBox_GetEraseCnt},
                                                                     {SpeedButton_GetC6Page, CheckBox_GetC6Page}}};
    for (const auto& [button, box] : pairs) {
        buttons->addWidget(button);
        buttons->addWidget(box);
    }
    buttons->addWidget(SpeedButton_FlashMap);
    buttons->addWidget(Button_GetMPInfo);
    auto* radios = new QHBoxLayout(RadioGroup_SaveFile);
    radios->addWidget(RadioButton_BinFile);
    radios->addWidget(RadioButton_TextFile);
    auto* saving = new QHBoxLayout;
    saving->addWidget(RadioGroup_SaveFile);
    saving->addWidget(Button_SaveFile);
    saving->addWidget(CB_Rawdata);
    saving->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addLayout(saving);
    // List and dump share the column. A hidden widget takes no room in a layout, so whichever is
    // visible gets the space.
    layout->addWidget(ListView_IDTable);
    layout->addWidget(MM_Rawdata);

    // The two radio buttons sit in one group frame; the save boxes are exclusive only while
    // checked (unchecking leaves the others), so they keep their own rule.
    for (QCheckBox* box : saveBoxes_) connect(box, &QCheckBox::clicked, this, [this, box] { KeepSaveChoiceExclusive(box); });
    connect(SpeedButton_IdentifyController, &QToolButton::clicked, this, &IdTablePage::SpeedButton_IdentifyControllerClick);
    connect(SpeedButton_IdentifyNamespace, &QToolButton::clicked, this, &IdTablePage::SpeedButton_IdentifyNamespaceClick);
    connect(SpeedButton_GetSmart, &QToolButton::clicked, this, &IdTablePage::SpeedButton_GetSmartClick);
    connect(SpeedButton_GetC6Page, &QToolButton::clicked, this, &IdTablePage::SpeedButton_GetC6PageClick);
    connect(SpeedButton_GetEraseCnt, &QToolButton::clicked, this, &IdTablePage::SpeedButton_GetEraseCntClick);
    connect(Button_GetMPInfo, &QPushButton::clicked, this, &IdTablePage::Button_GetMPInfoClick);
    connect(CB_Rawdata, &QCheckBox::clicked, this, &IdTablePage::CB_RawdataClick);
    connect(Button_SaveFile, &QPushButton::clicked, this, &IdTablePage::Button_SaveFileClick);
    connect(SpeedButton_FlashMap, &QToolButton::clicked, this, &IdTablePage::SpeedButton_FlashMapClick);
    connect(BTN_FlashMapClose, &QPushButton::clicked, this, &IdTablePage::BTN_FlashMapCloseClick);
    // The lambda drops the index, as RefreshEnabled reads the chosen text itself.
    connect(ComboBox_DiskIndex, &QComboBox::currentIndexChanged, this, [this] { RefreshEnabled(); });

    // Takes a proposed name and a bare extension, and gives back a path, or nothing on cancel. Qt
    // appends the extension when the typed name has none. Button_SaveFileClick relies on just this
    // contract, so the way of asking can change without touching it.
    askSavePath = [this](const QString& name, const QString& extension) -> std::optional<std::filesystem::path> {
        QFileDialog dialog(this, QString(), QString(), "All Files (*.*)");
        dialog.setObjectName("SaveDialog_IDTable");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(name);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return std::filesystem::path(dialog.selectedFiles().front().toStdString());
    };
    ShowIDTableInit();
}

// Puts the page in its start state: the port list rebuilt from the model with its first entry
// chosen, the Identify Controller box and Bin File checked.
void IdTablePage::ShowIDTableInit() {
    ComboBox_DiskIndex->clear();
    // With no ports the body is skipped and ChosenItem returns an empty text, which RefreshEnabled
    // passes to the model like any other.
    for (const std::string& item : model_.PortItems()) {
        ComboBox_DiskIndex->addItem(QString::fromStdString(item));
        ComboBox_DiskIndex->setCurrentIndex(0);
    }
    CheckBox_IdentifyController->setChecked(true);
    // setChecked does not emit clicked, so the rule has to be called by hand to clear the other
    // boxes.
    KeepSaveChoiceExclusive(CheckBox_IdentifyController);
    RadioButton_BinFile->setChecked(true);
    RefreshEnabled();
}

// Enables the controls that act on the chosen port. The flash-map button is left out, because its
// click asks the model for a port through FlashMapPort instead of using the chosen text.
void IdTablePage::RefreshEnabled() {
    const bool usable = model_.PortUsable(ChosenItem());
    for (QWidget* w : std::initializer_list<QWidget*>{SpeedButton_IdentifyController, SpeedButton_IdentifyNamespace,
                                                      SpeedButton_GetSmart, SpeedButton_GetEraseCnt, SpeedButton_GetC6Page,
                                                      Button_GetMPInfo, Button_SaveFile, CB_Rawdata})
        w->setEnabled(usable);
}

std::string IdTablePage::ChosenItem() const { return ComboBox_DiskIndex->currentText().toStdString(); }

void IdTablePage::KeepSaveChoiceExclusive(QCheckBox* clicked) {
    if (!clicked->isChecked()) return;
    // Clearing the others with setChecked emits no clicked, so this method is not entered again
    // for them.
    for (QCheckBox* box : saveBoxes_)
        if (box != clicked) box->setChecked(false);
}

// An empty message shows nothing, which lets callers pass a model result straight on. The error
// flag picks the icon, not whether the box appears.
void IdTablePage::ShowMessage(const std::optional<PageMessage>& message, bool error) {
    if (!message) return;
    platform::ShowMessage(message->text, message->caption, platform::MessageButtons::Ok,
                          error ? platform::MessageIcon::Error : platform::MessageIcon::None);
}

// Takes the mode from the model and not from CB_Rawdata, so the page follows the state the model
// is really in.
void IdTablePage::ShowModelContents() {
    // Cleared in raw mode as well, so the hidden list keeps no rows of an earlier view.
    ListView_IDTable->clear();
    if (model_.RawMode()) {
        QStringList lines;
        for (const std::string& line : model_.DumpLines()) lines << QString::fromStdString(line);
        MM_Rawdata->setPlainText(lines.join('\n'));
        MM_Rawdata->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        MM_Rawdata->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        MM_Rawdata->setVisible(true);
        ListView_IDTable->setVisible(false);
        return;
    }
    QList<QTreeWidgetItem*> items;
    for (const IdTableRow& row : model_.Rows())
        items << new QTreeWidgetItem(QStringList{QString::fromStdString(row.item), QString::fromStdString(row.description)});
    // The tree takes ownership of the items, and clear deletes them on the next draw.
    ListView_IDTable->addTopLevelItems(items);
    ListView_IDTable->setVisible(true);
    MM_Rawdata->setVisible(false);
}

// Common path of the six view buttons. On failure a box appears and the page keeps what it showed.
void IdTablePage::ShowView(IdTableView view) {
    const auto failure = model_.ShowView(ChosenItem(), view);
    if (failure) {
        ShowMessage(failure, true);
        return;
    }
    // An empty result alone is not taken to mean that the view was read: the page is redrawn only
    // if the model now names this view as its last.
    if (model_.LastView() == view) ShowModelContents();
}

void IdTablePage::SpeedButton_IdentifyControllerClick() { ShowView(IdTableView::IdentifyController); }
void IdTablePage::SpeedButton_IdentifyNamespaceClick() { ShowView(IdTableView::IdentifyNamespace); }
void IdTablePage::SpeedButton_GetSmartClick() { ShowView(IdTableView::Health); }
void IdTablePage::SpeedButton_GetC6PageClick() { ShowView(IdTableView::C6Page); }
void IdTablePage::SpeedButton_GetEraseCntClick() { ShowView(IdTableView::EraseCount); }
void IdTablePage::Button_GetMPInfoClick() { ShowView(IdTableView::MpInfo); }

void IdTablePage::CB_RawdataClick() {
    // Taken before SetRawMode, so the test further down asks whether a view existed before this
    // click. With None there is nothing to redraw, and the new mode shows with the next view.
    const IdTableView before = model_.LastView();
    const auto failure = model_.SetRawMode(ChosenItem(), CB_Rawdata->isChecked());
    if (failure) ShowMessage(failure, true);
    else if (before != IdTableView::None) ShowModelContents();
}

// Checks the port, settles format and kind, asks for a path and only then calls the model to save,
// so cancelling the dialog ends the click before any save call.
void IdTablePage::Button_SaveFileClick() {
    const std::string item = ChosenItem();
    const auto choice = model_.ChoosePort(item);
    // No choice ends the click silently; a refusal ends it with a box.
    if (!choice) return;
    if (choice->refusal) {
        ShowMessage(choice->refusal, true);
        return;
    }
    const bool text = RadioButton_TextFile->isChecked();
    // The C6 box is not among the arguments: with it checked, the model gets four false values.
    const SaveKind kind = IdTablePageModel::KindOfChoice(CheckBox_IdentifyController->isChecked(),
                                                         CheckBox_IdentifyNamespace->isChecked(),
                                                         CheckBox_GetSamrt->isChecked(), CheckBox_GetEraseCnt->isChecked());
    const auto name = model_.ProposedName(item, kind);
    // Without a proposed name the dialog gets an empty one.
    const auto path = askSavePath(QString::fromStdString(name.value_or("")), text ? "txt" : "bin");
    if (!path) return;
    const auto result = text ? model_.SaveText(item, kind, *path) : model_.SaveBinary(item, kind, *path);
    // A text save redraws the page from the model whether or not it succeeded; a binary save
    // leaves the page as it is.
    if (text) ShowModelContents();
    // Every text but the success text gets the error icon. The test for an empty result comes
    // first, because an empty optional must not be dereferenced; ShowMessage then shows nothing.
    ShowMessage(result, !result || result->text != kSaveSuccessText);
}

// A missing port returns before anything changes, so the main controls are disabled only when the
// panel really opens.
void IdTablePage::SpeedButton_FlashMapClick() {
    const auto port = model_.FlashMapPort();
    if (!port) {
        platform::ShowMessage(kNoDeviceSelectedText, "Error", platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return;
    }
    // BTN_FlashMapCloseClick is the counterpart that enables the controls again; a new way of
    // closing the panel has to do the same.
    model_.Ports().SetMainControlsEnabled(false);
    ListView_IDTable->clear();
    // The position counts from the panel's parent, which PlaceFlashMapOn can change. raise is
    // needed because siblings created later would otherwise cover the panel.
    PL_FlashMap->move(216, 230);
    PL_FlashMap->raise();
    PL_FlashMap->setVisible(true);
    if (const auto lines = model_.ReadFlashMap(*port)) {
        // The model delivers one list of lines per channel, and channel ch goes to the memo with
        // the same index.
        for (std::size_t ch = 0; ch < 4; ++ch) {
            QStringList text;
            for (const std::string& line : (*lines)[ch]) text << QString::fromStdString(line);
            MO_FlashMapCH[ch]->setPlainText(text.join('\n'));
            MO_FlashMapCH[ch]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            MO_FlashMapCH[ch]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
    }
    // Focus goes to the close button, so the keyboard can dismiss the panel at once.
    BTN_FlashMapClose->setFocus();
}

// Hands the panel to form, which then owns it and sets the origin of its position. The page goes
// on using its pointers to the panel and the memos, so form must live as long as the page handles
// clicks. The size is computed again under the new parent, whose font and style can differ.
void IdTablePage::PlaceFlashMapOn(QWidget* form) {
    PL_FlashMap->setParent(form);
    PL_FlashMap->setVisible(false);
    PL_FlashMap->adjustSize();
}

// Undoes what opening the panel did to the main controls. The list was cleared then and stays
// empty until the next draw.
void IdTablePage::BTN_FlashMapCloseClick() {
    model_.Ports().SetMainControlsEnabled(true);
    PL_FlashMap->setVisible(false);
}

}  // namespace fabtool::idtable
