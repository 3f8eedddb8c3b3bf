# Fails unless the library's dynamic symbol table defines exactly the VISA entry points and
# the location functions. Run with -DLIBRARY=<path> -DNM=<nm>.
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
