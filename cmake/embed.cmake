# kelvadore_embed(<target> NAMESPACE <ns> HEADER <name.hpp> FILES <symbol>=<path> ...)
# Generates a static library <target> whose header declares one std::string_view per file,
# holding the file's bytes. The sources are written to the build tree, never the source tree.
function(kelvadore_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE;HEADER" "FILES" ${ARGN})
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_gen")
  file(MAKE_DIRECTORY "${out_dir}")
  set(args)
  set(deps)
  foreach(pair IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 1 path)
    get_filename_component(path "${path}" ABSOLUTE)
    list(GET parts 0 symbol)
    list(APPEND args "${symbol}=${path}")
    list(APPEND deps "${path}")
  endforeach()
  add_custom_command(
    OUTPUT "${out_dir}/${ARG_HEADER}" "${out_dir}/${target}.cpp"
    COMMAND kelvadore_embed_tool "${out_dir}" "${ARG_HEADER}" "${target}.cpp" "${ARG_NAMESPACE}" ${args}
    DEPENDS kelvadore_embed_tool ${deps}
    COMMENT "Embedding files into ${target}")
  add_library(${target} STATIC "${out_dir}/${target}.cpp" "${out_dir}/${ARG_HEADER}")
  target_include_directories(${target} PUBLIC "${out_dir}")
endfunction()

# kelvadore_js_bundle(<output.js> FILES <file.js>...)
# Joins the files, in order, into one script of one line in the build tree.
function(kelvadore_js_bundle output)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(inputs)
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND inputs "${file}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND kelvadore_js_minify "${output}" ${inputs}
    DEPENDS kelvadore_js_minify ${inputs}
    COMMENT "Building the script ${output}"
    VERBATIM)
endfunction()
