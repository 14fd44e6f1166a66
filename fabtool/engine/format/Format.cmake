# Post-run formatting and the namespace split: the one formatter (sfdisk and mkfs.* by argument
# vector, loop devices for simulated drives), the drive-letter pool, the format check and the
# namespace commands. The two flow steps the normal run calls on them (SetSlcNamespacePercentage,
# FormatInWorker) are the flows' own and sit in ../flows: the flows use this library, never the
# other way round.
set(FAB_FORMAT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/format)
add_library(fab_engine_format STATIC
  ${FAB_FORMAT_DIR}/DriveLetterPool.cpp
  ${FAB_FORMAT_DIR}/FormatLabel.cpp
  ${FAB_FORMAT_DIR}/Formatter.cpp
  ${FAB_FORMAT_DIR}/LoopDevice.cpp
  ${FAB_FORMAT_DIR}/NamespaceCommands.cpp
  ${FAB_FORMAT_DIR}/PortDisk.cpp
  ${FAB_FORMAT_DIR}/SimulatedDisks.cpp
  ${FAB_FORMAT_DIR}/VerifyFormat.cpp)
target_include_directories(fab_engine_format PUBLIC ${FAB_FORMAT_DIR})
target_link_libraries(fab_engine_format PUBLIC fab_device fab_engine_run fab_settings fab_platform)

# The simulated drives' disks, which a program on the simulation binds for the format.
if(TARGET simdrive)
  add_library(fab_engine_format_simulation STATIC ${FAB_FORMAT_DIR}/SimulationDisks.cpp)
  target_link_libraries(fab_engine_format_simulation PUBLIC fab_engine_format simdrive)
endif()

fab_add_test(engine_format_tests
  SOURCES ${FAB_FORMAT_DIR}/tests/DriveLetterPoolTest.cpp ${FAB_FORMAT_DIR}/tests/FormatCheckTest.cpp
  LIBS fab_engine_format)
target_include_directories(engine_format_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

# Against simulated drives through the device layer, and formats through loop devices (root).
if(TARGET engine_flows_testkit)
  fab_add_test(engine_format_sim_tests
    SOURCES ${FAB_FORMAT_DIR}/tests/NamespaceSimTest.cpp ${FAB_FORMAT_DIR}/tests/FormatSimTest.cpp
    LIBS fab_engine_flows engine_flows_testkit fab_engine_format_simulation simdrive)
  # The simulated drive's namespace layout, as the tests compare it.
  target_include_directories(engine_format_sim_tests PRIVATE ${PROJECT_SOURCE_DIR}/simdrive/src)
endif()
