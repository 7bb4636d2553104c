# Build settings shared by every target of the project.

# __FILE__ names sources relative to the project's root, so log records and
# failure reports read the same on every machine.
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

if(OVRA_SANITIZE)
  add_compile_options("-fsanitize=${OVRA_SANITIZE}" -fno-omit-frame-pointer -g)
  add_link_options("-fsanitize=${OVRA_SANITIZE}")
  if(OVRA_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# Warnings are always on for the project's own targets; they stop the build
# only where we decide (scripts/build.sh and so CI), not for someone who builds
# the project with another compiler or adds it with add_subdirectory.
option(OVRA_WARNINGS_AS_ERRORS "Treat compiler warnings of the project's own targets as errors" OFF)

# -Wformat=2 also flags a printf-style format that is not a literal known at
# compile time, whose arguments the compiler therefore cannot check.
#
# GCC 12's -Wrestrict misreads libstdc++'s own std::string code at -O3 (short
# strings appended or assigned), so it would flag ordinary string handling in
# optimised builds; it stays on with every other compiler.
function(ovra_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wformat=2)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  if(OVRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
