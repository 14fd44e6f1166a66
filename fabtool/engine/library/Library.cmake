# Loading and binding the test library and the outside maker library, and the library's drive
# table with the drives' locations.
set(FAB_LIBRARY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/library)
add_library(fab_engine_library STATIC
  ${FAB_LIBRARY_DIR}/ExportDriveStage.cpp
  ${FAB_LIBRARY_DIR}/LibraryBinding.cpp
  ${FAB_LIBRARY_DIR}/LibraryDrives.cpp
  ${FAB_LIBRARY_DIR}/TestLibrary.cpp
  ${FAB_LIBRARY_DIR}/WorkingFolder.cpp)
target_include_directories(fab_engine_library PUBLIC ${FAB_LIBRARY_DIR})
target_link_libraries(fab_engine_library PUBLIC fab_engine_run fab_settings fab_helpers fabprobe_api fab_platform)

# The maker library is built into FabpretestDll/, but the test library's init takes it from the
# working folder, which is the tool folder: a link in the tool folder makes both names one file,
# so the program and the test library share one loaded copy and one set of open drives.
if(TARGET VX4807QTDLL)
  add_custom_target(fab_tool_root_maker_library ALL
    COMMAND ${CMAKE_COMMAND} -E rm -f ${FAB_TOOL_DIR}/VX4807QTDLL.dll
    COMMAND ${CMAKE_COMMAND} -E create_symlink FabpretestDll/VX4807QTDLL.dll ${FAB_TOOL_DIR}/VX4807QTDLL.dll
    DEPENDS VX4807QTDLL
    COMMENT "Linking the maker library into the tool folder")
  add_dependencies(fab_tool_root_maker_library VX4807QTDLL tool_template)
endif()

# Small stand-ins of the two libraries with chosen export sets, for the binding tables.
set(FAB_LIBRARY_TESTDATA ${CMAKE_BINARY_DIR}/testdata/engine_library)
foreach(variant plain decorated both lean old_init new_version)
  add_library(engine_stub_test_${variant} MODULE ${FAB_LIBRARY_DIR}/tests/StubTestLibrary.c)
  set_target_properties(engine_stub_test_${variant} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${FAB_LIBRARY_TESTDATA} C_VISIBILITY_PRESET hidden)
endforeach()
target_compile_definitions(engine_stub_test_decorated PRIVATE STUB_DECORATED)
target_compile_definitions(engine_stub_test_both PRIVATE STUB_DECORATED STUB_ALSO_PLAIN)
target_compile_definitions(engine_stub_test_lean PRIVATE STUB_LEAN)
target_compile_definitions(engine_stub_test_old_init PRIVATE STUB_INIT_FAILS)
target_compile_definitions(engine_stub_test_new_version PRIVATE STUB_VERSION="2018-07-13")
foreach(variant full no_physical_id)
  add_library(engine_stub_maker_${variant} MODULE ${FAB_LIBRARY_DIR}/tests/StubMakerLibrary.c)
  set_target_properties(engine_stub_maker_${variant} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${FAB_LIBRARY_TESTDATA} C_VISIBILITY_PRESET hidden)
endforeach()
target_compile_definitions(engine_stub_maker_no_physical_id PRIVATE STUB_WITHOUT_PHYSICAL_ID)

if(TARGET simdrive AND TARGET Fabprobe AND TARGET VX4807QTDLL)
  fab_add_test(engine_library_tests
    SOURCES ${FAB_LIBRARY_DIR}/tests/ExportDriveStageTest.cpp ${FAB_LIBRARY_DIR}/tests/LibraryBindingTest.cpp ${FAB_LIBRARY_DIR}/tests/LibraryDrivesTest.cpp
            ${FAB_LIBRARY_DIR}/tests/TestLibraryLoadTest.cpp
    LIBS fab_engine_library fab_device simdrive fab_platform ${CMAKE_DL_LIBS})
  target_include_directories(engine_library_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${FAB_LIBRARY_DIR}/tests)
  # Relative to the build folder: the test finds the build folder from its own place.
  file(RELATIVE_PATH library_testdata ${CMAKE_BINARY_DIR} ${FAB_LIBRARY_TESTDATA})
  target_compile_definitions(engine_library_tests PRIVATE FAB_LIBRARY_TESTDATA="${library_testdata}")
  add_dependencies(engine_library_tests Fabprobe VX4807QTDLL fab_tool_root_maker_library tool_template)
  foreach(variant plain decorated both lean old_init new_version)
    add_dependencies(engine_library_tests engine_stub_test_${variant})
  endforeach()
  add_dependencies(engine_library_tests engine_stub_maker_full engine_stub_maker_no_physical_id)
endif()
