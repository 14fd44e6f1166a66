# The RDT record as the program reads it, and what a run and the RDT pages make of it: the
# record's fields and judgements (program times, product-level grade), its texts and report
# files, and the judgements a port's flow asks for. Plain code, tested without widgets.
set(FAB_RDT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(fab_engine_rdt STATIC
  ${FAB_RDT_DIR}/RdtResult.cpp
  ${FAB_RDT_DIR}/RdtRecordView.cpp
  ${FAB_RDT_DIR}/RdtTexts.cpp
  ${FAB_RDT_DIR}/RdtReportFiles.cpp)
target_include_directories(fab_engine_rdt PUBLIC ${FAB_RDT_DIR})
target_link_libraries(fab_engine_rdt PUBLIC fab_result_texts fab_helpers fab_platform fab_results)

fab_add_test(engine_rdt_tests
  SOURCES ${FAB_RDT_DIR}/tests/RdtResultTest.cpp
          ${FAB_RDT_DIR}/tests/RdtTextsTest.cpp
          ${FAB_RDT_DIR}/tests/RdtReportFilesTest.cpp
  LIBS fab_engine_rdt)
# Relative to the source root: the test finds the source tree at run time.
file(RELATIVE_PATH RDT_GOLDEN_RELATIVE ${PROJECT_SOURCE_DIR} ${FAB_RDT_DIR}/tests/golden)
target_compile_definitions(engine_rdt_tests PRIVATE RDT_GOLDEN_DIR="${RDT_GOLDEN_RELATIVE}")
target_include_directories(engine_rdt_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

# The judgements wired into a port's flow: the product-level grade (with the drive's WPRO count
# read over the device layer), the program-time check and the worker's RDT report.
add_library(fab_engine_rdt_flows STATIC ${FAB_RDT_DIR}/RdtDeviceWpro.cpp ${FAB_RDT_DIR}/RdtFlowServices.cpp)
target_include_directories(fab_engine_rdt_flows PUBLIC ${FAB_RDT_DIR})
target_link_libraries(fab_engine_rdt_flows PUBLIC fab_engine_rdt fab_engine_flows fab_device fab_helpers)
fab_add_test(engine_rdt_flows_tests SOURCES ${FAB_RDT_DIR}/tests/RdtFlowServicesTest.cpp LIBS fab_engine_rdt_flows)
target_include_directories(engine_rdt_flows_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

# The RDT page's direct read of one port through the real Fabprobe.dll, tested on simulated drives.
add_library(fab_engine_rdt_library STATIC ${FAB_RDT_DIR}/RdtDirectRead.cpp)
target_include_directories(fab_engine_rdt_library PUBLIC ${FAB_RDT_DIR})
target_link_libraries(fab_engine_rdt_library PUBLIC fab_engine_rdt fabprobe_api fab_platform)
if(TARGET simdrive AND TARGET Fabprobe AND TARGET VX4807QTDLL)
  fab_add_test(engine_rdt_library_tests SOURCES ${FAB_RDT_DIR}/tests/RdtDirectReadTest.cpp
               LIBS fab_engine_rdt_library simdrive)
  add_dependencies(engine_rdt_library_tests Fabprobe VX4807QTDLL)
  target_include_directories(engine_rdt_library_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
