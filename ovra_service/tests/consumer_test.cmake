# Installs vog and ovra_service from BUILD_DIR into WORK_DIR/prefix, then
# configures, builds and runs the consumer project against them. The messaging
# library is not part of the package: the consumer is pointed at the build's
# libwyx.h and liblibwyx.so (LIBWYX_INCLUDE_DIR, LIBWYX_LIBRARY), as a device
# build would point it at the device's own.

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}\n${out}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
foreach(component vog ovra_service)
  run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
    --component ${component})
endforeach()

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
  -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_EXE_LINKER_FLAGS=${flags}
  -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
  -DOVRA_SERVICE_LIBWYX_INCLUDE_DIR=${LIBWYX_INCLUDE_DIR}
  -DOVRA_SERVICE_LIBWYX_LIBRARY=${LIBWYX_LIBRARY})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
run(${WORK_DIR}/build/wyx_consumer)
if(NOT run_output MATCHES "released: 1")
  message(FATAL_ERROR "unexpected output of the consumer:\n${run_output}")
endif()
