# Fails unless the library's dynamic symbol table defines exactly the VISA entry points and
# the location functions, and the public header and the export map name exactly those too.
# Run with -DLIBRARY=<path> -DNM=<nm> -DHEADER=<SimVisaExports.h> -DMAP=<exports.map>.
set(expected viClose viFindNext viFindRsrc viGetAttribute viOpen viOpenDefaultRM viParseRsrcEx
    viSetAttribute visaConfigIniPath visaFrameworkPath visaResourceIdPath
    viParseRsrc viStatusDesc viWrite viRead viBufWrite viBufRead
    viClear viReadSTB viFlush viEnableEvent viDisableEvent viDiscardEvents
    viWaitOnEvent viInstallHandler viUninstallHandler viAssertIntrSignal viAssertTrigger viAssertUtilSignal
    viGpibCommand viGpibControlATN viGpibControlREN viGpibPassControl viGpibSendIFC viIn8
    viIn8Ex viOut8 viOut8Ex viMoveIn8 viMoveIn8Ex viMoveOut8
    viMoveOut8Ex viIn16 viIn16Ex viOut16 viOut16Ex viMoveIn16
    viMoveIn16Ex viMoveOut16 viMoveOut16Ex viIn32 viIn32Ex viOut32
    viOut32Ex viMoveIn32 viMoveIn32Ex viMoveOut32 viMoveOut32Ex viIn64
    viIn64Ex viOut64 viOut64Ex viMoveIn64 viMoveIn64Ex viMoveOut64
    viMoveOut64Ex viLock viUnlock viMapAddress viUnmapAddress viMapTrigger
    viUnmapTrigger viMemAlloc viMemFree viMove viMoveAsync viReadAsync
    viWriteAsync viReadToFile viWriteFromFile viSetBuf viTerminate viUsbControlIn
    viUsbControlOut viVxiCommandQuery viPeek8 viPeek16 viPeek32 viPeek64
    viPoke8 viPoke16 viPoke32 viPoke64)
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

# The header's declarations and the export map's global names.
file(READ ${HEADER} header)
string(REGEX MATCHALL "SIMVISA_EXPORT [^(;]*[ *]([A-Za-z0-9_]+)\\(" declarations "${header}")
set(declared)
foreach(d IN LISTS declarations)
  string(REGEX REPLACE ".*[ *]([A-Za-z0-9_]+)\\($" "\\1" name "${d}")
  list(APPEND declared ${name})
endforeach()
list(SORT declared)
if(NOT declared STREQUAL expected)
  message(FATAL_ERROR "declared in ${HEADER}: ${declared}\nexpected: ${expected}")
endif()
file(READ ${MAP} map)
string(REGEX REPLACE "/\\*[^*]*\\*/" "" map "${map}")  # the comment
string(REGEX MATCH "global:([^}]*)local:" globals "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" mapped "${CMAKE_MATCH_1}")
list(SORT mapped)
if(NOT mapped STREQUAL expected)
  message(FATAL_ERROR "global in ${MAP}: ${mapped}\nexpected: ${expected}")
endif()
