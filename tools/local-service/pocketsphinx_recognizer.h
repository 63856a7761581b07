#pragma once

// A recognizer that really listens: Debian's pocketsphinx with its US English model. While audio
// arrives it answers with the partial hypothesis as non-final tokens; at the end of audio with the
// final hypothesis as final tokens, then `finished`. Languages, terms, models and speakers asked
// for in the configuration are not used: it knows one language and one voice.
//
// Decoders take most of a second to load, so finished connections hand theirs back for the next.

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "recognizer.h"

namespace murmelo::local_service {

inline constexpr const char* kPocketsphinxModelDir = "/usr/share/pocketsphinx/model/en-us";

class PocketsphinxRecognizer final : public Recognizer,
                                     public std::enable_shared_from_this<PocketsphinxRecognizer> {
 public:
  // Checks that the model's files are there; decoders are loaded on first use.
  static Result<std::shared_ptr<PocketsphinxRecognizer>> create(
      std::filesystem::path model_dir = kPocketsphinxModelDir);
  ~PocketsphinxRecognizer() override;

  Result<std::unique_ptr<RecognizerSession>> open() override;

  struct Decoder;

 private:
  explicit PocketsphinxRecognizer(std::filesystem::path model_dir);

  Result<std::unique_ptr<Decoder>> take_decoder();
  void give_back(std::unique_ptr<Decoder> decoder);

  friend class PocketsphinxSession;

  const std::filesystem::path model_dir_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Decoder>> idle_;
};

}  // namespace murmelo::local_service
