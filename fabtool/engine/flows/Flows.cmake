# The port workers, their flow selection and the flows they run.
set(FAB_FLOWS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/flows)
add_library(fab_engine_flows STATIC
  ${FAB_FLOWS_DIR}/ChunkDownloads.cpp
  ${FAB_FLOWS_DIR}/FlowContext.cpp
  ${FAB_FLOWS_DIR}/FlowDispatch.cpp
  ${FAB_FLOWS_DIR}/FlowSelection.cpp
  ${FAB_FLOWS_DIR}/FlowStepsPending.cpp
  ${FAB_FLOWS_DIR}/PortWorker.cpp
  ${FAB_FLOWS_DIR}/Pretest.cpp
  ${FAB_FLOWS_DIR}/UiCall.cpp)
# The device-command jobs: serial change, firmware pretest, SPI ROM, firmware update, SMART.
target_sources(fab_engine_flows PRIVATE
  ${FAB_FLOWS_DIR}/DriveJobFlows.cpp
  ${FAB_FLOWS_DIR}/FwPretestInitialFlow.cpp
  ${FAB_FLOWS_DIR}/MpInfoPages.cpp
  ${FAB_FLOWS_DIR}/SnChangerFlow.cpp)
target_include_directories(fab_engine_flows PUBLIC ${FAB_FLOWS_DIR})
target_link_libraries(fab_engine_flows PUBLIC fab_engine_library fab_device fab_engine_run fab_settings fab_helpers fab_platform
                      Threads::Threads)

fab_add_test(engine_flows_tests
  SOURCES ${FAB_FLOWS_DIR}/tests/FlowContextTest.cpp ${FAB_FLOWS_DIR}/tests/FlowSelectionTest.cpp
          ${FAB_FLOWS_DIR}/tests/PortWorkerTest.cpp ${FAB_FLOWS_DIR}/tests/PretestTest.cpp
  LIBS fab_engine_flows)
target_include_directories(engine_flows_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
