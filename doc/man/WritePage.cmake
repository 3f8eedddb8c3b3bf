# Writes one page of a program's manual as the program prints it: cmake -DPROGRAM=... -DPAGE=...
# -DOUTPUT=... [-DEMULATOR=a|b|c] -P WritePage.cmake. The emulator runs a cross-built program
# (its list separated by | so that it passes through a custom command as one argument).
string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} ${PROGRAM} --man-page ${PAGE} OUTPUT_FILE ${OUTPUT}.part
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${PROGRAM} --man-page ${PAGE}: ${result}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
