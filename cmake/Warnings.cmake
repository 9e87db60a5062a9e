# Warnings for the project's own targets: vex_warnings(target)
function(vex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           -Wno-sign-conversion)
  if(VEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
