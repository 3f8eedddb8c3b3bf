# Helpers shared by the layer folders.
#
# zu_layer(NAME DEPS ...) builds every *.cpp under the calling folder (tests excluded)
# into the static library zu_NAME. A folder with no sources yet becomes an interface library.
#
# zu_layer_tests(NAME LIBS ...) builds the folder's *_test.cpp files into NAME_tests and
# its *_concurrency_test.cpp files into NAME_concurrency_tests (CTest label "concurrency",
# the set that CI also runs under ThreadSanitizer).

macro(zu_optional_subdirectory dir)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endmacro()

function(zu_layer name)
  cmake_parse_arguments(L "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  foreach(ex IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(srcs)
    add_library(zu_${name} STATIC ${srcs})
    target_link_libraries(zu_${name} PUBLIC ${L_DEPS} Threads::Threads)
  else()
    add_library(zu_${name} INTERFACE)
    target_link_libraries(zu_${name} INTERFACE ${L_DEPS} Threads::Threads)
  endif()
endfunction()

function(zu_test_executable exe)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${exe} ${T_SOURCES})
  target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300)
endfunction()

function(zu_layer_tests name)
  if(NOT ZUVISA_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(plain ${tests})
  list(FILTER plain EXCLUDE REGEX "_concurrency_test\\.cpp$")
  set(conc ${tests})
  list(FILTER conc INCLUDE REGEX "_concurrency_test\\.cpp$")
  if(plain)
    zu_test_executable(${name}_tests SOURCES ${plain} LIBS ${T_LIBS} LABELS unit)
  endif()
  if(conc)
    zu_test_executable(${name}_concurrency_tests SOURCES ${conc} LIBS ${T_LIBS} LABELS concurrency)
  endif()
endfunction()
