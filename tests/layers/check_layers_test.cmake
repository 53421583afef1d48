# Builds a small tree like the project's for each case below: the tree
# configured (so that the build writes what its targets link, as the real
# one does), then the layers' check run on it. A case plants one include or
# link against the layers and names the line the check must print; "" means
# the check must pass.
#   cmake -DCHECK=cmake/check_layers.cmake -DWORK=DIR [-DGENERATOR=G] -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# The tree every case starts from: the core, lib/low and lib/high (lib/high
# with two libraries, one linking lib/low, one nothing), lib/top linking
# lib/high, and a front end.
function(write_base root)
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(tree C)
include(${CHECK})
intro_layer_links(\${CMAKE_BINARY_DIR}/links.cmake)
add_library(intro_core STATIC intro/core.c)
add_subdirectory(lib)
add_subdirectory(platform/front)
")
  file(WRITE ${root}/intro/core.h "int core(void);\n")
  file(WRITE ${root}/intro/core.c "#include \"intro/core.h\"\nint core(void) { return 0; }\n")
  file(WRITE ${root}/lib/CMakeLists.txt
       "add_subdirectory(low)\nadd_subdirectory(high)\nadd_subdirectory(top)\n")
  file(WRITE ${root}/lib/low/CMakeLists.txt
       "add_library(low STATIC low.c)\ntarget_link_libraries(low PUBLIC intro_core)\n")
  file(WRITE ${root}/lib/low/low.h "int low(void);\n")
  file(WRITE ${root}/lib/low/low.c "#include \"lib/low/low.h\"\n#include \"intro/core.h\"\n")
  file(WRITE ${root}/lib/high/CMakeLists.txt "add_library(high STATIC high.c)
target_link_libraries(high PRIVATE low)
add_library(high_extra STATIC extra.c)
")
  file(WRITE ${root}/lib/high/high.h "#include \"lib/low/low.h\"\n")
  file(WRITE ${root}/lib/high/high.c "#include \"lib/high/high.h\"\n")
  file(WRITE ${root}/lib/high/extra.h "int extra(void);\n")
  file(WRITE ${root}/lib/high/extra.c "#include \"lib/high/extra.h\"\n")
  file(WRITE ${root}/lib/top/CMakeLists.txt
       "add_library(top STATIC top.c)\ntarget_link_libraries(top PUBLIC high)\n")
  file(WRITE ${root}/lib/top/top.c "#include \"lib/high/high.h\"\n")
  file(WRITE ${root}/platform/front/CMakeLists.txt
       "add_executable(front main.c)\ntarget_link_libraries(front PRIVATE top)\n")
  file(WRITE ${root}/platform/front/main.c "#include \"lib/top/top.h\"\nint main(void) { return 0; }\n")
  file(WRITE ${root}/tools/prog/main.c "int main(void) { return 0; }\n")
endfunction()

# name | file | text appended to it | what the check must print ("" = passes)
set(cases
  "the tree as it is|||"
  "a library includes what it links through another|lib/top/top.c|#include \"lib/low/low.h\"\n|"
  "an include of a folder the library doesn't link|lib/high/extra.c|#include \"lib/low/low.h\"\n|lib/high/extra.c: #include \"lib/low/low.h\" (high_extra links nothing of lib/low)"
  "a header goes with its source's library, not its folder's others|lib/high/extra.h|#include \"lib/low/low.h\"\n|lib/high/extra.h: #include \"lib/low/low.h\" (high_extra links nothing of lib/low)"
  "a header without a source goes with every library of its folder|lib/high/alone.h|#include \"lib/low/low.h\"\n|lib/high/alone.h: #include \"lib/low/low.h\" (high_extra links nothing of lib/low)"
  "a link to a folder listed later|lib/low/CMakeLists.txt|target_link_libraries(low PRIVATE high_extra)\n|lib/low: low links high_extra of lib/high, not listed before it in lib/CMakeLists.txt"
  "a library in lib/ links a front end's|lib/high/CMakeLists.txt|target_link_libraries(high_extra PRIVATE machine)\n|lib/high: high_extra links machine of platform/front/ (lib/ links only the core and lib/)"
  "links that go round|platform/front/CMakeLists.txt|add_library(a STATIC a.c)\nadd_library(b STATIC b.c)\ntarget_link_libraries(a PUBLIC b)\ntarget_link_libraries(b PUBLIC a)\n|a -> b -> a (links go round in a cycle)"
  "the core includes lib/|intro/core.c|#include \"lib/low/low.h\"\n|intro/core.c: #include \"lib/low/low.h\" (the core depends on nothing hosted)"
  "lib/ includes a platform|lib/low/low.c|#include \"platform/model/machine.h\"\n|lib/low/low.c: #include \"platform/model/machine.h\" (lib/ never depends on a platform)"
  "a program's file included|lib/top/top.c|#include \"tools/prog/main.c\"\n|lib/top/top.c: #include \"tools/prog/main.c\" (tools/ holds programs only)"
)

set(failures "")
set(n 0)
foreach(row IN LISTS cases)
  math(EXPR n "${n} + 1")
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 text)
  list(GET fields 3 expected)
  string(REPLACE "\\n" "\n" text "${text}")
  set(root ${WORK}/${n}/src)
  set(bin ${WORK}/${n}/build)
  write_base(${root})
  # Sources the planted links name, so that the tree configures.
  file(WRITE ${root}/platform/front/a.c "")
  file(WRITE ${root}/platform/front/b.c "")
  file(WRITE ${root}/platform/front/machine.c "")
  file(APPEND ${root}/platform/front/CMakeLists.txt "add_library(machine STATIC machine.c)\n")
  if(NOT file STREQUAL "")
    file(APPEND ${root}/${file} "${text}")
  endif()
  file(REMOVE_RECURSE ${bin})
  set(generator "")
  if(GENERATOR)
    set(generator -G ${GENERATOR})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${root} -B ${bin} ${generator}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(APPEND failures "\n${name}: the tree does not configure:\n${out}")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DLINKS=${bin}/links.cmake -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # The message as one line per finding, however CMake wraps it.
  string(REGEX REPLACE "\n  +" " " flat "${out}")
  if(expected STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failures "\n${name}: the check fails:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "\n${name}: the check passes; it should print\n  ${expected}")
  else()
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: the check should print\n  ${expected}\nbut printed\n${out}")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
