# murmelo's analyzer engine on macOS 26 reaches SpeechAnalyzer, SpeechTranscriber and
# AssetInventory through a thin Swift layer (tools/speech/recognize/analyzer_darwin.swift): they
# have no Objective-C interface. Included from the top directory on Apple, because Swift must be
# enabled there. Swift is enabled only when the generator builds it (Ninja or Xcode), a Swift
# compiler is found, and its SDK knows SpeechAnalyzer; otherwise murmelo is built without the
# layer, every session on a Mac uses the legacy recognizer, and the configure output says why.
#   SPEECH_ANALYZER_SWIFT  AUTO (default): the layer when it can be built; ON: fail when it
#                          cannot; OFF: never.
# Sets MURMELO_SWIFT_ANALYZER for tools/speech/recognize.
set(SPEECH_ANALYZER_SWIFT AUTO CACHE STRING
    "build murmelo's analyzer engine through Swift (macOS 26's SpeechAnalyzer): AUTO, ON or OFF")
set_property(CACHE SPEECH_ANALYZER_SWIFT PROPERTY STRINGS AUTO ON OFF)

set(MURMELO_SWIFT_ANALYZER OFF)
set(swift_missing "")
if(SPEECH_ANALYZER_SWIFT STREQUAL "OFF")
  set(swift_missing "SPEECH_ANALYZER_SWIFT is OFF")
elseif(NOT CMAKE_GENERATOR MATCHES "^(Ninja|Xcode)")
  set(swift_missing "the ${CMAKE_GENERATOR} generator does not build Swift (configure with -G Ninja)")
elseif(SANITIZE)
  set(swift_missing "the sanitizer build leaves the Swift layer out")
elseif(CMAKE_OSX_ARCHITECTURES MATCHES ";")
  set(swift_missing "a build for several architectures leaves the Swift layer out")
else()
  include(CheckLanguage)
  check_language(Swift)
  if(NOT CMAKE_Swift_COMPILER)
    set(swift_missing "no Swift compiler was found")
  endif()
endif()

if(NOT swift_missing)
  # swiftc is told the deployment target, as the C family's compilers are, so that the layer's
  # availability guards are checked against macOS 13.
  if(NOT CMAKE_Swift_COMPILER_TARGET)
    set(swift_arch ${CMAKE_OSX_ARCHITECTURES})
    if(NOT swift_arch)
      set(swift_arch ${CMAKE_HOST_SYSTEM_PROCESSOR})
    endif()
    set(CMAKE_Swift_COMPILER_TARGET "${swift_arch}-apple-macosx${CMAKE_OSX_DEPLOYMENT_TARGET}"
        CACHE STRING "the Swift layer's target triple")
  endif()
  enable_language(Swift)
  # What the layer uses of the Speech framework, compiled for the deployment target as the
  # layer is.
  set(probe ${CMAKE_BINARY_DIR}/speech_swift_probe.swift)
  file(WRITE ${probe} [=[
import AVFAudio
import Speech

@available(macOS 26, *)
func probe(_ locale: Locale) async throws {
  let transcriber = SpeechTranscriber(
    locale: locale, transcriptionOptions: [], reportingOptions: [.volatileResults],
    attributeOptions: [])
  _ = try await AssetInventory.assetInstallationRequest(supporting: [transcriber])
  _ = await SpeechAnalyzer.bestAvailableAudioFormat(compatibleWith: [transcriber])
  _ = SpeechAnalyzer(modules: [transcriber], options: nil)
}
]=])
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  try_compile(swift_knows_analyzer ${CMAKE_BINARY_DIR}/speech_swift_probe SOURCES ${probe}
              CMAKE_FLAGS "-DCMAKE_Swift_COMPILER_TARGET=${CMAKE_Swift_COMPILER_TARGET}"
              OUTPUT_VARIABLE probe_output)
  unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
  file(WRITE ${CMAKE_BINARY_DIR}/speech_swift_probe.log "${probe_output}")
  if(swift_knows_analyzer)
    set(MURMELO_SWIFT_ANALYZER ON)
  else()
    set(swift_missing "the Swift compiler's SDK does not know SpeechAnalyzer (macOS 26's SDK does; \
what the compiler said is in ${CMAKE_BINARY_DIR}/speech_swift_probe.log)")
  endif()
endif()

if(MURMELO_SWIFT_ANALYZER)
  message(STATUS "murmelo: the analyzer engine (SpeechAnalyzer, macOS 26 and later) is built "
                 "through Swift (${CMAKE_Swift_COMPILER})")
  if(WERROR)
    add_compile_options($<$<COMPILE_LANGUAGE:Swift>:-warnings-as-errors>)
  endif()
elseif(SPEECH_ANALYZER_SWIFT STREQUAL "ON")
  message(FATAL_ERROR "murmelo: SPEECH_ANALYZER_SWIFT is ON, but ${swift_missing}")
else()
  message(STATUS "murmelo: built without the analyzer engine, as ${swift_missing}; every "
                 "listening session on a Mac uses the legacy recognizer")
endif()
