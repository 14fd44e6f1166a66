# The run's images: the image store and its loading, the MP-information record and the
# settings mapper, the drive-setting and seed tables, the export set and its packages, and
# each port's run data.
set(images_dir ${CMAKE_CURRENT_SOURCE_DIR}/images)
add_library(fab_images STATIC
  ${images_dir}/ApplyOptionsToMpInfo.cpp
  ${images_dir}/BuildPortMpInfo.cpp
  ${images_dir}/CheckSameGrade.cpp
  ${images_dir}/DemoProductImages.cpp
  ${images_dir}/DriveSettingTable.cpp
  ${images_dir}/FlashTypeFromName.cpp
  ${images_dir}/IdentityBuilders.cpp
  ${images_dir}/IspPackages.cpp
  ${images_dir}/LibraryDriveStage.cpp
  ${images_dir}/LoadFirmwareImages.cpp
  ${images_dir}/MpInfo.cpp
  ${images_dir}/SaveFileForLinuxBin.cpp)
target_include_directories(fab_images PUBLIC ${images_dir})
target_link_libraries(fab_images PUBLIC fab_engine_library fab_engine_run fab_results fab_settings fab_lightswitch fab_helpers fab_platform)

# The demo product's images are generated into the assembled tool folder, after the template
# copy so that nothing of the template overwrites them.
add_executable(generate_demo_images ${images_dir}/demo/GenerateDemoImages.cpp)
target_link_libraries(generate_demo_images PRIVATE fab_images)
add_custom_target(demo_images ALL
  COMMAND generate_demo_images ${FAB_TOOL_DIR}
  COMMENT "Writing the demo product's images into the tool folder")
add_dependencies(demo_images tool_template)

fab_add_test(images_tests
  SOURCES
    ${images_dir}/tests/ApplyOptionsToMpInfoTest.cpp
    ${images_dir}/tests/BuildPortMpInfoTest.cpp
    ${images_dir}/tests/CheckSameGradeTest.cpp
    ${images_dir}/tests/DriveSettingTableTest.cpp
    ${images_dir}/tests/ExportSetTest.cpp
    ${images_dir}/tests/FlashTypeFromNameTest.cpp
    ${images_dir}/tests/IspPackagesTest.cpp
    ${images_dir}/tests/LoadFirmwareImagesTest.cpp
    ${images_dir}/tests/MpInfoTest.cpp
  LIBS fab_images)
target_include_directories(images_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${images_dir}/tests)

# Against the simulated drives through the program's device objects.
if(TARGET simdrive)
  target_sources(images_tests PRIVATE ${images_dir}/tests/FirmwareStateSimTest.cpp)
  target_link_libraries(images_tests PRIVATE fab_device simdrive)
endif()
