# The Parameter page's rules as plain functions (no widgets): the control-to-setting table and
# its two passes, ranged edits, Save checks, capacity and namespace sizes, the serial mask, the
# Edit Config password and the warning blink.
add_library(fab_parameter_rules STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CapacitySizing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParameterTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParameterValidation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RangedEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecurityWarningBlink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialMask.cpp)
target_include_directories(fab_parameter_rules PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fab_parameter_rules PUBLIC fab_settings fab_helpers)

fab_add_test(parameter_rules_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterRulesTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/ParameterTableTest.cpp
  LIBS fab_parameter_rules)
