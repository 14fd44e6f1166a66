# The bad-block scans on the largest demo flash part; a timed run printing its figures.
# Included from bench/CMakeLists.txt once Google Benchmark was found.
if(TARGET fabprobe_objects AND TARGET simdrive)
  add_executable(fabprobe_scans_bench fabprobe_scans_bench.cpp)
  target_link_libraries(fabprobe_scans_bench PRIVATE fabprobe_objects simdrive fab_platform Threads::Threads)
  target_include_directories(fabprobe_scans_bench PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  if(TARGET VX4807QTDLL)
    add_dependencies(fabprobe_scans_bench VX4807QTDLL)
  endif()
endif()
