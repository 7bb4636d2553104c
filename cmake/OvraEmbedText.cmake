# ovra_embed_text(TARGET VARIABLE FILE): compiles FILE's bytes into TARGET as
# `extern const std::string_view VARIABLE` in namespace ovra::embedded, made
# at build time, so that a page's HTML, script and style stay files of their
# own and an edit to one rebuilds only its object.
set(OVRA_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_text.cmake")

function(ovra_embed_text target variable file)
  get_filename_component(input "${file}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${variable}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${input} -DOUTPUT=${output} -DVARIABLE=${variable}
            -P "${OVRA_EMBED_SCRIPT}"
    DEPENDS "${input}" "${OVRA_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
