# mildas_gui_test(name [sources...]): a Qt Test program over the
# UI library, run on the offscreen platform with a 1024 x 768 screen.
set(MILDAS_GUI_TEST_ENV
  "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/offscreen-1024x768.json"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan-qt.supp:print_suppressions=0")

function(mildas_gui_test name)
  set(sources ${ARGN})
  if(NOT sources)
    set(sources ${name}.cpp)
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE mildas_ui Qt6::Test mildas_common)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${MILDAS_GUI_TEST_ENV}" TIMEOUT 120)
endfunction()
