# Cross build for the target: 32-bit ARM, hard-float EABI (Debian's arm-linux-gnueabihf).
#
#   cmake -S . -B build-armhf -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake
#
# Compiler: Debian's g++-arm-linux-gnueabihf, whose own C library and libstdc++ live in
# /usr/arm-linux-gnueabihf. Target libraries come from Debian's armhf multiarch
# (/usr/lib/arm-linux-gnueabihf; headers in /usr/include are shared by all architectures),
# which the cross compiler already searches after its own tree. A -dev package that cannot
# be installed beside its native twin is unpacked by scripts/test-arm into an overlay
# directory (ZUVISA_ARMHF_OVERLAY, a usr/ tree) that is searched first.
#
# Test programs run under qemu-arm user emulation through scripts/qemu-arm-run, which CTest
# and gtest_discover_tests call as the cross-compiling emulator.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(ZUVISA_ARM_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ZUVISA_ARM_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZUVISA_ARM_TRIPLE}-g++)
# The compiler's implicit directories do not name the multiarch triple, so CMake would not
# look in lib/arm-linux-gnueabihf of any prefix without this.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZUVISA_ARM_TRIPLE})
# GCC notes on ARM that some aggregates (std iterators among them) are passed differently
# than by GCC before 7.1. Nothing here links against code of such compilers, and no type of
# the host boundary is concerned (pointers, 32-bit integers, double, a 4-byte aligned GUID).
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
# For a 32-bit target CMake would also search /usr/lib32, which holds i386 libraries here.
set_property(GLOBAL PROPERTY FIND_LIBRARY_USE_LIB32_PATHS FALSE)

# The overlay directory has to reach try_compile projects as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUVISA_ARMHF_OVERLAY)
if(NOT DEFINED ZUVISA_ARMHF_OVERLAY AND DEFINED ENV{ZUVISA_ARMHF_OVERLAY})
  set(ZUVISA_ARMHF_OVERLAY "$ENV{ZUVISA_ARMHF_OVERLAY}")
endif()
set(_zu_arm_libdirs "")
set(_zu_arm_pkgconfig "/usr/lib/${ZUVISA_ARM_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
if(ZUVISA_ARMHF_OVERLAY AND IS_DIRECTORY "${ZUVISA_ARMHF_OVERLAY}/usr")
  set(_zu_arm_pkgconfig "${ZUVISA_ARMHF_OVERLAY}/usr/lib/${ZUVISA_ARM_TRIPLE}/pkgconfig:${_zu_arm_pkgconfig}")
  # This file is read once per language and per try_compile: add the prefix only once.
  if(NOT "${ZUVISA_ARMHF_OVERLAY}/usr" IN_LIST CMAKE_PREFIX_PATH)
    list(PREPEND CMAKE_PREFIX_PATH "${ZUVISA_ARMHF_OVERLAY}/usr")
  endif()
  list(APPEND _zu_arm_libdirs "${ZUVISA_ARMHF_OVERLAY}/usr/lib/${ZUVISA_ARM_TRIPLE}")
endif()

# pkg-config must see the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} "${_zu_arm_pkgconfig}")
unset(ENV{PKG_CONFIG_PATH})

# Libraries this build makes (libvisa.so) sit in <build>/lib.
list(APPEND _zu_arm_libdirs "${CMAKE_BINARY_DIR}/lib")
set(_zu_arm_emulator "${CMAKE_CURRENT_LIST_DIR}/../scripts/qemu-arm-run")
get_filename_component(_zu_arm_emulator "${_zu_arm_emulator}" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_zu_arm_emulator}")
foreach(dir IN LISTS _zu_arm_libdirs)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR --libdir "${dir}")
endforeach()
