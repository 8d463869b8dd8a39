include(GoogleTest)

# An instrumented build (AddressSanitizer and the like) runs far slower than
# a plain one: its full unwinder walks the stack of every allocation, which
# takes the tests that build or read a large history about twenty times as
# long. Every test's time limit is scaled by this factor.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(TESSA_TEST_TIME_FACTOR 20)
else()
  set(TESSA_TEST_TIME_FACTOR 1)
endif()

# tessa_timeout(<var> <seconds>): a test's time limit in this build.
function(tessa_timeout var seconds)
  math(EXPR scaled "${seconds} * ${TESSA_TEST_TIME_FACTOR}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()

# tessa_add_tests(NAME <base> DIR <folder> LIBS <libs...> [LABEL <label>] [QUICK])
# Every *_test.cpp below DIR goes into <base> (label LABEL, default "unit"),
# every *_itest.cpp into <base>_integration (label "integration": tests that
# talk to a fake server). Other .cpp files below DIR are shared helpers
# compiled into all. Every *_dtest.cpp goes into <base>_desktop, which runs
# as one test inside a throwaway desktop (label "desktop").
function(tessa_add_tests)
  cmake_parse_arguments(T "QUICK" "NAME;DIR;LABEL" "LIBS" ${ARGN})
  set(quick "")
  if(T_QUICK)
    set(quick QUICK)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${T_DIR}/*.cpp)
  set(unit "")
  set(integration "")
  set(shared "")
  set(desktop "")
  foreach(f IN LISTS all)
    if(f MATCHES "_dtest\\.cpp$")
      list(APPEND desktop ${f})
    elseif(f MATCHES "_itest\\.cpp$")
      list(APPEND integration ${f})
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND unit ${f})
    else()
      list(APPEND shared ${f})
    endif()
  endforeach()
  if(unit)
    _tessa_test_binary(${T_NAME} ${T_LABEL} "${unit};${shared}" "${T_LIBS}" "${quick}")
  endif()
  if(integration)
    _tessa_test_binary(${T_NAME}_integration integration "${integration};${shared}" "${T_LIBS}" "${quick}")
  endif()
  if(desktop)
    add_executable(${T_NAME}_desktop ${desktop} ${shared})
    target_link_libraries(${T_NAME}_desktop PRIVATE TessaTestSupport ${T_LIBS})
    tessa_precompile(${T_NAME}_desktop TESTS ${quick})
    _tessa_compile_together(${T_NAME}_desktop)
    add_test(NAME ${T_NAME}_desktop
      COMMAND ${CMAKE_SOURCE_DIR}/scripts/with-desktop $<TARGET_FILE:${T_NAME}_desktop>)
    tessa_timeout(timeout 180)
    set_tests_properties(${T_NAME}_desktop PROPERTIES LABELS desktop TIMEOUT ${timeout})
  endif()
endfunction()

# A test binary's sources are compiled eight to a unit: the test framework's
# and Qt's templates are then instantiated and emitted once per unit instead
# of once per file, which takes about a third off the tests' compile time.
# So names at file scope must differ between the files of one binary.
function(_tessa_compile_together target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A fixture in a file's anonymous namespace is, to the compiler, one from
  # a header of the unit, which it would warn of for every test.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

function(_tessa_test_binary name label sources libs quick)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE TessaTestSupport ${libs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  tessa_precompile(${name} TESTS ${quick})
  _tessa_compile_together(${name})
  tessa_timeout(timeout 120)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${timeout})
endfunction()
