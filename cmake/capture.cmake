# Runs COMMAND (a list) and stores its standard output in OUTPUT, through a
# temporary file, so that a failed run leaves no output behind.
execute_process(COMMAND ${COMMAND} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "${COMMAND} failed (${rc})")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
