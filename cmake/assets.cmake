# kelvadore_asset_table(<target> DIR <dir> NAMESPACE <ns>)
# Generates a static library <target> holding every regular file below <dir>, Brotli-compressed,
# as a framework::AssetTable. Its header <target>.hpp declares
# `const framework::AssetTable& <ns>::asset_table();`. The sources are written to the build tree,
# never the source tree; adding, removing or changing a file below <dir> regenerates them.
function(kelvadore_asset_table target)
  cmake_parse_arguments(ARG "" "DIR;NAMESPACE" "" ${ARGN})
  if(NOT ARG_DIR OR NOT ARG_NAMESPACE)
    message(FATAL_ERROR "kelvadore_asset_table(${target}) needs DIR and NAMESPACE")
  endif()
  get_filename_component(dir "${ARG_DIR}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "kelvadore_asset_table(${target}): '${dir}' is not a folder")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${dir}/*")
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_gen")
  set(header "${out_dir}/${target}.hpp")
  set(source "${out_dir}/${target}.cpp")
  file(MAKE_DIRECTORY "${out_dir}")
  # Removing a file leaves every remaining dependency older than the outputs, so the list of
  # files itself is a dependency; it is rewritten only when the list changes.
  string(REPLACE ";" "\n" file_list "${files}")
  file(CONFIGURE OUTPUT "${out_dir}/${target}.files" CONTENT "${file_list}\n" @ONLY)
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND kelvadore_asset_gen "${dir}" "${ARG_NAMESPACE}" "${header}" "${source}"
    DEPENDS kelvadore_asset_gen "${out_dir}/${target}.files" ${files}
    COMMENT "Embedding the front-end files of ${dir} into ${target}"
    VERBATIM)
  add_library(${target} STATIC "${source}" "${header}")
  target_include_directories(${target} PUBLIC "${out_dir}")
  target_link_libraries(${target} PUBLIC kelvadore::framework PRIVATE kelvadore::warnings)
endfunction()
