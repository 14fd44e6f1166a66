# Station links and barcode entry. The protocols, the packet handler, the work queue in front
# of the run controller and the barcode model are a plain library (no widgets, no sockets);
# the serial link, the TCP client and server and the barcode dialog are thin Qt classes on it.
set(STATIONS_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(fab_stations STATIC
  ${STATIONS_DIR}/BarcodeEntry.cpp
  ${STATIONS_DIR}/BarcodeQiv.cpp
  ${STATIONS_DIR}/Rs232Protocol.cpp
  ${STATIONS_DIR}/StationPacket.cpp
  ${STATIONS_DIR}/StationSettings.cpp
  ${STATIONS_DIR}/StationWorkQueue.cpp
  ${STATIONS_DIR}/TcpClientProtocol.cpp
  ${STATIONS_DIR}/TcpMessageFramer.cpp)
target_include_directories(fab_stations PUBLIC ${STATIONS_DIR})
target_link_libraries(fab_stations PUBLIC fab_settings fab_platform)
set_target_properties(fab_stations PROPERTIES AUTOMOC OFF)

fab_add_test(stations_tests
  SOURCES ${STATIONS_DIR}/tests/BarcodeEntryTest.cpp
          ${STATIONS_DIR}/tests/BarcodeQivTest.cpp
          ${STATIONS_DIR}/tests/Rs232ProtocolTest.cpp
          ${STATIONS_DIR}/tests/StationPacketTest.cpp
          ${STATIONS_DIR}/tests/StationSettingsTest.cpp
          ${STATIONS_DIR}/tests/StationWorkQueueTest.cpp
          ${STATIONS_DIR}/tests/TcpClientProtocolTest.cpp
          ${STATIONS_DIR}/tests/TcpMessageFramerTest.cpp
  LIBS fab_stations)
target_include_directories(stations_tests PRIVATE ${STATIONS_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/tests)

# The links and the barcode dialog as Qt classes on the UI thread.
find_package(Qt6 REQUIRED COMPONENTS SerialPort Network)
add_library(fab_stations_links STATIC
  ${STATIONS_DIR}/BrisvelStationServer.h ${STATIONS_DIR}/BrisvelStationServer.cpp
  ${STATIONS_DIR}/Rs232StationLink.h ${STATIONS_DIR}/Rs232StationLink.cpp
  ${STATIONS_DIR}/StationLinkGroups.h ${STATIONS_DIR}/StationLinkGroups.cpp
  ${STATIONS_DIR}/TcpLineSocket.h ${STATIONS_DIR}/TcpLineSocket.cpp
  ${STATIONS_DIR}/TcpStationClient.h ${STATIONS_DIR}/TcpStationClient.cpp
  ${STATIONS_DIR}/TFM_Barcode.h ${STATIONS_DIR}/TFM_Barcode.cpp
  ${STATIONS_DIR}/TFM_BarcodeQiv.h ${STATIONS_DIR}/TFM_BarcodeQiv.cpp
  ${STATIONS_DIR}/TFM_BrisvelTcpIp.h ${STATIONS_DIR}/TFM_BrisvelTcpIp.cpp)
target_link_libraries(fab_stations_links PUBLIC fab_stations Qt6::Widgets Qt6::SerialPort Qt6::Network)
set_target_properties(fab_stations_links PROPERTIES AUTOMOC ON)
target_include_directories(fab_stations_links PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui)

# Loopback TCP on 127.0.0.1 and a pseudo-terminal pair stand in for the station peers.
fab_add_test(stations_link_tests
  SOURCES ${STATIONS_DIR}/tests/StationLinksTest.cpp
          ${STATIONS_DIR}/tests/BarcodeDialogTest.cpp
          ${STATIONS_DIR}/tests/BarcodeQivDialogTest.cpp
          ${STATIONS_DIR}/tests/StationLinkGroupsTest.cpp
          ${STATIONS_DIR}/tests/LeakSuppressions.cpp
  LIBS fab_stations_links)
target_include_directories(stations_link_tests PRIVATE ${STATIONS_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/tests)
