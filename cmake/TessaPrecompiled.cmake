# Nearly every source parses the same standard, Qt and test headers; parsing
# them once per target instead of once per file takes about a third off a
# build, which a 2-core CI machine needs.
#   tessa_precompile(<target> [TESTS] [QUICK])
set(_tessa_pch_common
  optional memory functional algorithm chrono vector utility
  QObject QString QStringList QList QHash QSet QPointer QUrl QVariant QDateTime
  QJsonObject QJsonArray QJsonDocument QJsonValue QCoro/QCoroTask)
set(_tessa_pch_tests gtest/gtest.h gmock/gmock.h QSignalSpy QTest)
set(_tessa_pch_quick QGuiApplication QImage QQmlEngine QQmlComponent QQmlContext QQuickItem QQuickWindow)

function(tessa_precompile target)
  cmake_parse_arguments(P "TESTS;QUICK" "" "" ${ARGN})
  set(headers ${_tessa_pch_common})
  if(P_TESTS)
    list(APPEND headers ${_tessa_pch_tests})
  endif()
  if(P_QUICK)
    list(APPEND headers ${_tessa_pch_quick})
  endif()
  # The test targets build with the same flags, so each kind of them shares
  # the header of the first one instead of building its own.
  if(P_TESTS)
    set(kind _tessa_pch_owner_tests${P_QUICK})
    get_property(owner GLOBAL PROPERTY ${kind})
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
      return()
    endif()
    set_property(GLOBAL PROPERTY ${kind} ${target})
  endif()
  # C++ only: some targets hold generated C glue.
  list(TRANSFORM headers REPLACE "(.+)" "$<$<COMPILE_LANGUAGE:CXX>:<\\1$<ANGLE-R>>")
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
