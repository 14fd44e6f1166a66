# Benchmarks of the production-test library; included from bench/CMakeLists.txt once Google
# Benchmark was found. They link the library's objects to reach its internal command path.
if(TARGET fabprobe_objects)
  add_executable(fabprobe_frame_bench fabprobe_frame_bench.cpp)
  target_link_libraries(fabprobe_frame_bench PRIVATE fabprobe_objects fab_platform benchmark::benchmark
                        Threads::Threads)
  target_include_directories(fabprobe_frame_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  if(TARGET VX4807QTDLL)
    add_dependencies(fabprobe_frame_bench VX4807QTDLL)
  endif()

  add_executable(fabprobe_tables_bench fabprobe_tables_bench.cpp)
  target_link_libraries(fabprobe_tables_bench PRIVATE fabprobe_objects fab_platform benchmark::benchmark
                        Threads::Threads)
endif()
