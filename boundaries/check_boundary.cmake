# Builds one boundary case (see CMakeLists.txt) and checks the outcome:
#   cmake -DBUILD_DIR=... -DTARGET=... -DHEADER=... -DEXPECT=BUILDS|FAILS -P check_boundary.cmake
execute_process(
  COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(EXPECT STREQUAL "BUILDS")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TARGET} should build with ${HEADER}:\n${output}")
  endif()
  return()
endif()
# Failing is not enough: it must be the include that is not found (g++
# names the header bare, clang++ in quotes).
string(REGEX REPLACE "([][+.*^$()|?\\\\])" "\\\\\\1" header_pattern "${HEADER}")
if(status EQUAL 0)
  message(FATAL_ERROR "${TARGET} should not build: ${HEADER} is not exported to it")
elseif(NOT output MATCHES "fatal error: '?${header_pattern}'?:? (No such file|file not found)")
  message(FATAL_ERROR "${TARGET} failed, but not on including ${HEADER}:\n${output}")
endif()
