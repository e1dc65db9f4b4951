# Instrumentation of our own targets for the reliability checks.
#
# VOLMIRA_SANITIZE: AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
#   every finding fatal. scripts/check-sanitizers runs the tests built this way.
# VOLMIRA_TSAN: ThreadSanitizer, for the I/O workers, the sync thread and the
#   file finishers. It cannot be combined with AddressSanitizer, so it is a
#   build of its own; scripts/check-sanitizers runs it too.
# VOLMIRA_BUILD_FUZZERS: the libFuzzer targets of fuzz/ (Clang only); our code
#   then also gets libFuzzer's coverage instrumentation and the sanitizers.
#
# The flags travel on volmira_warnings, which every target of ours links and a
# parent project's targets do not, so a project that pulls us in with
# add_subdirectory keeps its own build untouched.

set(volmira_fuzzing OFF)
if(VOLMIRA_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(volmira_fuzzing ON)
endif()

set(volmira_sanitizer_flags)
if(VOLMIRA_SANITIZE OR volmira_fuzzing)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VOLMIRA_SANITIZE needs GCC or Clang")
  endif()
  list(APPEND volmira_sanitizer_flags
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
if(VOLMIRA_TSAN)
  if(VOLMIRA_SANITIZE OR volmira_fuzzing)
    message(FATAL_ERROR "VOLMIRA_TSAN cannot be combined with VOLMIRA_SANITIZE or the fuzzers")
  endif()
  list(APPEND volmira_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(volmira_fuzzing)
  # Coverage feedback for libFuzzer; fuzz/ links the fuzzing engine itself.
  list(APPEND volmira_sanitizer_flags -fsanitize=fuzzer-no-link)
endif()

if(volmira_sanitizer_flags)
  add_library(volmira_sanitizers INTERFACE)
  target_compile_options(volmira_sanitizers INTERFACE ${volmira_sanitizer_flags})
  target_link_options(volmira_sanitizers INTERFACE ${volmira_sanitizer_flags})
  target_link_libraries(volmira_warnings INTERFACE volmira_sanitizers)
endif()
