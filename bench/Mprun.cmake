# The demo product's whole MP run through the run controller on the simulated drives, timed on
# 1 and on 12 ports (bench/mprun). Needs no Google Benchmark: it prints its own figures. CTest
# runs it once with tiny latencies (--smoke) to keep it working.
find_package(Qt6 QUIET COMPONENTS Core)
if(TARGET engine_flows_testkit AND TARGET fab_engine_control AND TARGET Qt6::Core)
  add_executable(mprun mprun/MprunMain.cpp)
  target_link_libraries(mprun PRIVATE fab_engine_control engine_flows_testkit Qt6::Core)
  target_include_directories(mprun PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/engine/control/tests)
  add_dependencies(mprun Fabprobe VX4807QTDLL demo_images)
  # It also times the program's own unattended run.
  if(TARGET VX4810QT_FabTool)
    add_dependencies(mprun VX4810QT_FabTool)
  endif()
  if(TARGET dayrun)
    add_dependencies(mprun dayrun)
  endif()
  add_test(NAME mprun_smoke COMMAND mprun --smoke)
  set_tests_properties(mprun_smoke PROPERTIES TIMEOUT 600)
endif()
