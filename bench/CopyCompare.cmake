# Copy compare against the simulated namespace's own reads and writes on a zero-latency drive.
# Needs no Google Benchmark: it prints its own figures.
if(TARGET fab_engine_flows AND TARGET simdrive AND TARGET Fabprobe AND TARGET VX4807QTDLL)
  add_executable(copy_compare_bench copycompare/CopyCompareBench.cpp)
  target_link_libraries(copy_compare_bench PRIVATE fab_engine_flows simdrive fab_platform Threads::Threads)
  target_include_directories(copy_compare_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  add_dependencies(copy_compare_bench Fabprobe VX4807QTDLL)
endif()
