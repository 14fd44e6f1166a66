# The device scan over a full list of 256 devices.
add_executable(device_scan_bench device_scan_bench.cpp)
target_link_libraries(device_scan_bench PRIVATE fab_device simdrive fab_platform Threads::Threads)
target_include_directories(device_scan_bench PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/device/tests)
