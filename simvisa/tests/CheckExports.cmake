# Fails unless the library's dynamic symbol table defines exactly the VISA entry points and
# the location functions. Run with -DLIBRARY=<path> -DNM=<nm>.
set(expected viClose viFindNext viFindRsrc viGetAttribute viOpen viOpenDefaultRM viParseRsrcEx
    viSetAttribute visaConfigIniPath visaFrameworkPath visaResourceIdPath)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  # "<address> <type> <name>"; the version node itself shows as an absolute symbol.
  if(line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) ([^ @]+)")
    if(NOT CMAKE_MATCH_1 STREQUAL "A")
      list(APPEND found ${CMAKE_MATCH_2})
    endif()
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
