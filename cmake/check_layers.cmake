# Fails when an include crosses the layers (docs/layers.md):
# - tools/ holds programs only: no file outside it includes one in it;
# - lib/ is hosted code over the core: it includes nothing from platform/
#   but the core's own platform/types.h;
# - the core includes nothing from lib/ (check_core_includes.cmake keeps it
#   to its own folders).
# Run as a script: cmake -DROOT=... -P check_layers.cmake
set(bad "")
function(check_folder dir pattern why)
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.c)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      if(line MATCHES "\"(\\.\\./)*(${pattern})")
        file(RELATIVE_PATH rel ${ROOT} ${f})
        string(APPEND bad "\n  ${rel}: ${line} (${why})")
      endif()
    endforeach()
  endforeach()
  set(bad "${bad}" PARENT_SCOPE)
endfunction()

foreach(dir intro video picture panel resources lib platform tests bench)
  check_folder(${dir} "tools/" "tools/ holds programs only")
endforeach()
check_folder(lib "platform/(model|dos|sdl|record|web)/" "lib/ never depends on a platform")
foreach(dir intro video picture panel resources)
  check_folder(${dir} "lib/" "the core depends on nothing hosted")
endforeach()
if(bad)
  message(FATAL_ERROR "Includes that cross the layers:${bad}")
endif()
