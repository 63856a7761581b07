// murmelo-local-service: a stand-in for the Quorvane web service on this computer, for trying
// Murmelo without an account. It signs in any device through the browser, hands out recognition
// sessions, answers text requests with simple local rules and keeps everything in memory.
//
// Usage: murmelo-local-service [options]
//   --port N           port to listen on; 0 (the default) lets the system pick a free one
//   --host ADDRESS     loopback address to listen on: 127.0.0.1 (default), ::1 or localhost
//   --tls-cert FILE    serve HTTPS with this PEM certificate (chain); needs --tls-key
//   --tls-key FILE     the PEM private key of --tls-cert
//   --max-seconds N    `maxSeconds` of every recognition session (default 3600)
//   --model NAME       `model` of every recognition session (default "local")
//   --quiet            do not log one line per request on standard error
//   --help             print this summary
//
// The first line on standard output is the base address it serves, such as
// "http://127.0.0.1:41234/"; point MURMELO_SERVICE_URL at it. The recognition endpoint, on the
// same port, recognizes US English with pocketsphinx; its address (for MURMELO_STT_URL) goes to
// standard error. It then serves until SIGINT or SIGTERM and exits with 0; a bad option or a port
// that cannot be bound exits with 2 or 1.

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "local_service.h"
#include "pocketsphinx_recognizer.h"
#include "recognition_endpoint.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
  stop_requested = 1;
}

constexpr std::string_view kUsage =
    "Usage: murmelo-local-service [--port N] [--host ADDRESS] [--tls-cert FILE --tls-key FILE]\n"
    "                             [--max-seconds N] [--model NAME] [--quiet]\n";

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace murmelo::local_service;
  Options options;
  options.log_requests = true;
  std::string certificate_file;
  std::string key_file;

  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--quiet") {
      options.log_requests = false;
      continue;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "murmelo-local-service: unknown option or missing value: " << arg << "\n"
                << kUsage;
      return 2;
    }
    const std::string_view value = args[++i];
    if (arg == "--port") {
      const auto port = parse_number<std::uint16_t>(value);
      if (!port) {
        std::cerr << "murmelo-local-service: --port needs a number from 0 to 65535\n";
        return 2;
      }
      options.port = *port;
    } else if (arg == "--host") {
      options.host = std::string(value);
    } else if (arg == "--tls-cert") {
      certificate_file = std::string(value);
    } else if (arg == "--tls-key") {
      key_file = std::string(value);
    } else if (arg == "--max-seconds") {
      const auto seconds = parse_number<std::uint64_t>(value);
      if (!seconds) {
        std::cerr << "murmelo-local-service: --max-seconds needs a whole number\n";
        return 2;
      }
      options.max_seconds = *seconds;
    } else if (arg == "--model") {
      options.model = std::string(value);
    } else {
      std::cerr << "murmelo-local-service: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (certificate_file.empty() != key_file.empty()) {
    std::cerr << "murmelo-local-service: --tls-cert and --tls-key go together\n";
    return 2;
  }
  if (!certificate_file.empty()) {
    auto tls = TlsConfig::from_files(certificate_file, key_file);
    if (!tls.ok()) {
      std::cerr << "murmelo-local-service: " << tls.error() << "\n";
      return 1;
    }
    options.tls = std::move(tls).value();
  }

  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);

  auto service = LocalService::start(options);
  if (!service.ok()) {
    std::cerr << "murmelo-local-service: " << service.error() << "\n";
    return 1;
  }
  std::cout << (*service)->base_url() << std::endl;

  // The recognition endpoint really listens, with pocketsphinx's US English model.
  auto recognizer = PocketsphinxRecognizer::create();
  if (recognizer.ok()) {
    RecognitionEndpoint::install(**service, recognizer.value(),
                                 RecognitionEndpoint::Record::kNothing);
    std::string stt_url = (*service)->base_url();
    stt_url.replace(0, stt_url.find(':'), options.tls ? "wss" : "ws");
    std::cerr << "murmelo-local-service: speech recognition at " << stt_url << kRecognitionEndpoint
              << " (MURMELO_STT_URL)" << std::endl;
  } else {
    std::cerr << "murmelo-local-service: no speech recognition: " << recognizer.error()
              << std::endl;
  }

  while (stop_requested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
