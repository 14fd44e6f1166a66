# The per-port run record, its work buffers and report blocks, and the reporter through which
# the engine reaches the operator.
set(FAB_RUN_DIR ${CMAKE_CURRENT_SOURCE_DIR}/run)
add_library(fab_engine_run STATIC
  ${FAB_RUN_DIR}/PortBuffers.cpp
  ${FAB_RUN_DIR}/PortResultSummary.cpp
  ${FAB_RUN_DIR}/PortRunRecord.cpp
  ${FAB_RUN_DIR}/ReportBlock.cpp
  ${FAB_RUN_DIR}/RunMasks.cpp
  ${FAB_RUN_DIR}/RunReporter.cpp)
target_include_directories(fab_engine_run PUBLIC ${FAB_RUN_DIR})
target_link_libraries(fab_engine_run PUBLIC fab_platform fabprobe_api fab_results)

fab_add_test(engine_run_tests
  SOURCES ${FAB_RUN_DIR}/tests/PortBuffersTest.cpp ${FAB_RUN_DIR}/tests/PortRunRecordTest.cpp
          ${FAB_RUN_DIR}/tests/RunMasksTest.cpp
  LIBS fab_engine_run)
