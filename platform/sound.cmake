# brellix_sound: the PC speaker through SDL2, the door's beep on it, and the tune player's console.
add_library(brellix_sound STATIC
  ${CMAKE_CURRENT_LIST_DIR}/pc_console.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_speaker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/speaker_beeper.cpp
)
target_link_libraries(brellix_sound PUBLIC brellix_tunes brellix_platform SDL2::SDL2)

add_executable(sound_tests
  ${CMAKE_CURRENT_LIST_DIR}/pc_console_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sdl_speaker_test.cpp
)
target_link_libraries(sound_tests PRIVATE brellix_sound GTest::gtest_main)
gtest_discover_tests(sound_tests)
