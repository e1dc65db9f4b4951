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
