# The ID Table page and the device-information dialogs. The decoders, dump and save formats,
# the reads and the page's logic are a plain library (no widgets) with its own tests.
set(IDTABLE_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(fab_idtable STATIC
  ${IDTABLE_DIR}/IdTableRows.cpp
  ${IDTABLE_DIR}/IdentifyDecoders.cpp
  ${IDTABLE_DIR}/UsageDecoders.cpp
  ${IDTABLE_DIR}/MpInfoDecoder.cpp
  ${IDTABLE_DIR}/HexDump.cpp
  ${IDTABLE_DIR}/IdTableSaveFile.cpp
  ${IDTABLE_DIR}/DeviceInfoText.cpp
  ${IDTABLE_DIR}/IdTableReads.cpp
  ${IDTABLE_DIR}/IdTablePageModel.cpp
  ${IDTABLE_DIR}/DeviceInfoReads.cpp)
target_include_directories(fab_idtable PUBLIC ${IDTABLE_DIR})
target_link_libraries(fab_idtable PUBLIC fab_device fab_helpers fab_platform fab_results)
set_target_properties(fab_idtable PROPERTIES AUTOMOC OFF)

fab_add_test(idtable_tests
  SOURCES ${IDTABLE_DIR}/tests/IdentifyDecodersTest.cpp
          ${IDTABLE_DIR}/tests/UsageDecodersTest.cpp
          ${IDTABLE_DIR}/tests/MpInfoDecoderTest.cpp
          ${IDTABLE_DIR}/tests/FormatsTest.cpp
  LIBS fab_idtable)
target_include_directories(idtable_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

# The views, saves and read-out against simulated drives.
if(TARGET simdrive)
  fab_add_test(idtable_sim_tests SOURCES ${IDTABLE_DIR}/tests/IdTableSimTest.cpp LIBS fab_idtable simdrive)
  target_include_directories(idtable_sim_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()

# The page and the dialogs as Qt widgets over the plain library.
add_library(fab_idtable_widgets STATIC
  ${IDTABLE_DIR}/IdTablePage.h ${IDTABLE_DIR}/IdTablePage.cpp
  ${IDTABLE_DIR}/DeviceInfoDialogs.h ${IDTABLE_DIR}/DeviceInfoDialogs.cpp)
target_link_libraries(fab_idtable_widgets PUBLIC fab_idtable Qt6::Widgets)
set_target_properties(fab_idtable_widgets PROPERTIES AUTOMOC ON)
target_include_directories(fab_idtable_widgets PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui)

if(TARGET simdrive)
  fab_add_test(idtable_widget_tests SOURCES ${IDTABLE_DIR}/tests/IdTablePageTest.cpp LIBS fab_idtable_widgets simdrive)
  target_include_directories(idtable_widget_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${PROJECT_SOURCE_DIR}/fabtool/ui)
endif()

# The page on a drive the normal MP flow built, through the real libraries.
if(TARGET engine_flows_testkit)
  fab_add_test(idtable_mprun_tests SOURCES ${IDTABLE_DIR}/tests/IdTableMpRunTest.cpp
               LIBS fab_idtable_widgets engine_flows_testkit)
  target_include_directories(idtable_mprun_tests PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui)
endif()

# The device layer and the decoders on real disks, for the QEMU test (scripts/qemu/vm-test).
add_executable(realdevice_probe ${IDTABLE_DIR}/RealDeviceProbe.cpp)
target_link_libraries(realdevice_probe PRIVATE fab_idtable fab_engine_format)
set_target_properties(realdevice_probe PROPERTIES AUTOMOC OFF)
