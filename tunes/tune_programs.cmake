# The tune sources, the block compiler and the four tune programs built from them.
#
# Each tunes/songX.tune compiles to ${CMAKE_BINARY_DIR}/tunes/songX.blk (target tune_blocks);
# each native tune program ${CMAKE_BINARY_DIR}/tunes/SONGX.EXE is the tuneplayer executable with
# that block appended (target tune_programs, built by default and installed beside the door).
# The block compiler tunec and the joiner tunejoin are programs/tunec.cpp and programs/tunejoin.cpp.

add_library(brellix_tune_compiler STATIC ${CMAKE_CURRENT_LIST_DIR}/tune_compiler.cpp)
target_link_libraries(brellix_tune_compiler PUBLIC brellix_tunes)

set(BRELLIX_TUNE_NAMES songa songb songc songd)
set(BRELLIX_TUNE_BLOCKS)
foreach(name IN LISTS BRELLIX_TUNE_NAMES)
  set(source ${CMAKE_CURRENT_LIST_DIR}/${name}.tune)
  set(block ${CMAKE_BINARY_DIR}/tunes/${name}.blk)
  add_custom_command(
    OUTPUT ${block}
    COMMAND tunec ${source} ${block}
    DEPENDS tunec ${source}
    COMMENT "Compiling tune ${name}.tune"
    VERBATIM)
  list(APPEND BRELLIX_TUNE_BLOCKS ${block})
endforeach()
add_custom_target(tune_blocks ALL DEPENDS ${BRELLIX_TUNE_BLOCKS})

# The player (programs/tuneplayer.cpp) with each block joined to it.
set(BRELLIX_TUNE_PROGRAMS)
foreach(name IN LISTS BRELLIX_TUNE_NAMES)
  string(TOUPPER ${name} upper)
  set(block ${CMAKE_BINARY_DIR}/tunes/${name}.blk)
  set(program ${CMAKE_BINARY_DIR}/tunes/${upper}.EXE)
  add_custom_command(
    OUTPUT ${program}
    COMMAND tunejoin $<TARGET_FILE:tuneplayer> ${block} ${program}
    DEPENDS tunejoin tuneplayer ${block}
    COMMENT "Joining ${upper}.EXE"
    VERBATIM)
  list(APPEND BRELLIX_TUNE_PROGRAMS ${program})
endforeach()
add_custom_target(tune_programs ALL DEPENDS ${BRELLIX_TUNE_PROGRAMS})

# The same programs on a stripped player, for `cmake --install --strip` (and the package): a
# tune program cannot be stripped itself, since strip drops the block appended to it. The
# stripped player also loses the compiler's .comment notes, as Debian's packages do.
set(BRELLIX_STRIPPED_PLAYER ${CMAKE_BINARY_DIR}/tunes/stripped/tuneplayer)
add_custom_command(
  OUTPUT ${BRELLIX_STRIPPED_PLAYER}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tunes/stripped
  COMMAND ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
          -o ${BRELLIX_STRIPPED_PLAYER} $<TARGET_FILE:tuneplayer>
  DEPENDS tuneplayer
  VERBATIM)
set(BRELLIX_STRIPPED_TUNE_PROGRAMS)
foreach(name IN LISTS BRELLIX_TUNE_NAMES)
  string(TOUPPER ${name} upper)
  set(block ${CMAKE_BINARY_DIR}/tunes/${name}.blk)
  set(program ${CMAKE_BINARY_DIR}/tunes/stripped/${upper}.EXE)
  add_custom_command(
    OUTPUT ${program}
    COMMAND tunejoin ${BRELLIX_STRIPPED_PLAYER} ${block} ${program}
    DEPENDS tunejoin ${BRELLIX_STRIPPED_PLAYER} ${block}
    VERBATIM)
  list(APPEND BRELLIX_STRIPPED_TUNE_PROGRAMS ${program})
endforeach()
add_custom_target(stripped_tune_programs ALL DEPENDS ${BRELLIX_STRIPPED_TUNE_PROGRAMS})
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    set(brellix_tune_programs \"${BRELLIX_STRIPPED_TUNE_PROGRAMS}\")
  else()
    set(brellix_tune_programs \"${BRELLIX_TUNE_PROGRAMS}\")
  endif()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}\" TYPE PROGRAM FILES \${brellix_tune_programs})
")

if(BRELLIX_TESTS)
  add_executable(tune_data_tests
    ${CMAKE_CURRENT_LIST_DIR}/tune_compiler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tune_data_test.cpp)
  target_link_libraries(tune_data_tests PRIVATE brellix_tune_compiler GTest::gtest_main)
  target_compile_definitions(tune_data_tests PRIVATE
    BRELLIX_TUNE_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
  gtest_discover_tests(tune_data_tests)
endif()
