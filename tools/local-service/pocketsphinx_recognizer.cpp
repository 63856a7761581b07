/*
 * Runs pocketsphinx on a connection's audio and lends out decoders from a pool. create checks that
 * the model files exist and turns off logging. open takes an idle decoder or loads a new one, then
 * wraps it in a session. The session resets the cepstral mean, starts a stream and an utterance,
 * feeds samples as they arrive, and reports a changed partial hypothesis or the final one. Its
 * destructor ends any open utterance and hands the decoder back to the pool.
 */
#include "pocketsphinx_recognizer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace murmelo::local_service {

// Owns one pocketsphinx decoder, which it frees on destruction, and the mean captured right after
// the decoder was loaded.
struct PocketsphinxRecognizer::Decoder {
  ps_decoder_t* decoder = nullptr;
  // The cepstral mean the model starts from. The decoder adapts it while it listens; every
  // connection starts again from here, so what one connection heard never changes how the next
  // one is recognized.
  std::vector<mfcc_t> initial_mean;

  // Copies the saved mean back into the live normalization. It is skipped when there is no
  // cmn_struct or when the saved length differs from veclen, for example when take_decoder found
  // no cmn_struct and initial_mean stayed empty.
  void forget_previous_speaker() {
    cmn_t* cmn = ps_get_feat(decoder)->cmn_struct;
    if (cmn != nullptr && initial_mean.size() == static_cast<std::size_t>(cmn->veclen)) {
      cmn_live_set(cmn, initial_mean.data());
    }
  }

  ~Decoder() {
    if (decoder != nullptr) ps_free(decoder);
  }
};

namespace {

// Words of a hypothesis as tokens, spaced the way the service's tokens are: every word after the
// first carries its leading space.
std::vector<Token> tokens_of(const std::string& hypothesis, bool final) {
  std::vector<Token> tokens;
  std::size_t start = 0;
  while (start < hypothesis.size()) {
    // find gives npos after the last space, and min caps it at the size so the last word runs to
    // the end. For "hi  you": end 2 gives "hi"; start 3 ends at 3, an empty piece that is skipped;
    // start 4 gives " you".
    const std::size_t end = std::min(hypothesis.find(' ', start), hypothesis.size());
    if (end > start) {
      const std::string word = hypothesis.substr(start, end - start);
      tokens.push_back(Token{tokens.empty() ? word : " " + word, final, nullptr});
    }
    start = end + 1;
  }
  return tokens;
}

}  // namespace

class PocketsphinxSession final : public RecognizerSession {
 public:
  PocketsphinxSession(std::shared_ptr<PocketsphinxRecognizer> owner,
                      std::unique_ptr<PocketsphinxRecognizer::Decoder> decoder)
      : owner_(std::move(owner)), decoder_(std::move(decoder)) {
    // A new stream as well: the decoder tracks the noise level across a stream's utterances, and
    // what one connection heard must not change what the next one reads.
    decoder_->forget_previous_speaker();
    // Starts the utterance only if the stream started. When this is false, configure reports the
    // error, audio is ignored and end_of_audio sends an empty final answer.
    utterance_ = ps_start_stream(decoder_->decoder) == 0 && ps_start_utt(decoder_->decoder) == 0;
  }

  ~PocketsphinxSession() override {
    if (utterance_) ps_end_utt(decoder_->decoder);
    // Ends an unfinished utterance first, so the decoder goes back ready to start anew. owner_
    // keeps the recognizer alive until the decoder is returned.
    owner_->give_back(std::move(decoder_));
  }

  Replies configure(const json&) override {
    if (!utterance_)
      return {Reply::message(dump_json(json{{"error_message", "The decoder did not start."}}))};
    return {};
  }

  Replies audio(std::string_view bytes) override {
    if (!utterance_) return {};
    // A sample may straddle two messages.
    pending_.append(bytes);
    // Only whole samples are decoded. With 5 pending bytes, count is 2, four bytes are consumed
    // and one waits for the next message.
    const std::size_t count = pending_.size() / 2;
    if (count == 0) return {};
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto low = static_cast<unsigned char>(pending_[2 * i]);
      const auto high = static_cast<unsigned char>(pending_[2 * i + 1]);
      // The low byte comes first. 0x34 0x12 gives 0x1234, and 0xFF 0xFF becomes -1 through the
      // unsigned cast.
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    pending_.erase(0, count * 2);
    // Searches this block now and marks it as not a complete utterance, so the hypothesis below
    // already covers it.
    ps_process_raw(decoder_->decoder, samples.data(), samples.size(), FALSE, FALSE);

    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder_->decoder, &score);
    const std::string partial = hypothesis != nullptr ? hypothesis : "";
    // Only a changed partial is sent. Because last_partial_ starts empty, audio that yields no
    // words yet sends nothing.
    if (partial == last_partial_) return {};
    last_partial_ = partial;
    return {Reply::message(tokens_message(tokens_of(partial, false)))};
  }

  Replies end_of_audio() override {
    std::string final_text;
    if (utterance_) {
      // Only the first call ends the utterance. A later call finds utterance_ false and answers
      // with empty final tokens.
      ps_end_utt(decoder_->decoder);
      utterance_ = false;
      std::int32_t score = 0;
      const char* hypothesis = ps_get_hyp(decoder_->decoder, &score);
      if (hypothesis != nullptr) final_text = hypothesis;
    }
    // Always two messages: the final tokens, possibly an empty list, and then finished.
    return {Reply::message(tokens_message(tokens_of(final_text, true))),
            Reply::message(finished_message())};
  }

 private:
  std::shared_ptr<PocketsphinxRecognizer> owner_;
  std::unique_ptr<PocketsphinxRecognizer::Decoder> decoder_;
  bool utterance_ = false;
  std::string pending_;
  std::string last_partial_;
};

Result<std::shared_ptr<PocketsphinxRecognizer>> PocketsphinxRecognizer::create(
    std::filesystem::path model_dir) {
  for (const char* file : {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"}) {
    std::error_code ec;
    // The error_code overload does not throw, and a path it cannot check counts as missing.
    if (!std::filesystem::exists(model_dir / file, ec)) {
      return fail("The speech model is missing: " + (model_dir / file).string() +
                  " (install pocketsphinx-en-us).");
    }
  }
  // pocketsphinx writes pages of diagnostics to standard error by default.
  err_set_logfp(nullptr);
  return std::shared_ptr<PocketsphinxRecognizer>(new PocketsphinxRecognizer(std::move(model_dir)));
}

PocketsphinxRecognizer::PocketsphinxRecognizer(std::filesystem::path model_dir)
    : model_dir_(std::move(model_dir)) {}

PocketsphinxRecognizer::~PocketsphinxRecognizer() = default;

// The lock covers only taking an idle decoder. Loading runs unlocked, so connections may load
// decoders side by side, and the most recently returned decoder is reused first.
Result<std::unique_ptr<PocketsphinxRecognizer::Decoder>> PocketsphinxRecognizer::take_decoder() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto decoder = std::move(idle_.back());
      idle_.pop_back();
      return decoder;
    }
  }
  const std::string hmm = (model_dir_ / "en-us").string();
  const std::string lm = (model_dir_ / "en-us.lm.bin").string();
  const std::string dict = (model_dir_ / "cmudict-en-us.dict").string();
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                 "-dict", dict.c_str(), "-logfn", "/dev/null", nullptr);
  if (config == nullptr) return fail("The speech model could not be configured.");
  auto decoder = std::make_unique<Decoder>();
  decoder->decoder = ps_init(config);
  // The config is released before the failure check, so it is freed on both paths.
  cmd_ln_free_r(config);  // the decoder keeps its own reference
  if (decoder->decoder == nullptr) return fail("The speech model could not be loaded.");
  // The mean is captured before any audio can adapt it; forget_previous_speaker restores it.
  if (const cmn_t* cmn = ps_get_feat(decoder->decoder)->cmn_struct; cmn != nullptr) {
    decoder->initial_mean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
  }
  return decoder;
}

void PocketsphinxRecognizer::give_back(std::unique_ptr<Decoder> decoder) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(decoder));
}

Result<std::unique_ptr<RecognizerSession>> PocketsphinxRecognizer::open() {
  std::unique_ptr<Decoder> decoder = MURMELO_TRY(take_decoder());
  return std::unique_ptr<RecognizerSession>(
      std::make_unique<PocketsphinxSession>(shared_from_this(), std::move(decoder)));
}

}  // namespace murmelo::local_service
