# murmelo's audio input (PCM buffers, the source for the microphone and files, the converter, with
# the platform layer chosen here: ALSA, libsndfile and libsoxr on Linux, AVFAudio on macOS) and
# the listening session.
if(APPLE)
  add_library(speech_audio STATIC pcm.cpp converter.cpp source.cpp
    pcm_darwin.mm converter_darwin.mm audio_file_darwin.mm mic_darwin.mm)
  target_compile_options(speech_audio PRIVATE $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc>)
  target_link_libraries(speech_audio PUBLIC base "-framework AVFAudio" "-framework Foundation")
else()
  add_library(speech_audio STATIC pcm.cpp converter.cpp source.cpp
    converter_soxr.cpp audio_file_sndfile.cpp mic_alsa.cpp)
  target_link_libraries(speech_audio PUBLIC base Threads::Threads
    PRIVATE PkgConfig::SNDFILE PkgConfig::SOXR PkgConfig::ALSA)
endif()
target_include_directories(speech_audio PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# The session's own rules, free of any platform.
add_library(speech_session_rules STATIC listener_text.cpp end_of_speech.cpp)
target_include_directories(speech_session_rules PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_unit_test(converter_test SOURCES converter_test.cpp LIBS speech_audio)
add_unit_test(end_of_speech_test SOURCES end_of_speech_test.cpp listener_text_test.cpp
  LIBS speech_session_rules)
if(NOT APPLE)
  # Writes its fixtures with libsndfile.
  add_unit_test(source_test SOURCES source_test.cpp LIBS speech_audio PkgConfig::SNDFILE)
endif()

# The listening session with the scripted engine the process tests choose; the program adds the
# platform's engines.
add_library(speech_listen STATIC listener.cpp stdin_watch.cpp scripted_engine.cpp)
target_include_directories(speech_listen PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(speech_listen PUBLIC speech_audio speech_session_rules murmelo_core)
add_unit_test(stdin_watch_test SOURCES stdin_watch_test.cpp LIBS speech_listen)
