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

# The project's own targets compile without a single warning.
function(ovra_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
