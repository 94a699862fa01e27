# brellix_sound: the PC speaker through SDL2, the door's beep on it, and the tune player's console.
# It uses SDL2's headers only: SDL2 itself is loaded when a speaker first sounds
# (platform/sdl_audio.h), so a program on this library alone maps no sound library until then.
add_library(brellix_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pc_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_audio_loaded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_speaker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speaker_beeper.cpp
)
target_include_directories(brellix_sound PUBLIC
  $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(brellix_sound PUBLIC brellix_pc brellix_platform ${CMAKE_DL_LIBS})

# LinkedSdlAudio(): the SDL2 linked into the program, for programs that always sound.
add_library(brellix_sound_linked STATIC ${CMAKE_CURRENT_LIST_DIR}/sdl_audio_linked.cpp)
target_link_libraries(brellix_sound_linked PUBLIC brellix_sound SDL2::SDL2)

if(BRELLIX_TESTS)
  add_executable(sound_tests
    ${CMAKE_CURRENT_LIST_DIR}/pc_console_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sdl_speaker_test.cpp
  )
  target_link_libraries(sound_tests PRIVATE brellix_sound_linked brellix_testing GTest::gtest_main)
  gtest_discover_tests(sound_tests)
endif()
