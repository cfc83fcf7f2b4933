# The 32-bit modules: Rt_Zephel.gau, and the deliberately wrong fixture module
# the emulator's guards are tested on. Each is a 32-bit DLL with no C runtime
# and no imports, exporting only ImportTable (ordinal 1) and Linkage (ordinal
# 2), with relocations, dynamic-base and no-execute flags and no time stamp,
# so that the same sources always give the same bytes.
enable_language(RC)

# The simulators these serve ran on Pentiums: x87 only, no CMOV/FCOMI/SSE.
function(add_gauge_module target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".gau" OUTPUT_NAME ${target})
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-march=i586 -mtune=i586 -Os -ffreestanding -fno-exceptions -fno-rtti
     -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-ident
     -fno-builtin -fomit-frame-pointer -Wall -Wextra -Wno-missing-field-initializers>)
  target_link_options(${target} PRIVATE
    -nostdlib -nostartfiles -s
    -Wl,--entry,_DllMain@12
    -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh
    -Wl,--no-insert-timestamp -Wl,--enable-reloc-section
    -Wl,--build-id=none -Wl,--subsystem,windows -Wl,--image-base,0x10000000
    -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/gau.ld)
  set_target_properties(${target} PROPERTIES LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/gau.ld)
endfunction()

add_gauge_module(Rt_Zephel ${MODULE_SOURCES}
                 ${CMAKE_SOURCE_DIR}/frame/Rt_Zephel.def
                 ${CMAKE_SOURCE_DIR}/resources/Rt_Zephel.rc)
target_include_directories(Rt_Zephel PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/gauges
                           ${CMAKE_SOURCE_DIR}/resources)
# Resources are re-read when a bitmap changes.
file(GLOB BITMAPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.bmp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/Rt_Zephel.rc PROPERTIES OBJECT_DEPENDS "${BITMAPS}")

add_gauge_module(wrong_module ${CMAKE_SOURCE_DIR}/tests/emu/fixture/wrong_module.cpp
                 ${CMAKE_SOURCE_DIR}/tests/emu/fixture/wrong_module.def)

# Modules whose library entry misbehaves, one per behaviour, and the program
# one of them starts: the Wine backend is tested on them. They import from
# kernel32, so they link with the default script.
foreach(behaviour HANG EXIT CHATTY SPAWN)
  string(TOLOWER ${behaviour} name)
  add_library(hostile_${name} SHARED ${CMAKE_SOURCE_DIR}/tests/emu/fixture/hostile_module.cpp
              ${CMAKE_SOURCE_DIR}/tests/emu/fixture/hostile_module.def
              ${CMAKE_SOURCE_DIR}/tests/emu/fixture/hostile_module.rc)
  set_target_properties(hostile_${name} PROPERTIES PREFIX "" SUFFIX ".gau")
  target_compile_definitions(hostile_${name} PRIVATE HOSTILE_${behaviour})
  target_compile_options(hostile_${name} PRIVATE -Os -ffreestanding -fno-exceptions -fno-rtti -fno-builtin
                         -fno-asynchronous-unwind-tables -fno-stack-protector -Wall -Wextra
                         -Wno-missing-field-initializers)
  target_link_options(hostile_${name} PRIVATE -nostdlib -nostartfiles -s -Wl,--entry,_DllMain@12
                      -Wl,--enable-reloc-section)
  target_link_libraries(hostile_${name} PRIVATE kernel32)
endforeach()
add_executable(linger ${CMAKE_SOURCE_DIR}/tests/emu/fixture/linger.cpp)
target_compile_options(linger PRIVATE -Os -ffreestanding -fno-exceptions -fno-builtin -fno-stack-protector)
target_link_options(linger PRIVATE -nostdlib -nostartfiles -s -Wl,--entry,_linger_main@0)
target_link_libraries(linger PRIVATE kernel32)
