# Build settings that more than one folder applies to its own targets.

# add_program(NAME LIBRARY [SOURCE]): the program NAME, from SOURCE (main.cc
# unless named) in the calling folder and LIBRARY, with the C++ runtime
# linked in, so it starts faster and needs only the C library once installed
# (Release builds with GCC on POSIX: the sanitizer (Debug) build keeps the
# shared runtime its tools expect, and the Windows toolchain links
# statically anyway).
#
# With BASESTATION_STATIC, NAME-static too: the same objects with the C
# library linked in as well, for the container image, which holds nothing
# else; so the .deb and the image come from one compile. Its resolver then
# reads /etc/hosts and DNS by itself, with no NSS module to load (which is
# what the linker's warning about getaddrinfo is about).
function(add_program name library)
  set(source main.cc)
  if(ARGC GREATER 2)
    set(source ${ARGV2})
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${library})
  if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(runtime "$<$<NOT:$<CONFIG:Debug>>:-static-libstdc++;-static-libgcc>")
  target_link_options(${name} PRIVATE "${runtime}")
  if(BASESTATION_STATIC)
    add_executable(${name}-static ${source})
    target_link_libraries(${name}-static PRIVATE ${library})
    target_link_options(${name}-static PRIVATE "${runtime}" -static)
  endif()
endfunction()

# The fuzz build (BASESTATION_FUZZ=ON, the "fuzz" preset) needs clang's
# libFuzzer. Any undefined behaviour must stop the fuzzer, not scroll past
# as a warning.
if(BASESTATION_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BASESTATION_FUZZ needs clang (libFuzzer); use the fuzz preset")
  endif()
  set(BASESTATION_FUZZ_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all
                                  -fno-omit-frame-pointer)
endif()

# instrument_for_fuzzing(LIBRARY): in the fuzz build, a library the fuzz
# target exercises gets coverage feedback and the sanitizers; anything linking
# it (the station program too) then needs the sanitizer runtimes at link time.
function(instrument_for_fuzzing library)
  if(BASESTATION_FUZZ)
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link
                                              ${BASESTATION_FUZZ_SANITIZERS})
    target_link_options(${library} INTERFACE ${BASESTATION_FUZZ_SANITIZERS})
  endif()
endfunction()

# library_objects(TARGET): TARGET's objects go into libbasestation, shared
# too: position-independent, and hidden unless marked BASESTATION_API, so the
# shared library exports its C API and nothing else.
function(library_objects target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                                             CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
endfunction()
