# A station's day in one window (bench/dayrun): the main form offscreen on the simulated drives,
# Start pressed again after each run, the resident memory after runs 1, 2, 5 and 20. mprun
# starts it. Needs no Google Benchmark: it prints its own figures.
if(TARGET fab_ui_main)
  add_executable(dayrun dayrun/DayRunMain.cpp)
  target_link_libraries(dayrun PRIVATE fab_ui_main)
  target_include_directories(dayrun PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui/main/tests ${PROJECT_SOURCE_DIR}/platform/tests)
  add_dependencies(dayrun VX4810QT_FabTool)
endif()
