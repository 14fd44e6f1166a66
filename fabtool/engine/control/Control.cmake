# The run controller: Start, the workers of a run, the finish handling, timers, Stop and Restart.
set(FAB_CONTROL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/control)
add_library(fab_engine_control STATIC
  ${FAB_CONTROL_DIR}/RunControl.cpp
  ${FAB_CONTROL_DIR}/RunFinishSteps.cpp
  ${FAB_CONTROL_DIR}/RunOptions.cpp
  ${FAB_CONTROL_DIR}/RunPreparer.cpp
  ${FAB_CONTROL_DIR}/SerialRange.cpp)
target_include_directories(fab_engine_control PUBLIC ${FAB_CONTROL_DIR})
target_link_libraries(fab_engine_control PUBLIC fab_engine_flows fab_engine_rdt_flows fab_engine_rdt_library fab_engine_library fab_images fab_engine_run fab_results fab_settings
                      fab_device fab_platform Threads::Threads)

fab_add_test(engine_control_tests
  SOURCES ${FAB_CONTROL_DIR}/tests/RunOptionsTest.cpp ${FAB_CONTROL_DIR}/tests/RunControlTest.cpp
          ${FAB_CONTROL_DIR}/tests/RunFinishStepsTest.cpp ${FAB_CONTROL_DIR}/tests/RunRdtFinishTest.cpp
  LIBS fab_engine_control)
target_include_directories(engine_control_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

# A whole run on the twelve simulated drives through the real libraries (the forced cut-off).
if(TARGET engine_flows_testkit)
  fab_add_test(engine_control_sim_tests
    SOURCES ${FAB_CONTROL_DIR}/tests/ForcedCutOffSimTest.cpp ${FAB_CONTROL_DIR}/tests/VolumeWipeSimTest.cpp
            ${FAB_CONTROL_DIR}/tests/RunPreparerSimTest.cpp
    LIBS fab_engine_control engine_flows_testkit)
  add_dependencies(engine_control_sim_tests Fabprobe VX4807QTDLL demo_images)
endif()
