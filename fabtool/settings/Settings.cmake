# Settings records and files: System.ini, FlashSet.ini, Setting.set, the configuration INI and
# its bundle, the port-info INI and the flash database.
add_library(fab_settings STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/CapacitySectors.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigBundle.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigIni.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ConfigList.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/FlashDatabase.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/OptionControls.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/PortInfoIni.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SettingSet.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SettingsPaths.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/SystemIni.cpp)
target_include_directories(fab_settings PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fab_settings PUBLIC fab_platform fab_helpers fab_lightswitch)

fab_add_test(settings_tests
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ConfigBundleTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ConfigIniTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/ConfigListTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/FlashDatabaseTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/OptionControlsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/OptionControlsFollowUpTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SettingSetTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SettingsDefaultsTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/SystemIniTest.cpp
  LIBS fab_settings)
target_include_directories(settings_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests
                           ${CMAKE_CURRENT_SOURCE_DIR}/tests)
