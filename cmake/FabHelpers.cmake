# fab_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per module, registered with CTest. Tests run in the build tree and find
# the tool folder from their own place in it, so they can load the .dll files the way the program
# does.
function(fab_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  # The folders reach the test at run time (platform/tests/TestPaths.h), never as compile
  # definitions: compiled-in paths would make every clone in another folder miss the compiler cache.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       DISCOVERY_TIMEOUT 60)
endfunction()

# fab_add_dll(<target> <file name without .dll> <output folder>)
# The two libraries keep their Windows file names; dlopen does not look at the suffix.
function(fab_name_dll target file_name folder)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${file_name} SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()
