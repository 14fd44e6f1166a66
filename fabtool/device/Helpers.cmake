add_library(fab_helpers STATIC GenericHelpers.cpp)
target_include_directories(fab_helpers PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fab_helpers PUBLIC fab_platform)

fab_add_test(helpers_tests SOURCES tests/GenericHelpersTest.cpp LIBS fab_helpers)
target_include_directories(helpers_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
