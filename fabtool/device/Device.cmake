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
