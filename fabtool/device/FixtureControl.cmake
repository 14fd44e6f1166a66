# Fixture control: the fixture driver's service, its requests and the fixture questions.
add_library(fab_fixture_control STATIC fixture/FixtureControl.cpp)
target_include_directories(fab_fixture_control PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixture)
target_link_libraries(fab_fixture_control PUBLIC fab_platform fab_helpers)

# Over the station's USB tester boards, and the program's own fixture control over the
# simulation's fixture driver or the machine's.
target_sources(fab_fixture_control PRIVATE fixture/UsbTesterBoards.cpp fixture/ProcessFixtureControl.cpp)
target_link_libraries(fab_fixture_control PUBLIC fab_device mornel2)

# Against the fixture driver over the simulated PCI buses and the simulated drives.
if(TARGET simdrive)
  fab_add_test(fixture_control_tests SOURCES fixture/tests/FixtureControlTest.cpp
               LIBS fab_fixture_control fab_device mornel2 simdrive)
  target_include_directories(fixture_control_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

  # The process's own fixture control, alone in its test program: it is made once per process.
  fab_add_test(fixture_process_tests SOURCES fixture/tests/ProcessFixtureControlTest.cpp
               LIBS fab_fixture_control simdrive)
  target_include_directories(fixture_process_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
