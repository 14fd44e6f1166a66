# Result texts of a port: the finish prompt's answer and the bad-block window's counts (the
# error-code tables and the report-status texts live with the engine's results). Plain code, tested without widgets.
add_library(fab_ui_results STATIC ${CMAKE_CURRENT_LIST_DIR}/BadBlockMap.cpp)
target_include_directories(fab_ui_results PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_ui_results PUBLIC fab_result_texts)

fab_add_test(ui_results_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BadBlockMapTest.cpp
  LIBS fab_ui_results)
set_target_properties(fab_ui_results ui_results_tests PROPERTIES AUTOMOC OFF)

# The bad-block window's read of a drive over the program's device layer, tested on simulated
# drives.
add_library(fab_ui_results_device STATIC ${CMAKE_CURRENT_LIST_DIR}/BadBlockRead.cpp)
target_include_directories(fab_ui_results_device PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_ui_results_device PUBLIC fab_ui_results fab_device fab_helpers fab_results)
set_target_properties(fab_ui_results_device PROPERTIES AUTOMOC OFF)
if(TARGET simdrive)
  fab_add_test(ui_results_device_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/BadBlockReadTest.cpp
               LIBS fab_ui_results_device simdrive)
  target_include_directories(ui_results_device_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  set_target_properties(ui_results_device_tests PROPERTIES AUTOMOC OFF)
endif()

# The forms (Qt Widgets), thin over the texts above; the main window embeds them.
add_library(fab_ui_results_forms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/forms/TFM_ErrorCodeDefine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms/TFM_ReportStatus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms/TFM_MPFinishPopChangeDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/forms/TFM_BadInfo.cpp)
target_include_directories(fab_ui_results_forms PUBLIC ${CMAKE_CURRENT_LIST_DIR}/forms)
target_link_libraries(fab_ui_results_forms PUBLIC fab_ui_results Qt6::Widgets)
target_include_directories(fab_ui_results_forms PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
fab_add_test(ui_results_forms_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ResultsFormsTest.cpp
             LIBS fab_ui_results_forms)
