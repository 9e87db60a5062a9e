# Where `cmake --install build --prefix <dir>` puts things (docs/install.md):
#
#   bin/       the programs, with the language modules and VEXLang.ini beside them (the
#              programs look for those in their own folder)
#   lib/       the shared libraries the programs and modules link
#   lib/vex/   the in-process filter modules, registered at the end of the install with the
#              installed vexregsvr into the registry of the user who installs
#              ($VEX_REGISTRY_DIR when set, else ~/.config/vexmora/)
#
# vex_install(<target> PROGRAM|LIBRARY|FILTER_MODULE|LANGUAGE_MODULE)
#   Installs the target to its folder and gives it the run path that finds lib/ from there.
# vex_install_registration()
#   Called once, last, by the top-level CMakeLists.txt: registers every FILTER_MODULE. Skipped
#   (with the command printed) for a staged install (DESTDIR) or with VEX_INSTALL_REGISTER off.
include_guard(GLOBAL)

option(VEX_INSTALL_REGISTER "Register the installed filter modules in the installing user's registry"
       ON)

function(vex_install target kind)
  if(kind STREQUAL "PROGRAM")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
    install(TARGETS ${target} RUNTIME DESTINATION bin)
  elseif(kind STREQUAL "LIBRARY")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION lib)
  elseif(kind STREQUAL "FILTER_MODULE")
    # A module may keep a run path of its own (a library beside it); lib/ is added.
    get_target_property(path ${target} INSTALL_RPATH)
    if(NOT path)
      set(path)
    endif()
    list(APPEND path "$ORIGIN/..")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${path}")
    install(TARGETS ${target} LIBRARY DESTINATION lib/vex)
    set_property(GLOBAL APPEND PROPERTY VEX_INSTALLED_FILTER_MODULES "$<TARGET_FILE_NAME:${target}>")
  elseif(kind STREQUAL "LANGUAGE_MODULE")
    install(TARGETS ${target} LIBRARY DESTINATION bin)
  else()
    message(FATAL_ERROR "vex_install(${target} ${kind}): unknown kind")
  endif()
endfunction()

function(vex_install_registration)
  if(NOT VEX_INSTALL_REGISTER)
    return()
  endif()
  get_property(modules GLOBAL PROPERTY VEX_INSTALLED_FILTER_MODULES)
  foreach(module IN LISTS modules)
    install(CODE "
      get_filename_component(prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
      set(vexregsvr \"\${prefix}/bin/vexregsvr\")
      set(module \"\${prefix}/lib/vex/${module}\")
      if(DEFINED ENV{DESTDIR} AND NOT \"\$ENV{DESTDIR}\" STREQUAL \"\")
        message(STATUS \"Staged install: register on the target machine with \${vexregsvr} \${module}\")
      else()
        execute_process(COMMAND \"\${vexregsvr}\" -s \"\${module}\" RESULT_VARIABLE status)
        if(status EQUAL 0)
          message(STATUS \"Registered: \${module}\")
        else()
          message(WARNING \"vexregsvr could not register \${module}; run: \${vexregsvr} \${module}\")
        endif()
      endif()")
  endforeach()
endfunction()
