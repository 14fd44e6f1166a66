// The Parameter page used as an operator uses it, on the main form over the twelve simulated
// drives: settings change only when the operator changes them (wheel turns and key presses on
// lists do nothing, values the page cannot show are kept through Save and a run), Save refuses a
// manual capacity that is not a size, a configuration with a line break inside a value is refused
// at load, and the lists and identifier edits follow the station's options.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "ConfigBundle.h"
#include "ConfigIni.h"
#include "SystemIni.h"
#include "FormRunEngine.h"
#include "FormStations.h"
#include "ParameterTable.h"
#include "SimulatedStation.h"
#include "TFM_ParameterPage.h"
#include "TFM_MsgBox.h"
#include "TMainForm.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"

// LeakSanitizer looks this function up by its unmangled name, hence extern "C" and the place
// outside the namespaces. Leaks with the font library in their stack are dropped from the report;
// other leaks still fail the test program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace fabtool::ui {
namespace {

namespace fs = std::filesystem;

// Stands in for the run engine where a test needs the form but no run. It reports no active run
// and turns down each start, so the page is never held up by a run; tests that do run a port pass
// a FormRunEngine instead.
class NoRuns final : public RunController {
public:
    bool RunActive() const override { return false; }
    bool StartRun(std::uint32_t, RunKind) override { return false; }
};

// Turns the Qt event loop from the test's own thread until the condition holds. It gives up
// silently after 2000 rounds, at least 4 seconds of sleep, so a caller has to check the outcome
// itself. The condition is tested before each round: if it already holds, no event is processed at
// all.
void PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
}

// Selects port 0, starts it and returns when its run is over. The ASSERTs here leave this helper
// and not the test that called it, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE. The
// form must already count the port as selected, so call the fixture's Start first.
void RunFirstPort(TMainForm& form, FormRunEngine& runEngine) {
    const std::uint32_t port = 1u << 0;
    ASSERT_NE(form.masks().selected & port, 0u);
    form.stations().SelectPorts(port);
    form.StartPorts(port);
    // The run has to be seen starting before its end is awaited. Otherwise the loop below could
    // find the engine still idle, take that for a finished run and let the test read results that
    // are not there yet.
    PumpUntil([&] { return runEngine.RunActive(); });
    // The port is done when the engine is idle and the form's wait timer has stopped as well.
    // PumpUntil gives up after about 4 seconds, so it is repeated up to 60 times, which allows a
    // slow run at least 240 seconds.
    for (int i = 0; i < 60 && (runEngine.RunActive() || form.TM_WaitInitializeCardFinish->isActive()); ++i)
        PumpUntil([&] { return !runEngine.RunActive() && !form.TM_WaitInitializeCardFinish->isActive(); });
    ASSERT_FALSE(runEngine.RunActive()) << "the run did not end";
}

// Binary mode hands back carriage returns and line feeds untouched, which the byte for byte
// comparisons and the restoring of files rely on. A file that cannot be opened reads as an empty
// string, so tests that need content check for it.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every section/key of an INI file with its value.
std::map<std::string, std::string> Keys(const fs::path& path) {
    // Keys are joined as in "TESTPROCEDURE/DiskSize". Comparing two such maps ignores the order
    // and spacing of the lines in the file. If a key is handed over twice within a section, the
    // later value stays.
    std::map<std::string, std::string> out;
    platform::IniFile ini(path);
    for (const auto& section : ini.ReadSections())
        for (const auto& [key, value] : ini.ReadSectionValues(section)) out[section + "/" + key] = value;
    return out;
}

class ParameterPageOperator : public ::testing::Test {
protected:
    // Qt allows one QApplication per process, so an existing one is reused. It keeps references to
    // argc and argv for its whole life, which is why they are static. The object is not deleted
    // and lives until the process ends.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "ui_parameter_page_tests";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    // The snapshots come before the Option call, which already writes to System.ini. Taken after
    // it, they would make the IniName written here part of what TearDown restores.
    void SetUp() override {
        systemBefore = ReadText(station.tool / "System.ini");
        demoBefore = ReadText(station.tool / "Config/Demo.ini");
        Option("INITIAL", "IniName", "Demo");
    }
    // Runs after a failed assertion too, so options set by one test do not reach the next. It
    // covers these two files and no others: a test that writes another configuration, a bundle or
    // the flash database has to clean up by itself.
    void TearDown() override {
        std::ofstream(station.tool / "System.ini", std::ios::binary) << systemBefore;
        std::ofstream(station.tool / "Config/Demo.ini", std::ios::binary) << demoBefore;
    }
    // Writes one value to the station's System.ini. Tests call it before they build the form that
    // should follow the option; a form already open is never expected to pick it up. The ASSERT
    // ends this helper alone, so the calling test carries on after a failed write.
    void Option(const char* section, const char* key, const std::string& value) {
        platform::IniFile system(station.tool / "System.ini");
        ASSERT_TRUE(system.WriteString(section, key, value).ok());
    }
    // Shows the form and waits until it reports at least one drive present. Nothing fails here if
    // none turns up within PumpUntil's limit; the steps that follow in the test would show it.
    void Start(TMainForm& form) {
        form.show();
        PumpUntil([&] { return form.masks().present != 0; });
    }

    // One station object serves all the tests, so its tool folder carries changes from test to
    // test unless they are undone.
    testing::SimulatedStation& station = testing::SimulatedStation::Get();
    std::string systemBefore, demoBefore;
    NoRuns runs;
    // Collects the messages the forms raise, oldest first, although no test hands it to a form.
    // Loading a configuration can already leave messages here, so tests call Clear just before the
    // step whose messages they want to count or name.
    platform::RecordingMessageSink messages;
};

TEST_F(ParameterPageOperator, WheelAndKeysOverListsAndSlidersChangeNothing) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    form.PC_Main->setCurrentWidget(form.TS_Parameter);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    // The page is unlocked first because Qt drops wheel and key events sent to a disabled widget.
    // On a locked page the checks below would pass without having tested anything.
    page.ParameterItemEnableOrNot(true);
    QApplication::processEvents();
    form.activateWindow();
    // Focus goes to a button and not to a list, as when an operator merely scrolls across the page
    // with the pointer over its lists.
    page.BTN_EditConfig->setFocus();

    // Sends a wheel event to the middle of a widget. One notch is 120 units, and the minus sign
    // makes positive steps turn the wheel towards the user, which in a plain QComboBox selects the
    // next item. sendEvent delivers at once, so the result can be checked on the next line.
    auto wheel = [](QWidget* w, int steps) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
    };
    // Sends a key press straight to the widget, whether or not it has focus. The text matters for
    // character keys: a list's search by typing works from the text and not from the key code.
    auto key = [](QWidget* w, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(w, &event);
    };
    int lists = 0;
    for (QComboBox* list : page.findChildren<QComboBox*>()) {
        // A list with fewer than two items has nowhere to move, so it would prove nothing and is
        // left out of the count.
        if (list->count() < 2) continue;
        list->setCurrentIndex(0);
        wheel(list, 1);
        wheel(list, -1);
        EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString() << " changed by the wheel";
        // In a plain QComboBox Down and PageDown step forward and End jumps to the last item,
        // while a typed 9 looks for an item beginning with it. All of these would leave index 0.
        for (int code : {Qt::Key_Down, Qt::Key_End, Qt::Key_PageDown}) key(list, code);
        key(list, Qt::Key_9, Qt::NoModifier, "9");
        EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString() << " changed by a key";
        ++lists;
    }
    // Guards against an empty pass: if the page stopped using QComboBox or the search found few
    // lists, the loop above would have nothing to complain about.
    EXPECT_GT(lists, 30);
    for (QSlider* slider : page.findChildren<QSlider*>()) {
        // setValue clamps to the slider's range, so the expectation of 10 also needs 10 to lie
        // inside that range. Three notches are enough to move a plain slider visibly away from it.
        slider->setValue(10);
        wheel(slider, 3);
        EXPECT_EQ(slider->value(), 10) << slider->objectName().toStdString();
    }
    form.close();
}

// A configuration written by the program with every list at its last item, a thermal level past
// its list and the capacity method the station does not offer: Save, a reload and a run keep
// every key as it was, and loading names each setting the page keeps without showing it.
TEST_F(ParameterPageOperator, SettingsThePageCannotShowAreKeptThroughSaveReloadAndRun) {
    const fs::path demo = station.tool / "Config/Demo.ini";
    settings::SYSTEM_INI system;
    settings::TestProcedureStruct record;
    ASSERT_TRUE(settings::ReadConfigIni(demo, {station.tool}, system, record).ok());
    // The last index is the highest value a list can still show: a list of five items is stored as
    // 4. A page that is off by one at the end of a list would lose or report these values.
    for (const auto& row : parameter::ParameterRows())
        if (row.kind == parameter::ControlKind::Index && !row.items.empty())
            settings::SetInt(row.field, record, static_cast<std::int64_t>(row.items.size()) - 1);
    // These lines follow the loop because it may have set the same fields. MT1 counts degrees from
    // 50, so 70 stands for 120 C, while a list that ends at 115 C stops at index 65. The value is
    // stored five places past the end of the list.
    record.SNINDEX = 8;  // a length the Begin SN of the demo keeps
    record.MT1 = 70;     // 120 C: above the list's 115 C
    record.CapacityMethod = 4;
    record.Percentage = 150;
    record.EnableEndToEnd = 1;  // unlocking the page checks it where the station forces it
    ASSERT_TRUE(settings::WriteConfigIni(demo, system, record, {"325GB", "DEMO", ""}).ok());
    // The reference is what the file holds after writing, not the record in memory, so later
    // comparisons are text against text and notice a value that is merely spelled differently.
    const auto written = Keys(demo);

    // The engine is declared before the form, which keeps using it. Locals are destroyed in
    // reverse order, so the form goes first and never outlives its engine.
    FormRunEngine runEngine;
    TMainForm form(*station.hardware, runEngine, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    // The page can list its kept settings at any time; the message raised while loading must
    // contain each of those lines. The first recorded message is used because nothing else has
    // been done with the form yet.
    const auto kept = page.KeptSettings();
    ASSERT_FALSE(messages.Messages().empty());
    const std::string box = messages.Messages().front().text;
    for (const auto& line : kept) EXPECT_NE(box.find(line), std::string::npos) << line;
    // The count is exact on purpose. Lists standing at their last item can still be shown, so they
    // must not be reported; the values beyond what their control offers are the ones that count.
    EXPECT_EQ(kept.size(), 4u) << box;  // the method, its size, MT1 and the percent slider
    EXPECT_NE(box.find("325GB"), std::string::npos) << box;

    // Compares the file as it is now with what was written before the form opened. The walk goes
    // over the written keys, so a missing or changed key fails while a key newly added by Save is
    // accepted. Keys named in movedByDesign are passed over.
    auto expectAsWritten = [&](const char* when, std::initializer_list<const char*> movedByDesign) {
        const auto now = Keys(demo);
        for (const auto& [key, value] : written) {
            bool moved = false;
            for (const char* m : movedByDesign) moved = moved || key == m;
            if (moved) continue;
            auto it = now.find(key);
            ASSERT_NE(it, now.end()) << when << ": " << key << " is gone";
            EXPECT_EQ(it->second, value) << when << ": " << key;
        }
    };
    // Saving is done from the unlocked page, so each Save in these tests has an unlock before it,
    // also when the page was unlocked earlier and has since saved, loaded or run.
    page.ParameterItemEnableOrNot(true);
    ASSERT_TRUE(page.BTN_ConfigSaveClick());
    expectAsWritten("after Save", {});
    ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
    // A run moves the begin serial on, so that one key may differ. Everything else, the kept
    // values included, has to survive the run unchanged.
    expectAsWritten("after a run", {"TESTPROCEDURE/SERIALBEGIN"});

    // A deliberate choice replaces the kept value.
    QComboBox* method = page.ControlAs<QComboBox>("ComboBox_CapacityMethod");
    // setCurrentIndex alone does not emit activated, the signal Qt keeps for a choice made by the
    // user. Emitting it by hand is what makes this count as the operator's decision and not as the
    // page filling its own list.
    method->setCurrentIndex(1);
    emit method->activated(1);
    page.ParameterItemEnableOrNot(true);
    ASSERT_TRUE(page.BTN_ConfigSaveClick());
    EXPECT_EQ(Keys(demo)["TESTPROCEDURE/CapacityMethod"], "1");
    // The kept size belonged to the kept method. Once the operator picks another method, 325GB
    // must go as well, or the file would pair the new method with the old size.
    EXPECT_NE(Keys(demo)["TESTPROCEDURE/DiskSize"], "325GB");
    form.close();
}

// All the cases run on one form, one after the other, so a later case starts from whatever an
// accepted Save before it has written.
TEST_F(ParameterPageOperator, SaveRefusesAManualCapacityThatIsNotASize) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    struct Case {
        int method;
        const char* size;
        const char* field;  // named in the refusal; null: accepted
    };
    // Method 2 takes a number of sectors and method 3 a number of GB, and the refusal names the
    // field differently for each. "000" shows that the value counts and not the number of digits,
    // since it is zero all the same.
    const Case cases[] = {{2, "", "Manual Capacity"},    {2, "0", "Manual Capacity"}, {2, "12a", "Manual Capacity"},
                          {3, "", "Manual IDEMA"},       {3, "000", "Manual IDEMA"},  {3, "50", nullptr},
                          {2, "97696368", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("method ") + std::to_string(c.method) + " size '" + c.size + "'");
        // Read anew for each case, because an accepted Save changes the file and a refused one is
        // compared with the state just before it.
        const std::string before = ReadText(station.tool / "Config/Demo.ini");
        page.ParameterItemEnableOrNot(true);
        QComboBox* method = page.ControlAs<QComboBox>("ComboBox_CapacityMethod");
        method->setCurrentIndex(c.method);
        emit method->activated(c.method);
        // setText does not consult the edit's validator, so "12a" really gets into the field and
        // it is Save that has to turn it down.
        page.ControlAs<QLineEdit>("Edit_ManualCapacitySectors")->setText(c.size);
        EXPECT_EQ(page.Label_Sectors->text(), c.method == 2 ? "sectors" : "GB");
        EXPECT_TRUE(page.Control("Edit_ManualCapacitySectors")->isEnabled());
        // Cleared after the method and size are set, so that the messages counted below come from
        // Save alone.
        messages.Clear();
        const bool saved = page.BTN_ConfigSaveClick();
        std::vector<platform::MessageRequest> errors;
        // Save can raise messages that are not refusals, for instance one captioned "File Path
        // Error". Filtering on the exact caption keeps those out, and the count of one then also
        // shows that a refusal is not reported twice.
        for (const auto& m : messages.Messages())
            if (m.caption == "Error") errors.push_back(m);
        if (c.field) {
            EXPECT_FALSE(saved);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].text.find(c.field), std::string::npos) << errors[0].text;
            // A refused Save must leave the file byte for byte as it was, so the check has to come
            // before any writing.
            EXPECT_EQ(ReadText(station.tool / "Config/Demo.ini"), before);
        } else {
            EXPECT_TRUE(saved) << (errors.empty() ? std::string() : errors[0].text);
        }
    }
    // The edit admits digits only from the keyboard.
    QLineEdit* manual = page.ControlAs<QLineEdit>("Edit_ManualCapacitySectors");
    // validate takes both arguments by non-const reference, hence the variables. Invalid is the
    // state that makes a QLineEdit reject a keystroke; Intermediate would let the letter in and
    // leave the matter for later.
    QString typed = "12a";
    int at = 3;
    ASSERT_NE(manual->validator(), nullptr);
    EXPECT_EQ(manual->validator()->validate(typed, at), QValidator::Invalid);
    form.close();
}

TEST_F(ParameterPageOperator, ConfigurationWithALineBreakInsideAValueIsRefusedAndNothingChanges) {
    std::string broken = ReadText(station.tool / "Config/Demo.ini");
    const auto model = broken.find("ModelName=");
    ASSERT_NE(model, std::string::npos);
    // "ModelName=" is ten characters long, so the text lands at the start of the value. The break
    // is a lone carriage return without a line feed, and the file is then written in binary mode
    // so that it stays that way.
    broken.insert(model + 10, "AB\rCD");
    std::ofstream(station.tool / "Config/Broken.ini", std::ios::binary) << broken;

    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    // Remembered before the failed load, to show that the refusal comes before any field of the
    // page is filled from the broken file.
    const QString modelShown = page.ControlAs<QLineEdit>("EDT_ModelName")->text();
    messages.Clear();
    EXPECT_FALSE(page.LoadConfiguration("Broken"));
    ASSERT_GE(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Configuration file Broken.ini has a line break inside a value");
    // The list still names Demo, so the name on the form, the values on the page and the file that
    // Save writes continue to belong together.
    EXPECT_EQ(form.CMB_ConfigList->currentText(), "Demo");
    EXPECT_EQ(page.ControlAs<QLineEdit>("EDT_ModelName")->text(), modelShown);
    // The configuration shown is still the one Save writes.
    page.ParameterItemEnableOrNot(true);
    EXPECT_TRUE(page.BTN_ConfigSaveClick());
    form.close();
    // TearDown knows nothing of this file. Left behind, it would appear in the configuration list
    // of later tests.
    fs::remove(station.tool / "Config/Broken.ini");
}

// The operator's Start on the first port, for a Start the run refuses before it begins: the box
// says why, no run starts and Start can be pressed again.
void StartRefused(TMainForm& form, FormRunEngine& runEngine) {
    form.stations().SelectPorts(1u);
    form.StartPorts(1u);
    // What is awaited here is that nothing happens, so there is no condition for PumpUntil to
    // watch. Twenty rounds give a wrongly accepted start at least 40 milliseconds to show itself.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_FALSE(runEngine.RunActive());
    EXPECT_TRUE(form.BTN_MultiDeviceStart2->isEnabled());
}

// Stored values the page's lists cannot show: an SN length past the length list, a method-4
// size the SLC list lacks, an IDEMA size the station's list lacks. Load, Save, a reload and a
// run (or the refused Start) keep every key as stored; the serials keep their text.
TEST_F(ParameterPageOperator, KeptLengthAndSizesStayAsStoredAndAStartThatCannotTakeThemIsRefused) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> keys;  // [TESTPROCEDURE]
        const char* slcModeSizes;                               // [OPTION] ShowSLCModeSize
        const char* refusal;                                    // named by the refused Start; null: runs
    };
    // SNINDEX 17 means 21 characters, since a length is its index plus 4 and the list ends at
    // index 16 with 20. In the first two cases Start cannot use the stored value and has to name
    // it. In the third the size is missing from the list too, yet the run is expected to go ahead
    // with it.
    const Case cases[] = {
        {"SNINDEX past the list", {{"SNINDEX", "17"}}, "0", "SN length 21"},
        {"SLC size not listed", {{"CapacityMethod", "4"}, {"DiskSize", "100GB"}}, "1", "Disk Size 100GB"},
        {"IDEMA size not listed", {{"CapacityMethod", "1"}, {"DiskSize", "110GB"}}, "0", nullptr},
    };
    const fs::path demo = station.tool / "Config/Demo.ini";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case has saved and perhaps run on this file, so each case begins again from
        // the snapshot. The extra keys go in afterwards, as restoring the file later would wipe
        // them out.
        std::ofstream(demo, std::ios::binary) << demoBefore;
        Option("OPTION", "ShowSLCModeSize", c.slcModeSizes);
        {
            platform::IniFile ini(demo);
            // Unlocking the page checks it where the station forces it.
            ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", "EnableEndToEnd", "1").ok());
            for (const auto& [key, value] : c.keys) ASSERT_TRUE(ini.WriteString("TESTPROCEDURE", key, value).ok());
        }
        // Read once the ini object above has gone out of scope and before the form opens, so it
        // holds exactly what the page is given to load.
        const auto stored = Keys(demo);
        // Fails for a stored key that has gone or changed. serialMoves exempts the begin serial,
        // which advances with a completed run; after a plain Save or a refused Start it has to
        // stand still like the rest.
        auto expectStored = [&](const char* when, bool serialMoves) {
            const auto now = Keys(demo);
            for (const auto& [key, value] : stored) {
                if (serialMoves && key == "TESTPROCEDURE/SERIALBEGIN") continue;
                auto it = now.find(key);
                ASSERT_NE(it, now.end()) << when << ": " << key << " is gone";
                EXPECT_EQ(it->second, value) << when << ": " << key;
            }
        };
        FormRunEngine runEngine;
        TMainForm form(*station.hardware, runEngine, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        // The serial edits take their maximum length from the length list. A length that the list
        // lacks must not shorten them, because QLineEdit cuts text that is too long and the next
        // Save would write the cut serial.
        for (const auto& [edit, key] : {std::pair{"EDT_SNStart", "SERIALBEGIN"}, std::pair{"EDT_SNEnd", "SERIALEND"},
                                        std::pair{"EDT_SNMask", "SERIALMASK"}})
            EXPECT_EQ(page.ControlAs<QLineEdit>(edit)->text().toStdString(), stored.at(std::string("TESTPROCEDURE/") + key))
                << edit;
        page.ParameterItemEnableOrNot(true);
        ASSERT_TRUE(page.BTN_ConfigSaveClick());
        expectStored("after Save", false);
        // The second round shows that the first Save wrote something the page can keep again. A
        // value held in memory but lost from the file would come to light only after such a
        // reload.
        ASSERT_TRUE(page.LoadConfiguration("Demo"));
        page.ParameterItemEnableOrNot(true);
        ASSERT_TRUE(page.BTN_ConfigSaveClick());
        expectStored("after a reload and Save", false);
        if (c.refusal) {
            // The message from loading may name the same kept settings, so it is cleared away;
            // what is found below then has to come from Start.
            messages.Clear();
            ASSERT_NO_FATAL_FAILURE(StartRefused(form, runEngine));
            bool named = false;
            for (const auto& m : messages.Messages()) named = named || m.text.find(c.refusal) != std::string::npos;
            EXPECT_TRUE(named) << "no box names " << c.refusal;
            // The progress gauge still at 0 shows that the refusal came before work on the drive
            // began.
            EXPECT_EQ(form.ports[0].CG_Device->value(), 0) << "the port was not touched";
            expectStored("after the refused Start", false);
        } else {
            ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
            expectStored("after a run", true);
        }
        form.close();
    }
}

// The SN length labels show the length the list gives and open and close with the page.
TEST_F(ParameterPageOperator, SerialLengthLabelsFollowTheLengthList) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    // The three labels stand for the begin, end and mask serials and share one length, so they are
    // always checked together.
    QLabel* labels[] = {page.Label_BeginSNLen, page.Label_EndSNLen, page.Label_SNMaskLen};
    for (QLabel* label : labels) EXPECT_EQ(label->text(), "12") << "the demo's SNINDEX 8";
    page.ParameterItemEnableOrNot(true);
    QComboBox* length = page.ControlAs<QComboBox>("ComboBox_SNLength");
    // The first, the last and a middle entry of the list: index 0 gives 4 characters, 16 gives 20
    // and 5 gives 9.
    for (int index : {0, 16, 5}) {
        length->setCurrentIndex(index);
        emit length->activated(index);
        for (QLabel* label : labels) {
            EXPECT_EQ(label->text(), QString::number(index + 4)) << label->objectName().toStdString();
            EXPECT_TRUE(label->isEnabled());
        }
        // The mask edit accepts as many characters as the label promises, so what is typed cannot
        // be longer than the chosen length.
        EXPECT_EQ(page.ControlAs<QLineEdit>("EDT_SNMask")->maxLength(), index + 4);
    }
    // Locking the page has to close the labels along with the edits they describe.
    page.ParameterItemEnableOrNot(false);
    for (QLabel* label : labels) EXPECT_FALSE(label->isEnabled()) << label->objectName().toStdString();
    form.close();
}

// Sixteen settings the page cannot show: the box names each by what the page calls it and,
// shown, scrolls to its last line.
TEST_F(ParameterPageOperator, EveryKeptSettingIsNamedAndReadableInTheBox) {
    const fs::path demo = station.tool / "Config/Demo.ini";
    settings::SYSTEM_INI system;
    settings::TestProcedureStruct record;
    ASSERT_TRUE(settings::ReadConfigIni(demo, {station.tool}, system, record).ok());
    int past = 0;
    for (const auto& row : parameter::ParameterRows()) {
        if (past == 16) break;
        // Takes list settings that have items and whose option, if they have one, is on. Settings
        // whose option is off are passed over, so that the sixteen are ones the page would
        // otherwise show.
        if (row.kind != parameter::ControlKind::Index || row.items.empty() || (row.option && !row.option(system))) continue;
        if (std::string_view(row.control) == "CMB_SeqReadTH") continue;
        // Far past the end whatever the list's length: a list of five items is stored as 45. The
        // value is certain to be one the page cannot show.
        settings::SetInt(row.field, record, static_cast<std::int64_t>(row.items.size()) + 40);
        ++past;
    }
    // Makes sure the table still had sixteen suitable rows; with fewer, the size checks on the box
    // below would lose their meaning.
    ASSERT_EQ(past, 16);
    ASSERT_TRUE(settings::WriteConfigIni(demo, system, record, {"120GB", "DEMO", ""}).ok());

    TMainForm form(*station.hardware, runs, {});
    Start(form);
    const auto kept = form.ParameterPage->KeptSettings();
    // At least sixteen and not exactly: a setting that cannot be shown may bring a second line
    // with it, as the capacity method brings its size in the earlier test.
    EXPECT_GE(kept.size(), 16u);
    ASSERT_FALSE(messages.Messages().empty());
    const std::string text = messages.Messages().front().text;
    for (const auto& line : kept) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
        // These are the prefixes of control names. A line that starts with one would show the
        // operator an internal name in place of the caption printed on the page.
        for (const char* prefix : {"ComboBox_", "CMB_", "CheckBox_", "CB_", "EDT_", "Edit_"})
            EXPECT_FALSE(line.starts_with(prefix)) << line << ": named by its control";
    }
    form.close();

    // The box as the operator sees it: grown to show the list, scrolling to its last line.
    bool inspected = false;
    // Queued before the box opens, because ShowMessageBox does not return until the box is closed.
    // The timer fires inside the box's own event loop, looks at it there and ends it. The captured
    // variables outlive the call, as this function is still waiting in it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<TFM_MsgBox*>(QApplication::activeModalWidget());
        // The active modal widget is the usual way to the box. Should the platform not report one,
        // the visible top-level windows are searched for it.
        if (box == nullptr) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<TFM_MsgBox*>(w); found && found->isVisible()) box = found;
        }
        if (box == nullptr) return;
        QScrollBar* bar = box->SB_Msg->verticalScrollBar();
        // Scrolls as far down as the bar allows and lets Qt apply it, so the positions below are
        // those the operator would see at the end of the list.
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        // The lower edge of the label in the coordinates of the visible area. Scrolled to the end,
        // it has to lie inside that area; if it lay below, no scrolling could bring the last line
        // into view.
        const int bottom = box->LB_Msg->mapTo(box->SB_Msg->viewport(), QPoint(0, box->LB_Msg->height())).y();
        EXPECT_LE(bottom, box->SB_Msg->viewport()->height()) << "the last line is out of reach";
        // heightForWidth is the height the wrapped text needs at the label's present width. A
        // label that is lower than that would cut lines off even though scrolling works.
        EXPECT_GE(box->LB_Msg->height(), box->LB_Msg->heightForWidth(box->LB_Msg->width())) << "the text is cut";
        // More than eight lines show at once, which means the box grew with its text and did not
        // leave the operator a narrow slit to scroll through.
        EXPECT_GT(box->SB_Msg->height(), 8 * box->LB_Msg->fontMetrics().lineSpacing());
        inspected = true;
        // The click closes the box and so lets ShowMessageBox return to the test.
        box->BTN_OK->click();
    });
    ShowMessageBox(nullptr, "WARNING", kFlagsWarning, QString::fromStdString(text));
    // The checks on the box sit in the timer's function, which leaves early if it finds no box.
    // Without this line they could be skipped unnoticed.
    EXPECT_TRUE(inspected);
}

// A configuration refused for a line break inside a value, chosen in the Config list: the one
// loaded before is selected, named in System.ini and read again; Save writes it, never the
// refused file.
TEST_F(ParameterPageOperator, ARefusedConfigurationChosenInTheListIsNeverLeftSelected) {
    std::string broken = demoBefore;
    const auto model = broken.find("ModelName=");
    ASSERT_NE(model, std::string::npos);
    broken.insert(model + 10, "AB\rCD");
    const fs::path brokenPath = station.tool / "Config/Broken.ini";
    std::ofstream(brokenPath, std::ios::binary) << broken;

    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    QComboBox* list = form.CMB_ConfigList;
    ASSERT_EQ(list->currentText(), "Demo");
    // An edit that is not saved serves as a marker: if it is gone after the refusal, Demo was read
    // from its file again and not merely selected once more.
    page.ControlAs<QLineEdit>("EDT_ModelName")->setText("NOT SAVED");
    // findText gives -1 for a missing entry. Broken is listed because its file was written before
    // the form was built.
    const int at = list->findText("Broken");
    ASSERT_GE(at, 0);
    messages.Clear();
    list->setCurrentIndex(at);
    emit list->activated(at);
    ASSERT_GE(messages.Count(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, "Configuration file Broken.ini has a line break inside a value");
    EXPECT_EQ(list->currentText(), "Demo");
    // System.ini names the configuration in use. With Broken left there, the next program start
    // would try to load the refused file.
    EXPECT_EQ(platform::IniFile(station.tool / "System.ini").ReadString("INITIAL", "IniName", ""), "Demo");
    EXPECT_NE(page.ControlAs<QLineEdit>("EDT_ModelName")->text(), "NOT SAVED") << "Demo is read again";
    page.ParameterItemEnableOrNot(true);
    page.ControlAs<QLineEdit>("EDT_ModelName")->setText("SAVED");
    EXPECT_TRUE(page.BTN_ConfigSaveClick());
    // Both sides are checked: the refused file keeps its bytes and the new model name is in
    // Demo.ini. A page that showed Demo while saving to the chosen name would fail here.
    EXPECT_EQ(ReadText(brokenPath), broken);
    EXPECT_EQ(platform::IniFile(station.tool / "Config/Demo.ini").ReadString("TESTPROCEDURE", "ModelName", ""), "SAVED");
    form.close();
    fs::remove(brokenPath);
}

// Save refuses an IDEMA size the configuration reader would call out of range, whether a kept
// stored size or one of the station's list, and names the Disk Size.
TEST_F(ParameterPageOperator, SaveRefusesAnIdemaSizeOutOfRange) {
    struct Case {
        const char* size;
        bool refused;
    };
    const fs::path demo = station.tool / "Config/Demo.ini";
    // The upper bound lies between 2198GB, which is accepted, and 2199GB. "GB" has a unit but no
    // number, and "1TB" shows that a size in TB is accepted and written back in the same spelling.
    for (const Case& c : {Case{"-5GB", true}, Case{"GB", true}, Case{"0GB", true}, Case{"2199GB", true},
                          Case{"2198GB", false}, Case{"1TB", false}}) {
        SCOPED_TRACE(c.size);
        std::ofstream(demo, std::ios::binary) << demoBefore;
        // The size goes straight into the file, so the page meets it as a stored value and no list
        // choice has filtered it beforehand.
        ASSERT_TRUE(platform::IniFile(demo).WriteString("TESTPROCEDURE", "DiskSize", c.size).ok());
        // Taken after the size is written: a refused Save is compared with the file that already
        // holds the bad size, not with the original Demo.
        const std::string before = ReadText(demo);
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        page.ParameterItemEnableOrNot(true);
        messages.Clear();
        const bool saved = page.BTN_ConfigSaveClick();
        std::vector<std::string> errors;
        for (const auto& m : messages.Messages())
            if (m.caption == "Error") errors.push_back(m.text);
        if (c.refused) {
            EXPECT_FALSE(saved);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("Disk Size"), std::string::npos) << errors[0];
            EXPECT_EQ(ReadText(demo), before);
        } else {
            EXPECT_TRUE(saved) << (errors.empty() ? std::string() : errors[0]);
            // An accepted size must come back as the same text, not converted or replaced by the
            // nearest entry of the list.
            EXPECT_EQ(platform::IniFile(demo).ReadString("TESTPROCEDURE", "DiskSize", ""), c.size);
        }
        form.close();
    }
    // A size of the station's list is checked the same way.
    Option("DISKSIZE", "DISKCAP0", "0GB");
    Option("DISKSIZE", "DISKCAP1", "120GB");
    std::ofstream(demo, std::ios::binary) << demoBefore;
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    page.ParameterItemEnableOrNot(true);
    ASSERT_EQ(page.ComboBox_DiskSize->itemText(0), "0GB");
    page.ComboBox_DiskSize->setCurrentIndex(0);
    emit page.ComboBox_DiskSize->activated(0);
    messages.Clear();
    EXPECT_FALSE(page.BTN_ConfigSaveClick());
    ASSERT_GE(messages.Count(), 1u);
    // The refusal is looked for in the last message, since Save may raise others ahead of it.
    EXPECT_NE(messages.Messages().back().text.find("Disk Size 0GB"), std::string::npos) << messages.Messages().back().text;
    form.close();
}

// Captions of the OUI row and the CID switch, and the extension identifier drawn as a field the
// page fills itself.
TEST_F(ParameterPageOperator, IdentifierRowCaptionsAndTheDerivedExtensionIdentifier) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    EXPECT_EQ(page.Caption("Edit_OUISN"), "OUI(H)");
    EXPECT_EQ(page.Caption("Edit_EUI64SN"), "EUI64(H)");
    EXPECT_EQ(page.Caption("Edit_NGUIDSN"), "NGUID(H)");
    EXPECT_EQ(page.ControlAs<QAbstractButton>("CheckBox_ModifyISPCID")->text(), "Modify CID");
    // With the fixture's own options the identifier can be typed; the second form further down is
    // built with ManualExtID 0 and shows the opposite.
    EXPECT_FALSE(page.EDT_ExtId->isReadOnly()) << "typed where the station enters it by hand";
    // As the unlocked page draws it; the locked page greys every edit alike.
    const QPalette typed = page.EDT_ExtId->palette();
    // The colours are read from the Active group by name. The page is still locked here, and
    // asking for the current colours would give the disabled ones, which look the same for both
    // kinds of edit.
    EXPECT_NE(typed.color(QPalette::Active, QPalette::Base), typed.color(QPalette::Active, QPalette::Button));
    form.close();
    Option("OPTION", "ManualExtID", "0");
    // A new form is built because the option changed after the first one was made. The first is
    // closed by then, though the object lives on until the test ends.
    TMainForm derived(*station.hardware, runs, {});
    Start(derived);
    QLineEdit* extId = derived.ParameterPage->EDT_ExtId;
    EXPECT_TRUE(extId->isReadOnly());
    const QPalette filled = extId->palette();
    // The field's background equals the button colour, so it reads as part of the page and not as
    // a place to type. The read-only flag alone would not show that to the operator.
    EXPECT_EQ(filled.color(QPalette::Active, QPalette::Base), filled.color(QPalette::Active, QPalette::Button));
    derived.close();
}

// An empty flash list at Start: the configuration list and the page are read again, and the run
// goes ahead with the configuration's flash part.
TEST_F(ParameterPageOperator, StartWithAnEmptyFlashListReloadsTheConfigurationAndRuns) {
    FormRunEngine runEngine;
    TMainForm form(*station.hardware, runEngine, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    const QString flash = page.CMB_FlashList->currentText();
    // An empty text here would make the comparison after the run true without anything having been
    // reloaded.
    ASSERT_FALSE(flash.isEmpty());
    // Empties the list behind the page's back. The Start inside RunFirstPort then has to notice it
    // and fill it again before the run can take its flash part.
    page.CMB_FlashList->clear();
    ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
    EXPECT_EQ(page.CMB_FlashList->currentText(), flash);
    // The word may stand anywhere in the status and in either case. A reload that brought the text
    // back but broke the run would be caught here.
    EXPECT_NE(form.ports[0].LB_DeviceStatus->text().indexOf("Pass", 0, Qt::CaseInsensitive), -1)
        << form.ports[0].LB_DeviceStatus->text().toStdString();
    form.close();
}

// "BETA" on the main form exactly when the flash database is not a released one: a header
// with only the B list is version 2.
TEST_F(ParameterPageOperator, BetaShowsForAFlashDatabaseThatIsNotVersionOne) {
    const fs::path database = station.tool / "FlashDB/Flash.Set";
    const std::string released = ReadText(database);
    std::string beta = released;
    // Changes each A at the start of a line to B, except on the very first line, which has no line
    // feed before it. The search position moves one past each hit, so the loop always advances and
    // ends when no match is left.
    for (std::size_t at = 0; (at = beta.find("\nA", at)) != std::string::npos; ++at) beta[at + 1] = 'B';
    // Fails if the database had no such line, in which case both rounds below would load the same
    // text.
    ASSERT_NE(beta, released);
    for (const auto& [text, shown] : {std::pair{released, false}, std::pair{beta, true}}) {
        // Written before the form is built, so each round has a form that opened with its own
        // version of the database.
        std::ofstream(database, std::ios::binary) << text;
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        EXPECT_EQ(form.Label_Beta->isVisibleTo(&form), shown);
        EXPECT_EQ(form.Label_Beta->text(), "BETA");
        form.close();
    }
    // The fixture does not restore this file, and later tests run ports with it, so the released
    // text has to go back here.
    std::ofstream(database, std::ios::binary) << released;
}

// The Pemu station group: the station name and log folder the operator sets are written to
// System.ini and the next run's customer station log takes them.
TEST_F(ParameterPageOperator, PemuStationNameAndFolderReachSystemIniAndTheStationLog) {
    Option("FUNCTION", "EnabledPemuLog", "1");
    Option("INITIAL", "PemuStation", "ST1");
    // The process id keeps two test programs on one machine apart. Remains of an earlier process
    // with the same id are deleted, because the number of log files is counted at the end.
    const fs::path folder = fs::path(::testing::TempDir()) / ("pemu_log_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    {
        FormRunEngine runEngine;
        TMainForm form(*station.hardware, runEngine, {});
        Start(form);
        ASSERT_TRUE(form.GB_PemuStation->isVisibleTo(&form));
        EXPECT_EQ(form.EDT_PemuStation->text(), "ST1");
        EXPECT_EQ(form.BTN_PemuStationLogPath->text(), "Set Log Path");
        // Before a folder is chosen the button's hint shows MES_Log in the tool folder, so the
        // later change of the hint can be told from its starting value.
        EXPECT_EQ(form.BTN_PemuStationLogPath->toolTip().toStdString(), (station.tool / "MES_Log").string());
        form.EDT_PemuStation->setText("LINE7");
        // setText does not emit editingFinished, which Qt sends when the user presses Enter or
        // leaves the field. It is emitted by hand to have the name stored.
        emit form.EDT_PemuStation->editingFinished();
        // Takes the place of the folder dialog, which would block the test. A path means the
        // operator chose it, and an empty optional further down means the dialog was cancelled.
        form.askPemuLogFolder = [&] { return std::optional<std::string>(folder.string()); };
        ASSERT_TRUE(form.BTN_PemuStationLogPathClick());
        platform::IniFile system(station.tool / "System.ini");
        EXPECT_EQ(system.ReadString("INITIAL", "PemuStation", ""), "LINE7");
        // The stored path ends in a backslash that the chosen folder did not have, and the hint
        // shows the same text. The log is still found in the plain folder below, so the run has to
        // cope with that ending.
        EXPECT_EQ(system.ReadString("INITIAL", "PemuLogPath", ""), folder.string() + "\\");
        EXPECT_EQ(form.BTN_PemuStationLogPath->toolTip().toStdString(), folder.string() + "\\");
        form.askPemuLogFolder = [] { return std::optional<std::string>(); };
        EXPECT_FALSE(form.BTN_PemuStationLogPathClick()) << "a cancelled dialog changes nothing";
        ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
        form.close();
    }
    std::vector<fs::path> logs;
    std::error_code ec;
    // With an error code the iterator of a missing folder is simply at its end and throws nothing.
    // The failure then shows as a wrong number of logs.
    for (const auto& entry : fs::directory_iterator(folder, ec)) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u) << "one port ran";
    // The name typed on the form arrives in the log as its own line with a carriage return and
    // line feed, and not ST1, which System.ini held when the form opened.
    EXPECT_NE(ReadText(logs[0]).find("Station=LINE7\r\n"), std::string::npos) << ReadText(logs[0]);
    fs::remove_all(folder);
}

TEST_F(ParameterPageOperator, IdentifierEditsFollowTheirOptions) {
    struct Case {
        const char* manualExtId;
        bool extIdWritable;
    };
    for (const Case& c : {Case{"0", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.manualExtId);
        // The options are written in each round before the form is built. ManualExtID is the one
        // that varies, so a difference between the rounds is due to it.
        Option("OPTION", "Eui64ByNvme", "1");
        Option("OPTION", "ManualExtID", c.manualExtId);
        Option("OPTION", "ShowUpdateOUI", "1");
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        page.ParameterItemEnableOrNot(true);
        EXPECT_EQ(!page.EDT_ExtId->isReadOnly(), c.extIdWritable);
        // These two stay closed although the page is unlocked, whichever way the extension
        // identifier is entered.
        for (const char* derived : {"Edit_EUI64SN", "Edit_NGUIDSN"})
            EXPECT_FALSE(page.Control(derived)->isEnabled()) << derived << " is derived, never typed";
        // Ticking the update box opens the OUI edit and nothing else; the EUI64 beside it stays
        // derived.
        page.ControlAs<QCheckBox>("CheckBox_Update_OUISN")->setChecked(true);
        EXPECT_TRUE(page.Control("Edit_OUISN")->isEnabled());
        EXPECT_FALSE(page.Control("Edit_EUI64SN")->isEnabled());
        form.close();
    }
}

TEST_F(ParameterPageOperator, ListsFilledByTheStationsOptions) {
    {
        Option("OPTION", "ShowSLCModeSize", "1");
        Option("OPTION", "EnProductionMode", "1");
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        QComboBox* method = page.ControlAs<QComboBox>("ComboBox_CapacityMethod");
        // The fifth method exists while ShowSLCModeSize is on. In the second half of the test,
        // with the option off, four remain.
        ASSERT_EQ(method->count(), 5);
        EXPECT_EQ(method->itemText(4), "SLC Mode");
        QComboBox* pretest = page.ControlAs<QComboBox>("ComboBox_PretestOption");
        // Production mode leaves one pretest choice and closes the list even on the unlocked page,
        // so the operator cannot turn to another mode.
        ASSERT_EQ(pretest->count(), 1);
        EXPECT_EQ(pretest->itemText(0), "Auto Judge Pretest Ref. Mode");
        page.ParameterItemEnableOrNot(true);
        EXPECT_FALSE(pretest->isEnabled());
        form.close();
    }
    Option("OPTION", "ShowSLCModeSize", "0");
    Option("OPTION", "EnProductionMode", "0");
    Option("OPTION", "Vornick", "1");
    Option("OPTION", "Ravenx", "0");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    EXPECT_EQ(page.ControlAs<QComboBox>("ComboBox_CapacityMethod")->count(), 4);
    // 66 items is the list from 50 to 115 C (115 - 50 + 1). A station that shows it uses other
    // limits than those in the table below, so the rest does not apply and the test is skipped,
    // not failed.
    if (form.ParameterPage->ControlAs<QComboBox>("ComboBox_MT1")->count() == 66)
        GTEST_SKIP() << "the demo's flash family has a firmware folder of its own";
    struct Level {
        const char* list;
        const char* caption;
        int last;
    };
    for (const Level& l : {Level{"ComboBox_MT1", "Nand Lvl 3", 125}, Level{"ComboBox_MT2", "Nand Lvl SD", 135},
                           Level{"ComboBox_MT3", "ASIC Lvl 3", 125}, Level{"ComboBox_ASIC_Level_SD", nullptr, 135}}) {
        QComboBox* list = page.ControlAs<QComboBox>(l.list);
        // One item per degree from 50 up to the last: 125 gives 76 items and 135 gives 86. The
        // text of the final item then confirms that the list also ends where it should.
        ASSERT_EQ(list->count(), l.last - 50 + 1) << l.list;
        EXPECT_EQ(list->itemText(list->count() - 1), QString("%1 C").arg(l.last));
        if (l.caption) {
            EXPECT_EQ(page.Caption(l.list), l.caption);
        }
    }
    EXPECT_TRUE(page.ControlAs<QComboBox>("ComboBox_ASIC_Level_SD")->isVisibleTo(&page));
    form.close();
}

// The page's groups and panels carry the names and captions of the design, each holding its
// controls; the retired group is out of view with its lists still bound.
TEST_F(ParameterPageOperator, GroupsAndPanelsHoldTheirControls) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    struct Group {
        const char* name;
        const char* title;  // null: a panel without a caption
        std::vector<const char*> holds;
    };
    // Each row names a container, its caption and some of the controls inside it. Containers
    // appear both as rows and as contents of other rows, so the nesting is covered: GroupBox1
    // holds GroupBox_PretestOption, which in turn holds PL_StaticSlcCnt.
    const Group groups[] = {
        {"GroupBox1", "Select Test Procedure", {"CB_DoPretest", "CB_RDT", "GroupBox_PretestOption", "GroupBoxCHCEMap"}},
        {"GroupBox_PretestOption", "Pretest Option", {"ComboBox_PretestOption", "PL_StaticSlcCnt"}},
        {"GroupBoxCHCEMap", nullptr, {"CB_ChCeMap", "CB_CH0", "CB_CE3"}},
        {"GB_Identify", "Identify/Solid State Disk",
         {"EDT_ModelName", "GroupBox_SNAutoDate", "GroupBox_Interleave", "PL_Eui64ByNvme", "PL_IEEE", "PL_VemoComponentId",
          "PL_Guid", "PL_PciSet", "PL_SNGUID", "GB_VendorID", "ComboBox_CapacityMethod", "ComboBox_DiskSize"}},
        {"GroupBox_SNAutoDate", nullptr, {"CheckBox_AutoDateMask", "Edit_MaskStartPos", "Edit_HexChar"}},
        {"PL_PciSet", nullptr, {"ComboBox_PCIeSpeed", "ComboBox_PCIeLane"}},
        {"PL_Eui64ByNvme", nullptr, {"EDT_Oui", "EDT_ExtId", "EDT_VsExtId"}},
        {"PL_IEEE", nullptr, {"Edit_IEEE", "Edit_EUI64"}},
        {"PL_SNGUID", nullptr, {"CheckBox_Update_OUISN", "Edit_OUISN", "Edit_EUI64SN", "Edit_NGUIDSN"}},
        {"GroupBox_CID", "    ",
         {"CB_OutputUART", "CB_BdbScan", "ComboBox_NPSS", "PL_SeqReadTH", "PL_FixModeEraseCntTH", "PL_PS4MaxPower",
          "PL_PeCycle", "PL_WarningTemp", "PL_CriticalTemp", "Edit_PciVID"}},
        {"PL_SmartThermal", nullptr, {"PL_SmartTemperatureOffset", "PL_ThermalThrottle", "BTN_TemperatureOffsetSet"}},
        {"PL_ThermalThrottle", nullptr, {"CB_EnThermalThrottle", "EDT_MT1", "EDT_MT3", "LB_MT12", "LB_MT32"}},
        {"PL_SmartTemperatureOffset", nullptr, {"ComboBox_SmartTemperature", "Edit_SmartTemperatureValue", "Label_SmartTemperatureRange"}},
        {"PL_PowerClock", nullptr, {"ComboBox_PS0SysClock", "ComboBox_PS0LDPCClock", "ComboBox_PS0FlashClock"}},
        {"GB_FormatDisk", "Format Disk Setting", {"CB_Format", "RB_FAT32", "EDT_FormatLabel"}},
        {"GroupBox_GenLinux", "Gen FFU", {"CheckBox_KeepCID"}},
        {"GroupBox_PowerThermal", "Retired setting item (not using now)",
         {"ComboBox_MT1", "ComboBox_MT2", "ComboBox_MT3", "ComboBox_ASIC_Level_SD", "BTN_PowerStateClock",
          "BTN_ThermalThrotllingSet"}},
    };
    for (const Group& g : groups) {
        QWidget* group = page.findChild<QWidget*>(g.name);
        ASSERT_NE(group, nullptr) << g.name;
        // A row without a title is neither required to be a group box nor checked for a caption.
        if (g.title) {
            auto* box = qobject_cast<QGroupBox*>(group);
            ASSERT_NE(box, nullptr) << g.name;
            EXPECT_EQ(box->title(), g.title);
        }
        for (const char* name : g.holds) {
            QWidget* w = page.findChild<QWidget*>(name);
            ASSERT_NE(w, nullptr) << name;
            // isAncestorOf looks through any depth, so a control may sit in a panel within the
            // group. Moving it to another group fails, while adding a panel in between does not.
            EXPECT_TRUE(group->isAncestorOf(w)) << g.name << " does not hold " << name;
        }
    }
    QWidget* retired = page.findChild<QWidget*>("GroupBox_PowerThermal");
    // isHidden tells whether the widget itself was hidden. isVisible would not do here, since it
    // is also false when merely the surrounding page is out of sight.
    EXPECT_TRUE(retired->isHidden());
    EXPECT_GE(retired->y(), 753) << "below the page";
    for (const char* overlay : {"PL_PsidSet", "PL_TemperatureOffsetSet", "PL_ClockPowerManagement"})
        EXPECT_TRUE(page.findChild<QWidget*>(overlay)->isHidden()) << overlay;
    form.close();
}

// Every caption an operator reads is words, not the control's name cut apart; the few the
// design gives that happen to read like their control's name are its own.
TEST_F(ParameterPageOperator, CaptionsArePlainWordsNeverTheControlsNameSplit) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    // Captions that match the split name although the design gives them that way. The words for
    // these controls are right, so they are counted as read but not compared.
    const std::set<std::string> designs = {"CheckBox_AutoDateMask", "CheckBox_KeepRDTResult", "BTN_EditConfig",
                                           "CB_DownloadEfuseKey", "CB_ProgramEfuseKey",
                                           "CheckBox_LoadConfigFrom", "RB_FAT32", "RB_NTFS", "RB_exFAT",
                                           "RB_Morvek", "RB_Talup"};
    int read = 0;
    for (QWidget* w : page.findChildren<QWidget*>()) {
        const std::string name = w->objectName().toStdString();
        // Leaves out widgets without a name, Qt's own inner parts, whose names start with "qt_",
        // and those that belong to another window.
        if (name.empty() || name.starts_with("qt_") || w->window() != page.window()) continue;  // the dialogs have their own
        QString caption;
        // Buttons carry their text themselves; for other widgets the page is asked for the
        // caption, provided it knows the control by that name. Blank captions, such as one made of
        // spaces, are passed over.
        if (auto* button = qobject_cast<QAbstractButton*>(w)) caption = button->text();
        else if (page.Control(name) != nullptr) caption = page.Caption(name);
        if (caption.trimmed().isEmpty()) continue;
        ++read;
        if (designs.contains(name)) continue;
        // ParameterCaption gives the words obtained from the control's name. The comparison
        // ignores case, so a caption that differs from them in capitals alone still fails.
        EXPECT_NE(caption.trimmed().toLower(), parameter::ParameterCaption(name).toLower())
            << name << " reads \"" << caption.toStdString() << "\"";
        EXPECT_NE(caption.toStdString(), name);
    }
    // Shows that the filters above left a real page's worth of captions to check.
    EXPECT_GT(read, 150);
    EXPECT_EQ(page.Caption("ComboBox_PCIeSpeed"), "PCIe speed");
    EXPECT_EQ(page.ControlAs<QAbstractButton>("CB_RDT")->text(), "Do RDT");
    form.close();
}

// With none of the station's options on, no setting the collect pass fixes or keeps is offered
// as editable: the operator cannot type a value that Save would drop.
TEST_F(ParameterPageOperator, SettingsTheirOptionDoesNotOfferAreNeverShownAndEnabled) {
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    form.PC_Main->setCurrentWidget(form.TS_Parameter);
    page.ParameterItemEnableOrNot(true);
    settings::SYSTEM_INI system;
    settings::SystemIniExtras extras;
    // The options are read from the same System.ini the form used, apart from the form, so the
    // test can decide by itself which settings ought to be withheld.
    ASSERT_TRUE(settings::ReadSystemIni(station.tool, system, extras).ok());
    int gated = 0;
    for (const auto& row : parameter::ParameterRows()) {
        // Settings that have no option, or whose option is on, may be offered; what remains are
        // those the page must withhold.
        if (!row.option || row.option(system)) continue;
        ++gated;
        QWidget* w = page.Control(row.control);
        ASSERT_NE(w, nullptr) << row.control;
        // Being hidden is enough and so is being disabled. Only a setting that can be both seen
        // and edited breaks the rule.
        EXPECT_FALSE(w->isVisibleTo(&page) && w->isEnabled()) << row.control << " is offered though its option is off";
    }
    // If the station's defaults turned most options on, few rows would be left, and this line says
    // so.
    EXPECT_GT(gated, 10);
    form.close();
}

TEST_F(ParameterPageOperator, OptionRowsShowAndHideTheirPanels) {
    struct Case {
        const char* key;
        std::vector<const char*> shows;  // the panel and a control it holds
    };
    const Case cases[] = {
        {"ShowGUID", {"PL_Guid", "EDT_Guid"}},
        {"ShowVemoComponentId", {"PL_VemoComponentId", "EDT_VemoComponentId"}},
        {"ShowStaticSlcCnt", {"PL_StaticSlcCnt", "EDT_StaticSlcCnt"}},
        {"ShowFixModeEraseCntTH", {"PL_FixModeEraseCntTH", "EDT_FixModeEraseCntTH"}},
        {"ShowSeqReadTH", {"PL_SeqReadTH", "CMB_SeqReadTH"}},
        {"ShowPeCycle", {"PL_PeCycle", "EDT_PeCycle"}},
        {"ShowWarningTemp", {"PL_WarningTemp", "EDT_WarningTemp"}},
        {"ShowCriticalTemp", {"PL_CriticalTemp", "EDT_CriticalTemp"}},
        {"ShowPs4MaxPower", {"PL_PS4MaxPower", "EDT_PS4MaxPower"}},
        {"ShowUpdateOUI", {"PL_SNGUID", "Edit_OUISN"}},
        {"ShowCHCEMap", {"GroupBoxCHCEMap", "CB_CH0"}},
        {"FormatEnable", {"GB_FormatDisk", "CB_Format"}},
        {"ShowThermalThrottle", {"PL_ThermalThrottle", "EDT_MT1"}},
        {"ShowSmartTemperature", {"PL_SmartTemperatureOffset", "ComboBox_SmartTemperature"}},
        {"Eui64ByNvme", {"PL_Eui64ByNvme", "EDT_Oui"}},
    };
    // All the options are switched together, first on and then off. The second round shows that a
    // panel really disappears and is not simply visible regardless of its option.
    for (const bool on : {true, false}) {
        for (const Case& c : cases) Option("OPTION", c.key, on ? "1" : "0");
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        form.PC_Main->setCurrentWidget(form.TS_Parameter);
        parameter::TFM_ParameterPage& page = *form.ParameterPage;
        for (const Case& c : cases)
            for (const char* name : c.shows) {
                QWidget* w = page.findChild<QWidget*>(name);
                ASSERT_NE(w, nullptr) << name;
                // isVisibleTo asks whether the widget would show if the page did, so a panel
                // counts as hidden only through itself or something between it and the page.
                EXPECT_EQ(w->isVisibleTo(&page), on) << c.key << (on ? " on: " : " off: ") << name;
            }
        // This panel runs against the others: it gives way to PL_Eui64ByNvme when that option is
        // on and returns when it is off, so one of the two is shown at a time.
        EXPECT_EQ(page.findChild<QWidget*>("PL_IEEE")->isVisibleTo(&page), !on) << "the other identifier panel";
        form.close();
    }
}

// The throttle levels and the fixed SMART temperature each read their range on their own line,
// right of the edit; the range labels open and close with the edits they belong to.
TEST_F(ParameterPageOperator, ThermalAndSmartTemperatureRangesSitBesideTheirEditsAndFollowTheirSwitches) {
    Option("OPTION", "ShowThermalThrottle", "1");
    Option("OPTION", "ShowSmartTemperature", "1");
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    form.PC_Main->setCurrentWidget(form.TS_Parameter);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    // Lets Qt carry out the pending layout work. The positions compared below would otherwise be
    // those from before the page was laid out.
    QApplication::processEvents();
    struct Range {
        const char* edit;
        const char* caption;
        const char* label;
        const char* text;
        const char* panel;
    };
    const Range ranges[] = {
        {"EDT_MT1", "LB_MT1", "LB_MT12", "(50~115)", "PL_ThermalThrottle"},
        {"EDT_MT2", "LB_MT2", "LB_MT22", "(50~120)", "PL_ThermalThrottle"},
        {"EDT_MT3", "LB_MT3", "LB_MT32", "(50~130)", "PL_ThermalThrottle"},
        {"Edit_SmartTemperatureValue", "Label_SmartTemperatureValue", "Label_SmartTemperatureRange", "(0~100)",
         "PL_SmartTemperatureOffset"},
    };
    for (const Range& r : ranges) {
        auto* edit = page.findChild<QWidget*>(r.edit);
        auto* caption = page.findChild<QLabel*>(r.caption);
        auto* label = page.findChild<QLabel*>(r.label);
        // Checked before use, as findChild gives null for an unknown name and the next lines read
        // from all three.
        ASSERT_TRUE(edit && caption && label) << r.label;
        EXPECT_EQ(label->text(), r.text);
        EXPECT_FALSE(caption->text().contains('~')) << r.caption << ": the range is the label's";
        EXPECT_TRUE(page.findChild<QWidget*>(r.panel)->isAncestorOf(label)) << r.label;
        EXPECT_TRUE(label->isVisibleTo(&page)) << r.label;
        // On the edit's line: right of it, its middle within the edit's height; the caption left.
        const QRect e(edit->mapTo(&page, QPoint(0, 0)), edit->size());
        const QRect l(label->mapTo(&page, QPoint(0, 0)), label->size());
        const QRect c(caption->mapTo(&page, QPoint(0, 0)), caption->size());
        EXPECT_GE(l.left(), e.right()) << r.label;
        // The middle of the label is tested against the edit's height, which allows labels and
        // edits of different heights on one line but not a label in the row above or below.
        EXPECT_TRUE(l.center().y() >= e.top() && l.center().y() <= e.bottom()) << r.label;
        EXPECT_LE(c.right(), e.left()) << r.caption;
        EXPECT_TRUE(c.center().y() >= e.top() && c.center().y() <= e.bottom()) << r.caption;
    }

    page.ParameterItemEnableOrNot(true);
    auto* throttle = page.ControlAs<QAbstractButton>("CB_EnThermalThrottle");
    auto* option = page.ControlAs<QComboBox>("ComboBox_SmartTemperature");
    ASSERT_TRUE(throttle && option);
    for (const bool on : {true, false}) {
        // click toggles the box and emits clicked as the operator's press would, which setChecked
        // does not do. It is used just when the state differs, because a click on a box already
        // right would turn it the wrong way.
        if (throttle->isChecked() != on) throttle->click();
        for (const char* name : {"LB_MT1", "LB_MT12", "EDT_MT1", "LB_MT22", "LB_MT32", "EDT_MT3"})
            EXPECT_EQ(page.findChild<QWidget*>(name)->isEnabled(), on) << name << " with throttling " << on;
        const int item = on ? 1 : 2;  // "Fix", then "Clamp"
        option->setCurrentIndex(item);
        emit option->activated(item);
        for (const char* name : {"Edit_SmartTemperatureValue", "Label_SmartTemperatureRange"})
            EXPECT_EQ(page.findChild<QWidget*>(name)->isEnabled(), on) << name << " with option " << item;
    }
    // Locked, every one of them is closed whatever its switch says.
    throttle->click();
    option->setCurrentIndex(1);
    emit option->activated(1);
    // The throttle was left off by the loop, so the click above turned it on, and item 1 opens the
    // temperature edit. With both switches open, it is the lock that has to close the fields.
    page.ParameterItemEnableOrNot(false);
    for (const Range& r : ranges)
        for (const char* name : {r.edit, r.caption, r.label})
            EXPECT_FALSE(page.findChild<QWidget*>(name)->isEnabled()) << name << " while the page is locked";
    // Noted before this form closes, for comparison with the form built without the thermal panel.
    const int smartTopWithThermal = page.findChild<QWidget*>("PL_SmartTemperatureOffset")->y();
    form.close();

    // Without the thermal panel the SMART settings move up to the top of their panel.
    Option("OPTION", "ShowThermalThrottle", "0");
    TMainForm bare(*station.hardware, runs, {});
    Start(bare);
    bare.PC_Main->setCurrentWidget(bare.TS_Parameter);
    QApplication::processEvents();
    QWidget* thermal = bare.ParameterPage->findChild<QWidget*>("PL_ThermalThrottle");
    QWidget* smart = bare.ParameterPage->findChild<QWidget*>("PL_SmartTemperatureOffset");
    EXPECT_FALSE(thermal->isVisibleTo(bare.ParameterPage));
    EXPECT_TRUE(smart->isVisibleTo(bare.ParameterPage));
    // The panel has to rise by more than half the height of the missing one. The size hint is used
    // because a hidden panel is not laid out and its actual height says nothing. The half leaves
    // room for differences in spacing between the two layouts.
    EXPECT_LT(smart->y(), smartTopWithThermal - thermal->sizeHint().height() / 2) << "a gap where the thermal panel was";
    bare.close();
}

TEST_F(ParameterPageOperator, SaveWithoutALightSwitchImageSaysFilePathErrorAndSkipsTheClockRule) {
    const fs::path demo = station.tool / "Config/Demo.ini";
    platform::IniFile config(demo);
    // This flash part leads to no light-switch image, and without one there is nothing to check
    // the stored clock against.
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "FlashPartNum", "Toshiba bics3 NoImage").ok());
    ASSERT_TRUE(config.WriteString("TESTPROCEDURE", "FlashClock", "7").ok());
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    page.ParameterItemEnableOrNot(true);
    messages.Clear();
    EXPECT_TRUE(page.BTN_ConfigSaveClick()) << "the clock rule is skipped";
    ASSERT_GE(messages.Count(), 1u);
    // The caption carries the whole message and the text is empty. Save still succeeds, so a
    // missing image is reported without keeping the operator from storing the configuration.
    EXPECT_EQ(messages.Messages()[0].caption, "File Path Error");
    EXPECT_EQ(messages.Messages()[0].text, "");
    form.close();
}

// The demo tool folder carries its flash family's light-switch document and image where the page
// looks for them: a Save checks the clock rule against the image without a path error and
// bundles the image (as the ISP's and, with RDTUseISPLightSwitch, the RDT's light switch) and
// its document with the configuration.
TEST_F(ParameterPageOperator, SaveOnTheDemoFindsTheFamilyLightSwitchAndBundlesIt) {
    const fs::path bundlePath = station.tool / "Config/Demo.bin";
    // A bundle left by an earlier test must not be mistaken for the one this Save writes.
    fs::remove(bundlePath);
    TMainForm form(*station.hardware, runs, {});
    Start(form);
    parameter::TFM_ParameterPage& page = *form.ParameterPage;
    page.ParameterItemEnableOrNot(true);
    messages.Clear();
    EXPECT_TRUE(page.BTN_ConfigSaveClick());
    // The messages are gone through one by one, since Save may have other things to say; just this
    // caption would mean the image was not found.
    for (const auto& m : messages.Messages()) EXPECT_NE(m.caption, "File Path Error") << m.text;
    form.close();

    const std::string file = ReadText(bundlePath);
    fs::remove(bundlePath);
    // A view into the string, not a copy. The bundle's slots are read through it further down, so
    // the string has to stay unchanged until the end, while the file itself can already be
    // deleted.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    auto bundle = settings::ParseConfigBundle(bytes);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    const std::string image = ReadText(station.tool / "LightSwitch/SamsungV5/Demo_LightSwitch.bin");
    const std::string csv = ReadText(station.tool / "LightSwitch/SamsungV5/Demo_LightSwitch.csv");
    // Confirms that the source files were found. Two unreadable files would otherwise give empty
    // strings, which could match empty slots.
    ASSERT_EQ(image.size(), 4096u);
    ASSERT_FALSE(csv.empty());
    // Copies one slot out as a string, so that it can be compared directly with the file it should
    // have come from.
    const auto slot = [&](std::size_t n) {
        const auto data = bundle.value().Data(bytes, n);
        return std::string(data.begin(), data.end());
    };
    EXPECT_EQ(slot(settings::kSlotIspLs), image);
    // The same image is expected in two slots, because here the RDT uses the ISP's light switch.
    // Filling one slot alone would pass the check above and fail this one.
    EXPECT_EQ(slot(settings::kSlotRdtLs), image);
    EXPECT_EQ(slot(settings::kSlotLsCsv), csv);
}

TEST_F(ParameterPageOperator, CidGroupCaptionFollowsTheIspCidOption) {
    for (const char* show : {"1", "0"}) {
        Option("OPTION", "ShowModifyISPCID", show);
        Option("OPTION", "EditLightSwitch", "0");
        TMainForm form(*station.hardware, runs, {});
        Start(form);
        // With the option on, the title is four spaces and not an empty string; with it off, it
        // names the settings and has a space at each end. The pointer is made a std::string so
        // that the text is compared and not the address.
        EXPECT_EQ(form.ParameterPage->GroupBox_CID->title(), std::string(show) == "1" ? "    " : " CID(Lightswitch) Setting ");
        form.close();
    }
}

// "Erase whole card" stands with the special-run boxes beside the page control; checked at
// Start, the port's run erases the whole card and ends there.
TEST_F(ParameterPageOperator, EraseWholeCardReachesTheRun) {
    Option("OPTION", "ShowEraseWholeCard", "1");
    FormRunEngine runEngine;
    TMainForm form(*station.hardware, runEngine, {});
    Start(form);
    ASSERT_NE(form.CB_EraseWholeCard, nullptr);
    // Tests whether the box itself was hidden, which is what the option governs.
    EXPECT_FALSE(form.CB_EraseWholeCard->isHidden());
    QWidget* column = form.findChild<QWidget*>("PL_SpecialRun");
    ASSERT_NE(column, nullptr);
    // The casts give the list one element type. Without them the compiler could not deduce it from
    // different kinds of widget.
    for (QWidget* box : {static_cast<QWidget*>(form.CB_EraseWholeCard), static_cast<QWidget*>(form.CheckBox_ClearSmart),
                         static_cast<QWidget*>(form.CheckBox_EraseSysBlock)})
        EXPECT_TRUE(column->isAncestorOf(box)) << box->objectName().toStdString();
    // The column stands outside the page control, so changing tabs does not take these boxes away.
    EXPECT_FALSE(form.PC_Main->isAncestorOf(column));
    // Qt reads a single ampersand in a button's text as the mark of a shortcut key, so it is
    // doubled to appear once on screen.
    EXPECT_EQ(form.CheckBox_ClearSmart->text(), "Clear Smart &&\nUnformat");
    form.CB_EraseWholeCard->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(RunFirstPort(form, runEngine));
    // The final status names the erase, which shows that the tick reached the run and that no
    // later stage replaced the text.
    EXPECT_NE(form.ports[0].LB_DeviceStatus->text().indexOf("Erase whole card"), -1)
        << form.ports[0].LB_DeviceStatus->text().toStdString();
    form.close();
}

}  // namespace
}  // namespace fabtool::ui
