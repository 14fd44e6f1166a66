# The ID Table page and the device-information dialogs: the plain library and the real-device
# probe (IdtableModel.cmake, part of the no-GUI tree as well), and the widgets over them.
include(${CMAKE_CURRENT_LIST_DIR}/IdtableModel.cmake)

# The views, saves and read-out against simulated drives.
if(TARGET simdrive)
  fab_add_test(idtable_sim_tests SOURCES ${IDTABLE_DIR}/tests/IdTableSimTest.cpp LIBS fab_idtable simdrive)
  target_include_directories(idtable_sim_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)
endif()

# The page and the dialogs as Qt widgets over the plain library.
add_library(fab_idtable_widgets STATIC
  ${IDTABLE_DIR}/IdTablePage.h ${IDTABLE_DIR}/IdTablePage.cpp
  ${IDTABLE_DIR}/DeviceInfoDialogs.h ${IDTABLE_DIR}/DeviceInfoDialogs.cpp)
target_link_libraries(fab_idtable_widgets PUBLIC fab_idtable Qt6::Widgets)
set_target_properties(fab_idtable_widgets PROPERTIES AUTOMOC ON)
target_include_directories(fab_idtable_widgets PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui)

if(TARGET simdrive)
  fab_add_test(idtable_widget_tests SOURCES ${IDTABLE_DIR}/tests/IdTablePageTest.cpp LIBS fab_idtable_widgets simdrive)
  target_include_directories(idtable_widget_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${PROJECT_SOURCE_DIR}/fabtool/ui)
endif()

# The page on a drive the normal MP flow built, through the real libraries.
if(TARGET engine_flows_testkit)
  fab_add_test(idtable_mprun_tests SOURCES ${IDTABLE_DIR}/tests/IdTableMpRunTest.cpp
               LIBS fab_idtable_widgets engine_flows_testkit)
  target_include_directories(idtable_mprun_tests PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui)
endif()
