# The port table and the port panels' texts: placements, masks, captions and mode labels.
set(FAB_UI_PORTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/ports)
add_library(fab_ui_ports_model STATIC
  ${FAB_UI_PORTS_DIR}/PortPanelText.cpp
  ${FAB_UI_PORTS_DIR}/PortTable.cpp)
target_include_directories(fab_ui_ports_model PUBLIC ${FAB_UI_PORTS_DIR})

fab_add_test(ui_ports_tests
  SOURCES ${FAB_UI_PORTS_DIR}/tests/PortTableTest.cpp ${FAB_UI_PORTS_DIR}/tests/PortPanelTextTest.cpp
  LIBS fab_ui_ports_model)
