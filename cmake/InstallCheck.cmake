# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -P cmake/InstallCheck.cmake
#
# Installs the build into <scratch>/prefix, registering into a registry of its own
# (<scratch>/registry, never the user's), and checks the installed tree stands on its own: the
# files are where docs/install.md says, the run paths lead nowhere but into the prefix, the
# installed vexgraph lists the installed filter modules and runs a recording through them.
foreach(var BUILD_DIR WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "InstallCheck.cmake needs -D${var}=...")
  endif()
endforeach()
set(prefix ${WORK_DIR}/prefix)
set(registry ${WORK_DIR}/registry)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${registry})
set(ENV{VEX_REGISTRY_DIR} ${registry})
unset(ENV{DESTDIR})

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(missing)
foreach(file bin/vexgraph bin/vexcard bin/vexregsvr bin/vexreg bin/VexUtil bin/mjpgenc
        bin/VEXLang_JPN.dll bin/VEXLang_ENG.dll bin/VEXLang.ini
        lib/libplatform_base.so lib/libplatform_com.so lib/libplatform_media.so
        lib/libplatform_card.so lib/libplatform_ui.so lib/libpl_enc_mjpg.so
        lib/vex/vex_codecs.so lib/vex/pl_enc_mjpg_ds.so)
  if(NOT EXISTS ${prefix}/${file})
    list(APPEND missing ${file})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not installed: ${missing}")
endif()

# Nothing installed may look for its libraries in the build tree.
find_program(READELF readelf REQUIRED)
foreach(file bin/vexgraph lib/libplatform_media.so lib/vex/vex_codecs.so lib/vex/pl_enc_mjpg_ds.so)
  execute_process(COMMAND ${READELF} -d ${prefix}/${file} OUTPUT_VARIABLE dynamic)
  string(FIND "${dynamic}" "${BUILD_DIR}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${file} still has a run path into the build tree:\n${dynamic}")
  endif()
endforeach()

execute_process(COMMAND ${prefix}/bin/vexgraph categories
                RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed vexgraph categories failed: ${errors}")
endif()
foreach(name "Palomir MPEG Multiplexer" "Palomir AVC/H.264 Video Encoder"
        "Palomir MPEG Demultiplexer" "Palomir MJPG Video Encoder")
  string(FIND "${listing}" "${name}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "installed vexgraph does not list \"${name}\":\n${listing}")
  endif()
endforeach()

# The modules are registered where they were installed.
foreach(module vex_codecs.so pl_enc_mjpg_ds.so)
  set(clsid_of_vex_codecs.so "{11A48E2D-EA42-4DF5-86C2-D45990C88B2A}")  # MPEG multiplexer
  set(clsid_of_pl_enc_mjpg_ds.so "{743F2291-B762-42FC-9C0C-3014A5A628FE}")  # MJPEG encoder
  execute_process(
    COMMAND ${prefix}/bin/vexreg query "HKEY_CLASSES_ROOT\\CLSID\\${clsid_of_${module}}\\InprocServer32"
    OUTPUT_VARIABLE server ERROR_VARIABLE server)
  string(FIND "${server}" "${prefix}/lib/vex/${module}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${module} is not registered at its installed path:\n${server}")
  endif()
endforeach()

# The registry holds only what the install registered, so the filters come from lib/vex/.
set(file ${WORK_DIR}/check.mpg)
execute_process(
  COMMAND ${prefix}/bin/vexgraph run
          "Vex Test Video Source width=320 height=240 count=10 ! Palomir MPEG-2 Video Encoder ! Palomir MPEG Multiplexer ! File Writer file=${file}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0 OR NOT EXISTS ${file})
  message(FATAL_ERROR "a recording through the installed modules failed:\n${out}")
endif()
file(SIZE ${file} size)
message(STATUS "installed into ${prefix}; the installed vexgraph lists the filters and wrote ${size} bytes")
