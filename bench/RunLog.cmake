# A day's run-log rows (bench/runlog): 5,000 rows appended through the finish's writer, the cost
# of the first rows against the last. Needs no Google Benchmark: it prints its own figures.
if(TARGET fab_results)
  add_executable(runlog_bench runlog/RunLogMain.cpp)
  target_link_libraries(runlog_bench PRIVATE fab_results)
  target_include_directories(runlog_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
