# Result texts, identifiers, marker files, station log, result logs, reports, SHA-256 and the
# firmware finalisation: plain functions the run engine calls at the end of a port's run.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

set(results_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(fab_results STATIC
  ${results_dir}/CustomerReports.cpp
  ${results_dir}/DailyRunLog.cpp
  ${results_dir}/DriveIdentifiers.cpp
  ${results_dir}/FinalResultText.cpp
  ${results_dir}/FirmwareFinalisation.cpp
  ${results_dir}/IdentityRandom.cpp
  ${results_dir}/PassFailMarker.cpp
  ${results_dir}/PemuStationLog.cpp
  ${results_dir}/ResultFiles.cpp
  ${results_dir}/ResultLog.cpp
  ${results_dir}/RunLengthEncode.cpp
  ${results_dir}/Sha256.cpp
  ${results_dir}/TextFormat.cpp)
# Headers are included as "results/<name>.h".
target_include_directories(fab_results PUBLIC ${results_dir}/..)
target_link_libraries(fab_results PUBLIC fab_platform fab_helpers fab_settings PRIVATE OpenSSL::Crypto)

fab_add_test(results_tests
  SOURCES
    ${results_dir}/tests/CustomerReportsTest.cpp
    ${results_dir}/tests/DailyRunLogTest.cpp
    ${results_dir}/tests/DriveIdentifiersTest.cpp
    ${results_dir}/tests/FinalResultTextTest.cpp
    ${results_dir}/tests/FirmwareFinalisationTest.cpp
    ${results_dir}/tests/PemuStationLogTest.cpp
    ${results_dir}/tests/ResultLogTest.cpp
    ${results_dir}/tests/RunLengthEncodeTest.cpp
    ${results_dir}/tests/Sha256Test.cpp
  LIBS fab_results)
target_include_directories(results_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/tests ${results_dir}/tests)

# The error-code tables and the report-status texts of a port's result: the worker's RDT
# report, the result dialogs and the station links read them. Included by their own names.
add_library(fab_result_texts STATIC ${results_dir}/ErrorCodeTexts.cpp ${results_dir}/ReportStatusText.cpp)
target_include_directories(fab_result_texts PUBLIC ${results_dir})
fab_add_test(result_texts_tests
  SOURCES ${results_dir}/tests/ErrorCodeTextsTest.cpp ${results_dir}/tests/ReportStatusTextTest.cpp
  LIBS fab_result_texts)
