# What the RDT pages make of the record (the record itself, its texts and report files are the
# engine's, fabtool/engine/rdt): the 8-port memos, the per-port tables, the page's read flow.
# Plain code, tested without widgets.
add_library(fab_ui_rdt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/RdtPortTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RdtRunWait.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RdtPageFlow.cpp)
target_include_directories(fab_ui_rdt PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_ui_rdt PUBLIC fab_engine_rdt fab_ui_results fab_helpers fab_platform fab_results)

fab_add_test(ui_rdt_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RdtPortTablesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/RdtRunWaitTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/RdtPageFlowTest.cpp
  LIBS fab_ui_rdt)
target_include_directories(ui_rdt_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${PROJECT_SOURCE_DIR}/fabtool/engine/rdt/tests)
set_target_properties(fab_ui_rdt ui_rdt_tests PROPERTIES AUTOMOC OFF)

# The RDT read tool over the program's device layer, tested on simulated drives.
add_library(fab_ui_rdt_device STATIC ${CMAKE_CURRENT_LIST_DIR}/RdtReadTool.cpp)
target_include_directories(fab_ui_rdt_device PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_ui_rdt_device PUBLIC fab_ui_rdt fab_device fab_helpers)
set_target_properties(fab_ui_rdt_device PROPERTIES AUTOMOC OFF)
if(TARGET simdrive)
  fab_add_test(ui_rdt_device_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RdtReadToolTest.cpp
               LIBS fab_ui_rdt_device fab_engine_rdt_flows simdrive)
  target_include_directories(ui_rdt_device_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  set_target_properties(ui_rdt_device_tests PROPERTIES AUTOMOC OFF)
endif()

# The RDT forms and tabs (Qt Widgets), thin over the views above; the main window embeds them.
add_library(fab_ui_rdt_forms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/forms/TFM_DieBadInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms/TS_RDT.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms/TS_8PortRdtInfo.cpp)
target_include_directories(fab_ui_rdt_forms PUBLIC ${CMAKE_CURRENT_LIST_DIR}/forms)
target_link_libraries(fab_ui_rdt_forms PUBLIC fab_ui_rdt Qt6::Widgets)
target_include_directories(fab_ui_rdt_forms PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
fab_add_test(ui_rdt_forms_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RdtFormsTest.cpp LIBS fab_ui_rdt_forms)
target_include_directories(ui_rdt_forms_tests PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/engine/rdt/tests)
