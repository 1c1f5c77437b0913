// The analyzer engine's Swift layer on macOS 26: SpeechTranscriber, AssetInventory and
// SpeechAnalyzer behind the plain-C boundary of analyzer_boundary_darwin.h, which
// analyzer_darwin.cpp calls (those classes have no Objective-C interface). Each exported function
// is one thin call of the framework. The asynchronous ones start a task and answer through their
// completion from it, on a thread of Swift's concurrency pool; nothing here blocks or waits, the
// C++ side does. The input queue is an AsyncStream with no limit, which any thread may push
// into. Everything that touches the Speech framework's new classes is guarded by
// `@available(macOS 26, *)`: before macOS 26 the transcriber reports itself unavailable and the
// other calls fail or find nothing, so the deployment target stays macOS 13.
//
// Written to Apple's documentation pages (https://developer.apple.com/documentation/...):
//   speech/speechtranscriber/isavailable
//   speech/speechtranscriber/supportedlocale(equivalentto:)
//   speech/speechtranscriber/init(locale:transcriptionoptions:reportingoptions:attributeoptions:)
//   speech/speechtranscriber/reportingoption/volatileresults
//   speech/speechtranscriber/results, speech/speechtranscriber/result/text,
//   speech/speechmoduleresult/isfinal
//   speech/assetinventory/assetinstallationrequest(supporting:)
//   speech/assetinstallationrequest/downloadandinstall()
//   speech/speechanalyzer/bestavailableaudioformat(compatiblewith:)
//   speech/speechanalyzer/init(modules:options:), speech/speechanalyzer/start(inputsequence:)
//   speech/speechanalyzer/finalizeandfinishthroughendofinput()
//   speech/speechanalyzer/cancelandfinishnow()
//   speech/analyzerinput/init(buffer:)-2ysg3
//   avfaudio/avaudiopcmbuffer/init(pcmformat:bufferlistnocopy:deallocator:)-9iwe7
//   avfaudio/avaudiopcmbuffer/init(pcmformat:framecapacity:)-5jhd5
//   coreaudiotypes/audiobufferlist/init(mnumberbuffers:mbuffers:)
//   swift/asyncstream, swift/asyncstream/continuation, swift/asyncsequence/map(_:)
import AVFAudio
import Foundation
import MurmeloAnalyzerBoundary
import Speech

/// A C function of the other side with the context it is called with. The C side states which
/// threads may call it, so it may cross into a task.
private struct Call<Function>: @unchecked Sendable {
  let function: Function
  let context: UnsafeMutableRawPointer?
}

private let notOnThisSystem = "speech analysis needs macOS 26 or later"

/// Runs `body` with `text` as a C string, or with NULL when there is no text.
private func withCText(_ text: String?, _ body: (UnsafePointer<CChar>?) -> Void) {
  guard let text else { return body(nil) }
  text.withCString { body($0) }
}

/// The transcriber of every session: no transcription options, volatile results, no attributes.
@available(macOS 26, *)
private func transcriber(_ locale: UnsafePointer<CChar>) -> SpeechTranscriber {
  SpeechTranscriber(
    locale: Locale(identifier: String(cString: locale)), transcriptionOptions: [],
    reportingOptions: [.volatileResults], attributeOptions: [])
}

@_cdecl("murmelo_transcriber_available")
public func murmeloTranscriberAvailable() -> Bool {
  guard #available(macOS 26, *) else { return false }
  return SpeechTranscriber.isAvailable
}

@_cdecl("murmelo_transcriber_supported_locale")
public func murmeloTranscriberSupportedLocale(
  _ locale: UnsafePointer<CChar>, _ done: murmelo_locale_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { reply.function(reply.context, nil) }
    return
  }
  let wanted = Locale(identifier: String(cString: locale))
  Task {
    let supported = await SpeechTranscriber.supportedLocale(equivalentTo: wanted)
    withCText(supported?.identifier) { reply.function(reply.context, $0) }
  }
}

@_cdecl("murmelo_assets_installation_request")
public func murmeloAssetsInstallationRequest(
  _ locale: UnsafePointer<CChar>, _ done: murmelo_request_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { notOnThisSystem.withCString { reply.function(reply.context, false, $0) } }
    return
  }
  let module = transcriber(locale)
  Task {
    do {
      let request = try await AssetInventory.assetInstallationRequest(supporting: [module])
      reply.function(reply.context, request != nil, nil)
    } catch {
      error.localizedDescription.withCString { reply.function(reply.context, false, $0) }
    }
  }
}

@_cdecl("murmelo_assets_install")
public func murmeloAssetsInstall(
  _ locale: UnsafePointer<CChar>, _ done: murmelo_done_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { notOnThisSystem.withCString { reply.function(reply.context, $0) } }
    return
  }
  let module = transcriber(locale)
  Task {
    do {
      // A fresh request: none is needed when the assets were installed meanwhile.
      if let request = try await AssetInventory.assetInstallationRequest(supporting: [module]) {
        try await request.downloadAndInstall()
      }
      reply.function(reply.context, nil)
    } catch {
      error.localizedDescription.withCString { reply.function(reply.context, $0) }
    }
  }
}

@_cdecl("murmelo_analyzer_best_format")
public func murmeloAnalyzerBestFormat(
  _ locale: UnsafePointer<CChar>, _ done: murmelo_format_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { reply.function(reply.context, nil) }
    return
  }
  let module = transcriber(locale)
  Task {
    guard let format = await SpeechAnalyzer.bestAvailableAudioFormat(compatibleWith: [module])
    else {
      reply.function(reply.context, nil)
      return
    }
    var stated = murmelo_audio_format(
      sample_rate: format.sampleRate, channels: format.channelCount,
      sample_type: sampleType(format.commonFormat), interleaved: format.isInterleaved)
    reply.function(reply.context, &stated)
  }
}

private func sampleType(_ common: AVAudioCommonFormat) -> Int32 {
  switch common {
  case .pcmFormatFloat32: return MURMELO_SAMPLES_FLOAT32
  case .pcmFormatInt16: return MURMELO_SAMPLES_INT16
  default: return MURMELO_SAMPLES_OTHER
  }
}

private func audioFormat(_ stated: murmelo_audio_format) -> AVAudioFormat? {
  let common: AVAudioCommonFormat
  switch stated.sample_type {
  case MURMELO_SAMPLES_FLOAT32: common = .pcmFormatFloat32
  case MURMELO_SAMPLES_INT16: common = .pcmFormatInt16
  default: return nil
  }
  return AVAudioFormat(
    commonFormat: common, sampleRate: stated.sample_rate, channels: stated.channels,
    interleaved: stated.interleaved)
}

/// The creator's callbacks (all set, as the boundary asks); `release` goes with the last
/// reference, once the analysis is released and the tasks that call the others have ended.
private final class Link: @unchecked Sendable {
  private let callbacks: murmelo_analysis_callbacks

  init(_ callbacks: murmelo_analysis_callbacks) { self.callbacks = callbacks }
  deinit { callbacks.release(callbacks.context) }

  func result(_ text: String, isFinal: Bool) {
    text.withCString { callbacks.result(callbacks.context, $0, isFinal) }
  }
  func end(failure: String?) {
    withCText(failure) { callbacks.end(callbacks.context, $0) }
  }
  func taken() { callbacks.taken(callbacks.context) }
}

/// One analyzer with its one transcriber and its input queue. Its properties are set once; the
/// analyzer is an actor and the queue's continuation may be used from any thread.
@available(macOS 26, *)
private final class Analysis: @unchecked Sendable {
  let analyzer: SpeechAnalyzer
  let format: AVAudioFormat
  let input: AsyncStream<AnalyzerInput>
  let queue: AsyncStream<AnalyzerInput>.Continuation
  let link: Link

  init(transcriber: SpeechTranscriber, format: AVAudioFormat, link: Link) {
    analyzer = SpeechAnalyzer(modules: [transcriber], options: nil)
    self.format = format
    let (stream, continuation) = AsyncStream.makeStream(
      of: AnalyzerInput.self, bufferingPolicy: .unbounded)
    input = stream
    queue = continuation
    self.link = link
    let results = transcriber.results
    Task {
      do {
        for try await result in results {
          link.result(String(result.text.characters), isFinal: result.isFinal)
        }
        link.end(failure: nil)
      } catch {
        link.end(failure: error.localizedDescription)
      }
    }
  }

  /// `frames` interleaved frames as a buffer in `format`: over the samples themselves when the
  /// layout is the same (interleaved, or one channel), else a copy. `release` is called once,
  /// when the buffer is freed, at once for a copy or a failure.
  func buffer(_ samples: UnsafeRawPointer, _ frames: UInt32, release: Call<murmelo_release_fn>)
    -> AVAudioPCMBuffer?
  {
    guard format.isInterleaved || format.channelCount == 1 else {
      defer { release.function(release.context) }
      return copy(samples, frames)
    }
    // One buffer of samples: the list is the plain struct, kept until the buffer is freed.
    let list = UnsafeMutablePointer<AudioBufferList>.allocate(capacity: 1)
    list.initialize(
      to: AudioBufferList(
        mNumberBuffers: 1,
        mBuffers: AudioBuffer(
          mNumberChannels: format.isInterleaved ? format.channelCount : 1,
          mDataByteSize: frames * format.streamDescription.pointee.mBytesPerFrame,
          mData: UnsafeMutableRawPointer(mutating: samples))))
    let letGo = {
      list.deallocate()
      release.function(release.context)
    }
    guard
      let buffer = AVAudioPCMBuffer(
        pcmFormat: format, bufferListNoCopy: UnsafePointer(list), deallocator: { _ in letGo() })
    else {
      letGo()
      return nil
    }
    buffer.frameLength = frames
    return buffer
  }

  /// The interleaved samples spread over the channels of a non-interleaved buffer.
  private func copy(_ samples: UnsafeRawPointer, _ frames: UInt32) -> AVAudioPCMBuffer? {
    guard let buffer = AVAudioPCMBuffer(pcmFormat: format, frameCapacity: frames) else {
      return nil
    }
    buffer.frameLength = frames
    let channels = Int(format.channelCount)
    if let planes = buffer.floatChannelData {
      spread(samples.assumingMemoryBound(to: Float.self), into: planes, channels, Int(frames))
    } else if let planes = buffer.int16ChannelData {
      spread(samples.assumingMemoryBound(to: Int16.self), into: planes, channels, Int(frames))
    } else {
      return nil
    }
    return buffer
  }
}

private func spread<T>(
  _ from: UnsafePointer<T>, into planes: UnsafePointer<UnsafeMutablePointer<T>>, _ channels: Int,
  _ frames: Int
) {
  for c in 0..<channels {
    for f in 0..<frames { planes[c][f] = from[f * channels + c] }
  }
}

@available(macOS 26, *)
private func analysis(_ handle: OpaquePointer) -> Analysis {
  Unmanaged<Analysis>.fromOpaque(UnsafeRawPointer(handle)).takeUnretainedValue()
}

@_cdecl("murmelo_analysis_create")
public func murmeloAnalysisCreate(
  _ locale: UnsafePointer<CChar>, _ format: UnsafePointer<murmelo_audio_format>,
  _ callbacks: UnsafePointer<murmelo_analysis_callbacks>
) -> OpaquePointer? {
  guard #available(macOS 26, *), let audio = audioFormat(format.pointee) else { return nil }
  let made = Analysis(
    transcriber: transcriber(locale), format: audio, link: Link(callbacks.pointee))
  return OpaquePointer(Unmanaged.passRetained(made).toOpaque())
}

@_cdecl("murmelo_analysis_start")
public func murmeloAnalysisStart(
  _ handle: OpaquePointer, _ done: murmelo_done_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { notOnThisSystem.withCString { reply.function(reply.context, $0) } }
    return
  }
  let started = analysis(handle)
  let link = started.link
  // Each input the analyzer takes is told to the C++ side, which paces a file's reader by it.
  let counted = started.input.map { (input: AnalyzerInput) -> AnalyzerInput in
    link.taken()
    return input
  }
  Task {
    do {
      try await started.analyzer.start(inputSequence: counted)
      reply.function(reply.context, nil)
    } catch {
      error.localizedDescription.withCString { reply.function(reply.context, $0) }
    }
  }
}

@_cdecl("murmelo_analysis_push")
public func murmeloAnalysisPush(
  _ handle: OpaquePointer, _ samples: UnsafeRawPointer, _ frames: UInt32,
  _ release: murmelo_release_fn, _ releaseContext: UnsafeMutableRawPointer?
) -> Bool {
  let letGo = Call(function: release, context: releaseContext)
  guard #available(macOS 26, *) else {
    letGo.function(letGo.context)
    return false
  }
  let queued = analysis(handle)
  guard let buffer = queued.buffer(samples, frames, release: letGo) else { return false }
  // A closed queue drops the input, and with it the buffer, which releases the samples.
  if case .enqueued = queued.queue.yield(AnalyzerInput(buffer: buffer)) { return true }
  return false
}

@_cdecl("murmelo_analysis_close_input")
public func murmeloAnalysisCloseInput(_ handle: OpaquePointer) {
  guard #available(macOS 26, *) else { return }
  analysis(handle).queue.finish()
}

@_cdecl("murmelo_analysis_finalize")
public func murmeloAnalysisFinalize(
  _ handle: OpaquePointer, _ done: murmelo_done_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { notOnThisSystem.withCString { reply.function(reply.context, $0) } }
    return
  }
  let finishing = analysis(handle)
  Task {
    do {
      try await finishing.analyzer.finalizeAndFinishThroughEndOfInput()
      reply.function(reply.context, nil)
    } catch {
      error.localizedDescription.withCString { reply.function(reply.context, $0) }
    }
  }
}

@_cdecl("murmelo_analysis_cancel")
public func murmeloAnalysisCancel(
  _ handle: OpaquePointer, _ done: murmelo_done_fn, _ context: UnsafeMutableRawPointer?
) {
  let reply = Call(function: done, context: context)
  guard #available(macOS 26, *) else {
    Task { reply.function(reply.context, nil) }
    return
  }
  let cancelled = analysis(handle)
  Task {
    await cancelled.analyzer.cancelAndFinishNow()
    reply.function(reply.context, nil)
  }
}

@_cdecl("murmelo_analysis_release")
public func murmeloAnalysisRelease(_ handle: OpaquePointer) {
  guard #available(macOS 26, *) else { return }
  let released = Unmanaged<Analysis>.fromOpaque(UnsafeRawPointer(handle)).takeRetainedValue()
  released.queue.finish()
  // After a finish this does nothing; otherwise it ends the results, and their task with them.
  Task { await released.analyzer.cancelAndFinishNow() }
}
