# The main window: the rules it follows without widgets (command line, title, message box
# geometry, power sequences), its forms, and the program.
set(FAB_UI_MAIN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/main)
add_library(fab_ui_main_model STATIC
  ${FAB_UI_MAIN_DIR}/MessageBoxLayout.cpp
  ${FAB_UI_MAIN_DIR}/PowerSequences.cpp
  ${FAB_UI_MAIN_DIR}/StartupRules.cpp)
target_include_directories(fab_ui_main_model PUBLIC ${FAB_UI_MAIN_DIR})
target_link_libraries(fab_ui_main_model PUBLIC fab_platform)

add_library(fab_ui_main STATIC
  ${FAB_UI_MAIN_DIR}/FormRunEngine.cpp
  ${FAB_UI_MAIN_DIR}/FormRunEngineFinish.cpp
  ${FAB_UI_MAIN_DIR}/FormStations.cpp
  ${FAB_UI_MAIN_DIR}/FormRunEngineRdt.cpp
  ${FAB_UI_MAIN_DIR}/StationHardware.cpp
  ${FAB_UI_MAIN_DIR}/TFM_MsgBox.cpp
  ${FAB_UI_MAIN_DIR}/TMainForm.cpp
  ${FAB_UI_MAIN_DIR}/TMainFormLayout.cpp
  ${FAB_UI_MAIN_DIR}/TMainFormPages.cpp
  ${FAB_UI_MAIN_DIR}/TMainFormDebug.cpp)
target_link_libraries(fab_ui_main PUBLIC fab_ui_main_model fab_ui_ports_model fab_engine_library fab_engine_run
  fab_engine_control
  fab_settings fab_device fab_fixture_control mornel2 simdrive fab_engine_format_simulation fab_platform Qt6::Widgets
  fab_parameter_page fab_idtable_widgets fab_ui_rdt_forms fab_ui_results_forms fab_ui_results_device
  fab_lightswitch_editor_widgets fab_stations_links fab_engine_rdt_library)

add_executable(VX4810QT_FabTool ${FAB_UI_MAIN_DIR}/FabToolMain.cpp)
target_link_libraries(VX4810QT_FabTool PRIVATE fab_ui_main)
set_target_properties(VX4810QT_FabTool PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${FAB_TOOL_DIR})
add_dependencies(VX4810QT_FabTool Fabprobe VX4807QTDLL fab_tool_root_maker_library tool_template)
if(TARGET Kestrup)
  add_dependencies(VX4810QT_FabTool Kestrup)
endif()

fab_add_test(ui_main_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/StartupRulesTest.cpp ${FAB_UI_MAIN_DIR}/tests/MessageBoxLayoutTest.cpp
          ${FAB_UI_MAIN_DIR}/tests/PowerSequencesTest.cpp
  LIBS fab_ui_main_model)

fab_add_test(ui_main_form_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/MainFormTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_main_form_tests VX4810QT_FabTool)
# A stand-in for the companion program that records the arguments it is started with.
add_executable(argument_recorder ${FAB_UI_MAIN_DIR}/tests/ArgumentRecorder.cpp)
add_dependencies(ui_main_form_tests argument_recorder)
target_compile_definitions(ui_main_form_tests PRIVATE
  ARGUMENT_RECORDER="$<PATH:RELATIVE_PATH,$<TARGET_FILE:argument_recorder>,${CMAKE_BINARY_DIR}>")

# The main form on the same drives behind a PCIe-switch fixture: a process of its own, since the
# process has one simulation.
fab_add_test(ui_main_fixture_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/MainFormFixtureTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_main_fixture_tests VX4810QT_FabTool)

# The main form on the same drives, the first one on a one-slot power board: a process of its own.
fab_add_test(ui_main_one_slot_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/MainFormOneSlotTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_main_one_slot_tests VX4810QT_FabTool)

# The unattended "/s Demo.ini" run of the program on the twelve simulated drives, twice: the
# program as the line starts it, in a process of its own.
fab_add_test(ui_run_end_to_end_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/RunEndToEndTest.cpp
  LIBS fab_settings fab_platform)
add_dependencies(ui_run_end_to_end_tests VX4810QT_FabTool demo_images)

# The station links end to end: the program on the twelve simulated drives, the test as the
# serial controller (a pseudo-terminal), the line server and the station program.
fab_add_test(ui_station_end_to_end_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/StationEndToEndTest.cpp
  LIBS fab_stations fab_settings fab_platform)
add_dependencies(ui_station_end_to_end_tests VX4810QT_FabTool demo_images)

# Station peers written from the wire layouts against the main form and the real run engine on
# the twelve simulated drives: a process of its own, since the process has one simulation.
fab_add_test(ui_station_peer_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/StationPeerTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_station_peer_tests VX4810QT_FabTool demo_images)

# What the station side hands the links after a run.
fab_add_test(ui_main_station_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/FormStationsTest.cpp
  LIBS fab_ui_main)

# The RDTResult page on the twelve simulated drives with the real run engine, in a process of its
# own (its reads change the drives' state).
fab_add_test(ui_rdt_page_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/RdtPageEndToEndTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_rdt_page_tests VX4810QT_FabTool demo_images)

# The main form's settings wiring (Load Config From at start, Save Config As, barcode columns,
# the light-switch editor button): a process of its own, since the process has one simulation.
fab_add_test(ui_main_settings_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/MainFormSettingsTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_main_settings_tests VX4810QT_FabTool)

# What unattended runs leave behind: each serial handed out once (a second run going on from the
# first, a range that runs out), and one outcome per port in its marker, row and answers.
fab_add_test(ui_run_outcome_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/RunOutcomeEndToEndTest.cpp
  LIBS fab_settings fab_platform)
add_dependencies(ui_run_outcome_tests VX4810QT_FabTool demo_images)

# The flows' run logs, traces and result lines of the demo run and of injected-fault runs, against
# golden copies (tests/golden/flows).
fab_add_test(ui_flow_golden_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/FlowStepsGoldenTest.cpp
  LIBS fab_settings fab_platform)
add_dependencies(ui_flow_golden_tests VX4810QT_FabTool demo_images)

# The product-level grade on the main form's mode labels, from the drives' RDT records; a process
# of its own (its simulation gives two drives RDT failures).
fab_add_test(ui_rdt_grade_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/RdtGradeEndToEndTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_rdt_grade_tests VX4810QT_FabTool demo_images)

# The RDT record's judgements and reports in unattended runs: program times, the worker's RDT
# report under the name its options choose, the Pemu report at the end of the station log.
fab_add_test(ui_rdt_run_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/RdtRunEndToEndTest.cpp
  LIBS fab_settings fab_platform)
add_dependencies(ui_rdt_run_tests VX4810QT_FabTool demo_images)

# The Parameter page as an operator uses it: wheel and keys over lists, values the page cannot
# show, the Save refusals and the option-filled lists; a process of its own (one simulation).
fab_add_test(ui_parameter_page_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/ParameterPageOperatorTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_parameter_page_tests VX4810QT_FabTool)

# The flash selection on drives of the test's own simulation: a process of its own.
fab_add_test(ui_flash_selection_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/FlashSelectionTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_flash_selection_tests VX4810QT_FabTool)

# What the main form shows after a run (the port panels' new identity, the FFU button's run, the
# Zov page) on the twelve simulated drives with the real run engine: a process of its own.
fab_add_test(ui_run_display_tests
  SOURCES ${FAB_UI_MAIN_DIR}/tests/RunDisplayEndToEndTest.cpp
  LIBS fab_ui_main)
add_dependencies(ui_run_display_tests VX4810QT_FabTool demo_images)
