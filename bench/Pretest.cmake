# The pretest in the program's step order on the simulated drives: the sequence (shared by
# the integration test, the timed run and scripts/run), its test and the timed run. Needs no
# Google Benchmark: the timed run prints its own figures.
if(TARGET fabprobe_objects)
  add_library(pretest_sequence STATIC pretest/PretestSequence.cpp pretest/PretestDrives.cpp)
  target_include_directories(pretest_sequence PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(pretest_sequence PUBLIC fabprobe_objects fab_engine_flows simdrive fab_platform Threads::Threads)

  add_executable(pretest pretest/PretestMain.cpp)
  target_link_libraries(pretest PRIVATE pretest_sequence)
  target_include_directories(pretest PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  add_dependencies(pretest VX4807QTDLL)

  fab_add_test(pretest_tests SOURCES pretest/PretestTest.cpp LIBS pretest_sequence)
  # The demo product's tables, exported as the program does, through the same pretest.
  if(TARGET fab_images)
    target_link_libraries(pretest_tests PRIVATE fab_images)
    target_include_directories(pretest_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests
                               ${PROJECT_SOURCE_DIR}/fabtool/engine/images/tests)
  endif()
  add_dependencies(pretest_tests VX4807QTDLL)
endif()
