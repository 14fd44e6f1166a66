# The bad-block scans on the largest demo flash part; a timed run printing its figures.
# Included from bench/CMakeLists.txt once Google Benchmark was found.
if(TARGET fabprobe_objects AND TARGET simdrive)
  add_executable(fabprobe_scans_bench fabprobe_scans_bench.cpp)
  target_link_libraries(fabprobe_scans_bench PRIVATE fabprobe_objects simdrive fab_platform Threads::Threads)
  target_compile_definitions(fabprobe_scans_bench PRIVATE FAB_TOOL_DIR="${FAB_TOOL_DIR}")
  if(TARGET VX4807QTDLL)
    add_dependencies(fabprobe_scans_bench VX4807QTDLL)
  endif()
endif()
