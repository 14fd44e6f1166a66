# The ID Table page's plain library (no widgets) with its own tests: the decoders, dump and save
# formats, the reads and the page's logic; and the real-device probe over it. The no-GUI tree
# builds these too (fabtool/CMakeLists.txt).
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

# The device layer and the decoders on real disks, for the QEMU test (scripts/qemu/vm-test).
add_executable(realdevice_probe ${IDTABLE_DIR}/RealDeviceProbe.cpp)
target_link_libraries(realdevice_probe PRIVATE fab_idtable fab_engine_format)
set_target_properties(realdevice_probe PROPERTIES AUTOMOC OFF)
