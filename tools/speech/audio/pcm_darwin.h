// Copies between the program's PCM buffers (interleaved) and AVAudioPCMBuffer, for the macOS
// audio layer. Objective-C++ only; safe from any thread for buffers the caller owns.
#pragma once

#import <AVFAudio/AVFAudio.h>

#include "speech/audio/pcm.h"

namespace murmelo {

// An interleaved AVAudioFormat for `format`, or nil.
AVAudioFormat* _Nullable avFormat(const PcmFormat& format);
// The valid frames of `b` in a new AVAudioPCMBuffer of avFormat(b.format()), or nil.
AVAudioPCMBuffer* _Nullable toAVBuffer(const PcmBuffer& b);
// The valid frames of `b` (32-bit float or 16-bit integer samples, interleaved or not) as a new
// interleaved buffer; null for other sample formats.
std::shared_ptr<PcmBuffer> fromAVBuffer(AVAudioPCMBuffer* _Nullable b);
// Copies the valid frames of `b` (in `into`'s format) into `into`, up to its capacity.
bool copyFromAVBuffer(AVAudioPCMBuffer* _Nonnull b, PcmBuffer& into);
// Keeps `b` as the platform buffer of `copy`, which holds its samples; on macOS a PcmBuffer's
// platform buffer is always an AVAudioPCMBuffer.
void keepAVBuffer(PcmBuffer& copy, AVAudioPCMBuffer* _Nonnull b);
// The AVAudioPCMBuffer kept with `b`, or nil.
AVAudioPCMBuffer* _Nullable keptAVBuffer(const PcmBuffer& b);

}  // namespace murmelo
