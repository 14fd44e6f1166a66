# fab_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per module, registered with CTest. Tests run in the build tree with the
# tool folder at FAB_TOOL_DIR so they can load the .dll files the way the program does.
function(fab_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  target_compile_definitions(${name} PRIVATE FAB_TOOL_DIR="${FAB_TOOL_DIR}"
                             FAB_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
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
