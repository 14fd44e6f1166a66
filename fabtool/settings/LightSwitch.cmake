# The light-switch documents: CSV tables, the 4,096-byte option image and its two packers,
# the light-switch page and its item dialogs as plain models for the GUI to show.
add_library(fab_lightswitch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchNumbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchCrcLine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchCsv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchFolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchPageModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LightSwitchItemDialogs.cpp)
target_include_directories(fab_lightswitch PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(fab_lightswitch PUBLIC fab_platform PRIVATE fab_helpers)

fab_add_test(lightswitch_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchTextTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchPackerTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchCrcLineTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchCsvTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchFoldersTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchPageModelTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchPageFilesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/tests/LightSwitchItemDialogsTest.cpp
  LIBS fab_lightswitch fab_helpers)
