# Fixture control: the fixture driver's service, its requests and the fixture questions.
add_library(fab_fixture_control STATIC fixture/FixtureControl.cpp)
target_include_directories(fab_fixture_control PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/fixture)
target_link_libraries(fab_fixture_control PUBLIC fab_platform fab_helpers)

# Against the fixture driver over the simulated PCI buses and the simulated drives.
if(TARGET simdrive)
  fab_add_test(fixture_control_tests SOURCES fixture/tests/FixtureControlTest.cpp
               LIBS fab_fixture_control fab_device mornel2 simdrive)
  target_include_directories(fixture_control_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
