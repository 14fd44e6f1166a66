# The light-switch editor and its item dialogs. Its reader, writer and archive steps and the
# dialogs' logic are a plain library (no widgets) over the settings module's light-switch
# documents.
set(LIGHTSWITCH_EDITOR_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(fab_lightswitch_editor STATIC
  ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchEditorModel.cpp
  ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchArchive.cpp
  ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchEditorDialogs.cpp)
target_include_directories(fab_lightswitch_editor PUBLIC ${LIGHTSWITCH_EDITOR_DIR})
target_link_libraries(fab_lightswitch_editor PUBLIC fab_lightswitch fab_helpers fab_platform)
set_target_properties(fab_lightswitch_editor PROPERTIES AUTOMOC OFF)

fab_add_test(lightswitch_editor_tests
  SOURCES ${LIGHTSWITCH_EDITOR_DIR}/tests/LightSwitchEditorModelTest.cpp
          ${LIGHTSWITCH_EDITOR_DIR}/tests/LightSwitchArchiveTest.cpp
          ${LIGHTSWITCH_EDITOR_DIR}/tests/LightSwitchEditorDialogsTest.cpp
  LIBS fab_lightswitch_editor)
target_include_directories(lightswitch_editor_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests)

# The editor and its item dialogs as Qt widgets.
add_library(fab_lightswitch_editor_widgets STATIC
  ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchEditorItemDialogs.h ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchEditorItemDialogs.cpp
  ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchEditor.h ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchEditor.cpp
  ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchPage.h ${LIGHTSWITCH_EDITOR_DIR}/LightSwitchPage.cpp)
target_link_libraries(fab_lightswitch_editor_widgets PUBLIC fab_lightswitch_editor Qt6::Widgets)
set_target_properties(fab_lightswitch_editor_widgets PROPERTIES AUTOMOC ON)
target_include_directories(fab_lightswitch_editor_widgets PRIVATE ${PROJECT_SOURCE_DIR}/fabtool/ui)

fab_add_test(lightswitch_editor_widget_tests
  SOURCES ${LIGHTSWITCH_EDITOR_DIR}/tests/LightSwitchEditorWidgetTest.cpp
  LIBS fab_lightswitch_editor_widgets)
target_include_directories(lightswitch_editor_widget_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${PROJECT_SOURCE_DIR}/fabtool/ui)

# The LightSwitch(CID) page of the main form and its three option forms.
fab_add_test(lightswitch_page_widget_tests
  SOURCES ${LIGHTSWITCH_EDITOR_DIR}/tests/LightSwitchPageWidgetTest.cpp
  LIBS fab_lightswitch_editor_widgets fab_helpers)
target_include_directories(lightswitch_page_widget_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${PROJECT_SOURCE_DIR}/fabtool/ui)
