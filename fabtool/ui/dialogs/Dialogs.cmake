# The settings dialogs the Parameter page opens.
add_library(fab_settings_dialogs STATIC
  ${CMAKE_CURRENT_LIST_DIR}/DialogDefaults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_CeChFailCntTh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_CeChFailCntTh.h
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ManualDriving.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ManualDriving.h
  ${CMAKE_CURRENT_LIST_DIR}/TFM_FWAuthentication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_FWAuthentication.h
  ${CMAKE_CURRENT_LIST_DIR}/TFM_RDTSetting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_RDTSetting.h
  ${CMAKE_CURRENT_LIST_DIR}/TFM_VDTSetting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_VDTSetting.h
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ThermalThrottlingSet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ThermalThrottlingSet.h)
target_include_directories(fab_settings_dialogs PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_settings_dialogs PUBLIC fab_parameter_edits)

fab_add_test(settings_dialogs_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SettingsDialogsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../parameter/tests/QtTestSupport.cpp
  LIBS fab_settings_dialogs fab_parameter_page)
target_include_directories(settings_dialogs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../parameter/tests ${PROJECT_SOURCE_DIR}/platform/tests
                           ${PROJECT_SOURCE_DIR}/fabtool/settings/tests)
