# Build settings that more than one folder applies to its own targets.

# link_runtime_statically(TARGET): links the C++ runtime into the program, so
# it starts faster and needs only the C library once installed. Release
# builds with GCC on POSIX only: the sanitizer (Debug) build keeps the shared
# runtime its tools expect, and the Windows toolchain links statically anyway.
# With BASESTATION_STATIC (the container image) the C library goes in too, so
# the program runs in an image that holds nothing else; its resolver then
# reads /etc/hosts and DNS by itself, with no NSS module to load (which is
# what the linker's warning about getaddrinfo is about).
function(link_runtime_statically target)
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE
                        "$<$<NOT:$<CONFIG:Debug>>:-static-libstdc++;-static-libgcc>")
    if(BASESTATION_STATIC)
      target_link_options(${target} PRIVATE -static)
    endif()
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
