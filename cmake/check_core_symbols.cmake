cmake_policy(SET CMP0007 NEW)
# Compiles the portable core on its own, freestanding, and fails when its
# objects need any outside symbol but memcpy, memset and the machine services,
# or carry static constructors.
include(${ROOT}/cmake/core.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(objects "")
set(i 0)
foreach(src ${SOURCES})
  math(EXPR i "${i} + 1")
  set(obj ${WORK}/${i}.o)
  execute_process(
    COMMAND ${CXX} -std=c++${STANDARD} -O2 ${INTRO_FREESTANDING_FLAGS} -fno-builtin -I${ROOT} -c ${src}
            -o ${obj}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The core does not compile freestanding: ${src}\n${err}")
  endif()
  list(APPEND objects ${obj})
endforeach()

execute_process(COMMAND nm --defined-only -j ${objects} OUTPUT_VARIABLE defined)
execute_process(COMMAND nm --undefined-only -j ${objects} OUTPUT_VARIABLE undefined)
string(REPLACE "\n" ";" defined "${defined}")
string(REPLACE "\n" ";" undefined "${undefined}")
set(outside "")
foreach(sym ${undefined})
  if(sym STREQUAL "" OR sym MATCHES ":$" OR sym MATCHES "^_ZN7machine" OR sym STREQUAL "memcpy"
     OR sym STREQUAL "memset")
    continue()
  endif()
  list(FIND defined ${sym} found)
  if(found EQUAL -1)
    list(APPEND outside ${sym})
  endif()
endforeach()
if(outside)
  list(REMOVE_DUPLICATES outside)
  string(REPLACE ";" "\n  " outside "${outside}")
  message(FATAL_ERROR "The core needs symbols from outside itself:\n  ${outside}")
endif()

execute_process(COMMAND objdump -h ${objects} OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.init_array|\\.ctors")
  message(FATAL_ERROR "The core has static constructors (.init_array); initialise its data constantly")
endif()
