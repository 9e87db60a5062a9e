# Resource scripts compiled by vexrc (platform/ui/rc) into C++ sources (docs/resources.md).
#
# vex_resource_module(<target> OUTPUT_NAME <file name> SCRIPT <script> [INCLUDE_DIRS <dir>...])
#   A resource-only shared library named exactly <file name> (VEXLang_JPN.dll ...), built into
#   the programs' folder (bin) so that LoadLibrary finds it beside them.
#
# vex_embed_resources(<target> SCRIPT <script> [INCLUDE_DIRS <dir>...])
#   Adds the script's resources to a program or library of its own: GetModuleHandle(nullptr)
#   (a program) or vex::ui::ModuleHandleOf(address) (a library) then finds them.
#
# A script error fails the build with "file:line: error: ...". Headers and image files the
# script names are dependencies: changing one recompiles the script.
include_guard(GLOBAL)

function(_vex_compile_resources target script out_var)
  cmake_parse_arguments(ARG "" "" "INCLUDE_DIRS" ${ARGN})
  get_filename_component(script_path "${script}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(include_args)
  foreach(dir IN LISTS ARG_INCLUDE_DIRS)
    get_filename_component(dir_path "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND include_args -I "${dir_path}")
  endforeach()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND vexrc ${include_args} -d "${output}.d" -o "${output}" "${script_path}"
    DEPENDS vexrc "${script_path}"
    DEPFILE "${output}.d"
    COMMENT "Compiling resources ${script}"
    VERBATIM)
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

function(vex_resource_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME;SCRIPT" "INCLUDE_DIRS" ${ARGN})
  if(NOT ARG_OUTPUT_NAME OR NOT ARG_SCRIPT)
    message(FATAL_ERROR "vex_resource_module(${target}) needs OUTPUT_NAME and SCRIPT")
  endif()
  _vex_compile_resources(${target} "${ARG_SCRIPT}" source INCLUDE_DIRS ${ARG_INCLUDE_DIRS})
  get_filename_component(stem "${ARG_OUTPUT_NAME}" NAME_WLE)
  get_filename_component(suffix "${ARG_OUTPUT_NAME}" LAST_EXT)
  add_library(${target} SHARED "${source}")
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    OUTPUT_NAME "${stem}"
    SUFFIX "${suffix}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  # Data only: nothing to link from the C++ runtime.
  target_link_options(${target} PRIVATE -Wl,--as-needed)
endfunction()

function(vex_embed_resources target)
  cmake_parse_arguments(ARG "" "SCRIPT" "INCLUDE_DIRS" ${ARGN})
  if(NOT ARG_SCRIPT)
    message(FATAL_ERROR "vex_embed_resources(${target}) needs SCRIPT")
  endif()
  _vex_compile_resources(${target} "${ARG_SCRIPT}" source INCLUDE_DIRS ${ARG_INCLUDE_DIRS})
  target_sources(${target} PRIVATE "${source}")
endfunction()
