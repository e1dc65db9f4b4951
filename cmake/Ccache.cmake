# Every compiled tree (Release, sanitizers, fuzzers, clang-tidy's) goes
# through ccache when it is installed, so a second build after touching one
# file recompiles that file alone. Paths are made relative to the source
# folder, in the hash and in the debug information, so that a clone in
# another folder hits the same cache. VOLMIRA_CCACHE=OFF turns it off.
option(VOLMIRA_CCACHE "Compile through ccache when it is installed" ON)
if(VOLMIRA_CCACHE AND PROJECT_IS_TOP_LEVEL AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VOLMIRA_CCACHE_PROGRAM ccache)
  if(VOLMIRA_CCACHE_PROGRAM)
    set(volmira_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        CCACHE_NOHASHDIR=true ${VOLMIRA_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${volmira_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${volmira_launcher})
    add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
  endif()
endif()

# Generated sources that would differ between clones miss the cache, so they
# are made the same in every clone:
# - rcc writes each file's modification time into the resources, and a fresh
#   clone's files are as new as the clone; its first format has none.
# - QtTest's QTEST_MAIN holds the test program's build folder (for
#   QFINDTESTDATA, which our tests do not use); a fixed one keeps the
#   preprocessed test the same. Its other definition, the source folder, is
#   used by QFINDTESTDATA alone, so ccache's preprocessed mode still hits.
if(PROJECT_IS_TOP_LEVEL)
  set(CMAKE_AUTORCC_OPTIONS --format-version 1)

  function(volmira_fixed_testcase_builddir directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        set_property(TARGET ${target} PROPERTY QT_TESTCASE_BUILDDIR ".")
      endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
      volmira_fixed_testcase_builddir(${subdirectory})
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
                 CALL volmira_fixed_testcase_builddir ${CMAKE_SOURCE_DIR})
endif()
