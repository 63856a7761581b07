#pragma once

// One streaming recognition session: audio chunks go out over a WebSocket to the recognition
// endpoint while the service's tokens come back and grow into a transcript. Sending and receiving
// run at the same time on one connection; the caller's thread runs the connection, and one helper
// thread moves chunks from the audio channel to it, so waiting for audio never stalls the socket.
//
// The connection is TLS (wss://) with the server's certificate and host name verified against the
// system's trust store plus an optional extra authority; plain ws:// is accepted on loopback hosts
// only, for local trials and tests.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/result.h"

namespace murmelo::stt {

// 16 kHz mono signed 16-bit samples, as capture produces them.
using Chunk = std::vector<std::int16_t>;

// Sent when the sending side has sent nothing for this long, so an idle connection stays open.
inline constexpr Millis kKeepAliveInterval{15'000};

struct RecognitionRequest {
  // "wss://host[:port]/transcribe-websocket", or ws:// on a loopback host.
  std::string url;
  // A PEM file of one more certificate authority to trust; empty for the system's trust only.
  std::string ca_file;

  std::string key;    // the session's `apiKey`, sent as "Authorization: Bearer {key}"
  std::string model;  // the session's `model`
  std::vector<std::string> language_hints;
  std::vector<std::string> terms;  // personal vocabulary; no `context` is sent when empty
  bool speaker_separation = false;

  // Shown in front of the live transcript: the text of earlier segments of the same recording.
  std::string prefix;
  // Emit `transcript` after every message the service sends; nothing is emitted when false.
  bool live = false;
  EventSink* events = nullptr;

  // The audio. Closing it is the end of audio; the session closes it when it ends early, so later
  // sends fail instead of piling up.
  ChannelPtr<Chunk> audio;

  Millis keep_alive = kKeepAliveInterval;
  Clock* clock = nullptr;  // the keep-alive's clock; the system's when null
};

// Runs the whole session on the calling thread: connect, send the configuration, stream the audio
// and collect the transcript until the service finishes or closes. Returns the final text trimmed,
// or the error: the connection's own error text, or "Speech service: {}" for a failure the service
// reports. A connection that ends before the end of audio was sent is an error too, since its text
// would miss the rest of the recording. A stop request ends the session at once with an error.
Result<std::string> run_recognition(RecognitionRequest request, std::stop_token stop = {});

// The configuration message, exactly as sent first on the connection.
std::string configuration_message(const RecognitionRequest& request);

}  // namespace murmelo::stt
