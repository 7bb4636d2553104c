# ovra_add_consumer_test(<name> CONSUMER_DIR <dir> COMPONENTS <component>...
#                        PROGRAM <program> EXPECT <regex> [CONFIGURE_ARGS <arg>...])
#
# Adds a test that installs the named components of this build into a scratch
# prefix, then configures, builds and runs the project in CONSUMER_DIR against
# them, the way another project uses the installed packages. The consumer's
# PROGRAM must print something that matches EXPECT. CONFIGURE_ARGS go to the
# consumer's configure step.
function(ovra_add_consumer_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CONSUMER_DIR;PROGRAM;EXPECT"
                        "COMPONENTS;CONFIGURE_ARGS")
  # Lists travel to the script joined with "|", as add_test would split them.
  string(REPLACE ";" "|" components "${arg_COMPONENTS}")
  string(REPLACE ";" "|" configure_args "${arg_CONFIGURE_ARGS}")
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR}
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${name}-work
      -DCONSUMER_DIR=${arg_CONSUMER_DIR}
      -DCOMPONENTS=${components}
      -DPROGRAM=${arg_PROGRAM}
      -DEXPECT=${arg_EXPECT}
      "-DCONFIGURE_ARGS=${configure_args}"
      -DGENERATOR=${CMAKE_GENERATOR}
      -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DSANITIZE=${OVRA_SANITIZE}
      -P ${PROJECT_SOURCE_DIR}/cmake/consumer_test.cmake)
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
