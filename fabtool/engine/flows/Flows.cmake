# The port workers, their flow selection and the flows they run.
set(FAB_FLOWS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/flows)
add_library(fab_engine_flows STATIC
  ${FAB_FLOWS_DIR}/ChunkDownloads.cpp
  ${FAB_FLOWS_DIR}/DeviceInformation.cpp
  ${FAB_FLOWS_DIR}/DriveChecks.cpp
  ${FAB_FLOWS_DIR}/CopyCompare.cpp
  ${FAB_FLOWS_DIR}/FlowContext.cpp
  ${FAB_FLOWS_DIR}/FlowDispatch.cpp
  ${FAB_FLOWS_DIR}/FlowSelection.cpp
  ${FAB_FLOWS_DIR}/FlowStepsPending.cpp
  ${FAB_FLOWS_DIR}/MpispDownload.cpp
  ${FAB_FLOWS_DIR}/NormalFlow.cpp
  ${FAB_FLOWS_DIR}/MpInfoFlash.cpp
  ${FAB_FLOWS_DIR}/PsidCheck.cpp
  ${FAB_FLOWS_DIR}/SystemBlockFlows.cpp
  ${FAB_FLOWS_DIR}/PortWorker.cpp
  ${FAB_FLOWS_DIR}/PostRunFormat.cpp
  ${FAB_FLOWS_DIR}/Pretest.cpp
  ${FAB_FLOWS_DIR}/QcFlow.cpp
  ${FAB_FLOWS_DIR}/RdtFromSysBlocks.cpp
  ${FAB_FLOWS_DIR}/RdtReadBack.cpp
  ${FAB_FLOWS_DIR}/SlcNamespaceSplit.cpp
  ${FAB_FLOWS_DIR}/UiCall.cpp)
# The device-command jobs: serial change, firmware pretest, SPI ROM, firmware update, SMART.
target_sources(fab_engine_flows PRIVATE
  ${FAB_FLOWS_DIR}/DriveJobFlows.cpp
  ${FAB_FLOWS_DIR}/FwPretestInitialFlow.cpp
  ${FAB_FLOWS_DIR}/SnChangerFlow.cpp)
target_include_directories(fab_engine_flows PUBLIC ${FAB_FLOWS_DIR})
target_link_libraries(fab_engine_flows PUBLIC fab_engine_library fab_engine_rdt fab_engine_format fab_device fab_engine_run fab_images fab_results fab_settings fab_helpers fab_platform
                      Threads::Threads)

fab_add_test(engine_flows_tests
  SOURCES ${FAB_FLOWS_DIR}/tests/FlowContextTest.cpp ${FAB_FLOWS_DIR}/tests/FlowSelectionTest.cpp
          ${FAB_FLOWS_DIR}/tests/PortWorkerTest.cpp ${FAB_FLOWS_DIR}/tests/PretestTest.cpp
          ${FAB_FLOWS_DIR}/tests/DeviceInformationTest.cpp ${FAB_FLOWS_DIR}/tests/RdtFromSysBlocksTest.cpp
  LIBS fab_engine_flows)
target_include_directories(engine_flows_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
# Against the simulated drives through the program's device objects.
if(TARGET simdrive)
  target_sources(engine_flows_tests PRIVATE ${FAB_FLOWS_DIR}/tests/PcieLaneSimTest.cpp)
  target_link_libraries(engine_flows_tests PRIVATE simdrive)
endif()

# Ports prepared from the demo product over the built tool folder's simulated drives, through
# the real libraries: the flows' end-to-end tests build on it.
if(TARGET simdrive AND TARGET Fabprobe AND TARGET VX4807QTDLL AND TARGET fab_images)
  add_library(engine_flows_testkit STATIC ${FAB_FLOWS_DIR}/tests/SimulatedPorts.cpp)
  target_include_directories(engine_flows_testkit PUBLIC ${FAB_FLOWS_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/tests)
  target_link_libraries(engine_flows_testkit PUBLIC fab_engine_flows fab_engine_format_simulation fab_images fab_device simdrive fab_platform)
  add_dependencies(engine_flows_testkit Fabprobe VX4807QTDLL fab_tool_root_maker_library tool_template demo_images)

  fab_add_test(engine_flows_sim_tests
    SOURCES ${FAB_FLOWS_DIR}/tests/SimulatedPortsTest.cpp ${FAB_FLOWS_DIR}/tests/PretestEndToEndTest.cpp
            ${FAB_FLOWS_DIR}/tests/NormalFlowTest.cpp ${FAB_FLOWS_DIR}/tests/NormalFlowSimTest.cpp
            ${FAB_FLOWS_DIR}/tests/SystemBlockFlowsTest.cpp ${FAB_FLOWS_DIR}/tests/DllEraseSystemBlockTest.cpp
            ${FAB_FLOWS_DIR}/tests/MagTableFlowTest.cpp
    LIBS engine_flows_testkit)
endif()

# QC, RDT read-back and copy compare over a simulated drive through the real libraries.
if(TARGET engine_flows_testkit)
  fab_add_test(engine_flows_qc_tests
    SOURCES ${FAB_FLOWS_DIR}/tests/CopyCompareTest.cpp ${FAB_FLOWS_DIR}/tests/DemoPortFlowsTest.cpp
            ${FAB_FLOWS_DIR}/tests/QcFlowTest.cpp ${FAB_FLOWS_DIR}/tests/NormalFlowQcTest.cpp
            ${FAB_FLOWS_DIR}/tests/RdtReadBackTest.cpp ${FAB_FLOWS_DIR}/tests/DllCheckRdtResultTest.cpp
    LIBS engine_flows_testkit)
  add_dependencies(engine_flows_qc_tests Fabprobe VX4807QTDLL demo_images)
  target_include_directories(engine_flows_qc_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${FAB_FLOWS_DIR}/tests
                            ${CMAKE_CURRENT_SOURCE_DIR}/images/tests)
endif()

# The device-command jobs over small simulations of their own.
if(TARGET simdrive)
  fab_add_test(engine_flows_devicejob_tests
    SOURCES ${FAB_FLOWS_DIR}/tests/DeviceCommandFlowsTest.cpp
    LIBS fab_engine_flows fab_device simdrive fab_platform)
  target_include_directories(engine_flows_devicejob_tests PRIVATE ${FAB_FLOWS_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
