# Unity batches: a test binary's files compiled a few at a time as one translation unit, so
# GoogleTest, Qt and the fixtures are compiled once a batch instead of once a file. CI builds this
# way (scripts/build sets it when CI=true); a developer's build keeps one file a unit, so that an
# edit recompiles only its file. Helpers local to a test file sit in an anonymous namespace and
# must not share a name with another file's of the same binary: shared ones go in a header.
option(FAB_UNITY "Compile each test binary's files in batches (one translation unit a batch)" OFF)
set(FAB_UNITY_BATCH 16 CACHE STRING "Files per batch with FAB_UNITY")

# fab_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per module, registered with CTest. Tests run in the build tree and find
# the tool folder from their own place in it, so they can load the .dll files the way the program
# does.
function(fab_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(FAB_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FAB_UNITY_BATCH})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        Threads::Threads)
  # The folders reach the test at run time (platform/tests/TestPaths.h), never as compile
  # definitions: compiled-in paths would make every clone in another folder miss the compiler cache.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                       DISCOVERY_TIMEOUT 60)
  set_property(GLOBAL APPEND PROPERTY FAB_TEST_TARGETS ${name})
endfunction()

# fab_add_dll(<target> <file name without .dll> <output folder>)
# The two libraries keep their Windows file names; dlopen does not look at the suffix.
function(fab_name_dll target file_name folder)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${file_name} SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Precompiled headers. GoogleTest, GoogleMock, Qt and the std headers make up most of what a test
# file costs to compile, so they are parsed once per kind instead of once per file: each test
# binary reuses the header of a small donor target whose compile options match its own (plain
# tests: position-independent executables; tests and libraries on Qt: -fPIC and Qt's
# definitions). A header that does not match is a -Winvalid-pch warning, an error under
# FAB_WERROR, so a mismatch cannot silently cost the time back.
option(FAB_PCH "Precompile the GoogleTest, Qt and std headers of the tests and the windows" ON)

set(FAB_PCH_STD_HEADERS <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio>
    <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional> <set>
    <span> <sstream> <string> <string_view> <thread> <utility> <vector>)
set(FAB_PCH_TEST_HEADERS <gtest/gtest.h> <gmock/gmock.h>)
set(FAB_PCH_QT_HEADERS <QApplication> <QCheckBox> <QComboBox> <QDialog> <QGridLayout>
    <QGroupBox> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QPlainTextEdit> <QPushButton>
    <QString> <QThread> <QTimer> <QToolButton> <QTreeWidget> <QVBoxLayout> <QWidget>)

# True in <out> when <target> reaches a Qt library through what it links.
function(fab_links_qt target out)
  set(seen "")
  set(queue ${target})
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^Qt6::")
      set(found TRUE)
      break()
    endif()
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(l IN LISTS links)
      if(l MATCHES "^\\$<" OR l MATCHES "^-")
        continue()
      endif()
      list(APPEND queue ${l})
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# fab_reuse_pch(<target> <donor>)
# GCC 12 takes its own std::string copies, inlined from a precompiled header, for out-of-bounds
# accesses (-Warray-bounds, -Wstringop-overflow and their kin); parsed in the file itself the
# same code is quiet. The sanitizer build checks bounds at run time.
function(fab_reuse_pch target donor)
  target_precompile_headers(${target} REUSE_FROM ${donor})
  set(quiet -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${quiet}>")
endfunction()

# Called once every module is added: gives each test binary and each Qt library its shared header.
function(fab_apply_precompiled_headers)
  if(NOT FAB_PCH)
    return()
  endif()
  set(donor_source ${PROJECT_SOURCE_DIR}/cmake/pch/pch_donor.cpp)
  add_library(fab_pch_tests OBJECT ${donor_source})
  target_link_libraries(fab_pch_tests PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  # Test binaries are executables: -fPIE, not the -fPIC an object library gets.
  target_compile_options(fab_pch_tests PRIVATE -fPIE)
  target_precompile_headers(fab_pch_tests PRIVATE ${FAB_PCH_TEST_HEADERS} ${FAB_PCH_STD_HEADERS})

  set(have_qt FALSE)
  if(FAB_GUI)
    find_package(Qt6 QUIET COMPONENTS Widgets)
    if(TARGET Qt6::Widgets)
      set(have_qt TRUE)
      add_library(fab_pch_qt_tests OBJECT ${donor_source})
      target_link_libraries(fab_pch_qt_tests PRIVATE GTest::gtest GTest::gmock Threads::Threads
                            Qt6::Widgets)
      target_precompile_headers(fab_pch_qt_tests PRIVATE
        ${FAB_PCH_TEST_HEADERS} ${FAB_PCH_QT_HEADERS} ${FAB_PCH_STD_HEADERS})
      add_library(fab_pch_qt OBJECT ${donor_source})
      target_link_libraries(fab_pch_qt PRIVATE Qt6::Widgets)
      target_precompile_headers(fab_pch_qt PRIVATE ${FAB_PCH_QT_HEADERS} ${FAB_PCH_STD_HEADERS})
    endif()
  endif()

  get_property(tests GLOBAL PROPERTY FAB_TEST_TARGETS)
  foreach(t IN LISTS tests)
    fab_links_qt(${t} qt)
    if(qt AND have_qt)
      fab_reuse_pch(${t} fab_pch_qt_tests)
    elseif(NOT qt)
      fab_reuse_pch(${t} fab_pch_tests)
    endif()
  endforeach()

  if(have_qt)
    get_property(libs DIRECTORY ${PROJECT_SOURCE_DIR}/fabtool/ui PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS libs)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        fab_links_qt(${t} qt)
        if(qt)
          fab_reuse_pch(${t} fab_pch_qt)
        endif()
      endif()
    endforeach()
  endif()
endfunction()

# With FAB_UNITY the project's static libraries compile in batches too, all but those whose files
# keep same-named helpers of their own (listed here); every test binary does (fab_add_test).
set(FAB_UNITY_SKIP_LIBRARIES fab_engine_flows fab_images fab_lightswitch fab_lightswitch_editor)
function(fab_apply_unity_to_libraries)
  if(NOT FAB_UNITY)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "STATIC_LIBRARY" AND NOT t IN_LIST FAB_UNITY_SKIP_LIBRARIES)
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${FAB_UNITY_BATCH})
      endif()
    endforeach()
  endwhile()
endfunction()
