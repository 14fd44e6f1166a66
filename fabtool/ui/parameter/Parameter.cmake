# The Parameter page's rules as plain functions (no widgets): the control-to-setting table and
# its two passes, ranged edits, Save checks, capacity and namespace sizes, the serial mask, the
# Edit Config password and the warning blink.
add_library(fab_parameter_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CapacitySizing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageCaptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParameterTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParameterValidation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RangedEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecurityWarningBlink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialMask.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpecialRunOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VersionSummary.cpp)
target_include_directories(fab_parameter_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_parameter_rules PUBLIC fab_settings fab_helpers)

fab_add_test(parameter_rules_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterRulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterTableTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/VersionSummaryTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/SpecialRunOptionsTest.cpp
  LIBS fab_parameter_rules)
target_include_directories(parameter_rules_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests
                           ${PROJECT_SOURCE_DIR}/fabtool/settings/tests)

# The ranged and hex edits, shared by the page and the dialogs.
add_library(fab_parameter_edits STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EditValidators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditValidators.h)
target_link_libraries(fab_parameter_edits PUBLIC fab_parameter_rules Qt6::Widgets)

# The page's widgets over those rules.
add_library(fab_parameter_page STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ParameterPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ParameterPage.h
  ${CMAKE_CURRENT_LIST_DIR}/TFM_ParameterPagePanels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_Password.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFM_Password.h)
# The dialogs (../dialogs) are defined after this room; CMake resolves the name at generation.
target_link_libraries(fab_parameter_page PUBLIC fab_parameter_rules fab_settings_dialogs Qt6::Widgets)

fab_add_test(parameter_page_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterPageTest.cpp ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterPanelsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterOptionsTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterMagTableTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/QtTestSupport.cpp
  LIBS fab_parameter_page)
target_include_directories(parameter_page_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests ${PROJECT_SOURCE_DIR}/platform/tests
                           ${PROJECT_SOURCE_DIR}/fabtool/settings/tests)
