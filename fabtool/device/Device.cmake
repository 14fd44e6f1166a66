# Storage devices, their transports and the NVMe pass-through routes, over the platform's DeviceIo.
add_library(fab_device STATIC
  NvmePassThroughPacket.cpp
  NvmeRoutes.cpp
  ScsiCommandEncoders.cpp
  StorageDevice.cpp
  WindowsRouteEncoders.cpp)
target_include_directories(fab_device PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fab_device PUBLIC fab_platform)

fab_add_test(device_tests
  SOURCES tests/EncoderTest.cpp tests/StorageDeviceTest.cpp tests/NvmeRouteTest.cpp
  LIBS fab_device)

# The routes against the simulated drives, when the simulation is part of the build.
if(TARGET simdrive)
  fab_add_test(device_sim_tests SOURCES tests/SimulatedRouteTest.cpp LIBS fab_device simdrive)
  target_include_directories(device_sim_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()

# The scan over the host's disk list, the probes, the controller objects with their vendor
# commands and command trace, and the twelve port objects.
target_sources(fab_device PRIVATE AspiLib.cpp CommandTrace.cpp DeviceProbe.cpp NvmeController.cpp DeviceList.cpp)

# The USB tester boards of switch fixtures and the one-slot power boards.
target_sources(fab_device PRIVATE Tester582.cpp TesterBoards.cpp SlotPowerBoard.cpp)

# The program's side of the device-management console program.
target_sources(fab_device PRIVATE KestrupLauncher.cpp)
if(TARGET simdrive)
  fab_add_test(device_scan_tests SOURCES tests/DeviceScanTest.cpp LIBS fab_device simdrive)
  target_include_directories(device_scan_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()

# The probes against small fake disks.
fab_add_test(device_probe_tests SOURCES tests/ProbeTest.cpp LIBS fab_device)

# How the vendor commands split and mark image pieces, against a simulated drive.
if(TARGET simdrive)
  fab_add_test(device_download_tests SOURCES tests/VendorDownloadTest.cpp LIBS fab_device simdrive)
  target_include_directories(device_download_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()

# The tester boards and one-slot power boards against the simulated fixture.
if(TARGET simdrive)
  fab_add_test(device_fixture_board_tests SOURCES tests/FixtureBoardTest.cpp LIBS fab_device simdrive)
  target_include_directories(device_fixture_board_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()
