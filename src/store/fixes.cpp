#include "store/fixes.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/text.h"

namespace murmelo::store {
namespace {

// Gives each distinct lower-cased word a number, so the distance table compares integers instead of
// strings; equal numbers mean byte-for-byte equal lower-cased words.
class WordNumbers {
 public:
  std::vector<int> number(const std::vector<std::string_view>& words) {
    std::vector<int> out;
    out.reserve(words.size());
    for (const auto word : words) {
      const auto [it, added] =
          ids_.try_emplace(text::to_lower(word), static_cast<int>(ids_.size()));
      out.push_back(it->second);
    }
    return out;
  }

 private:
  std::unordered_map<std::string, int> ids_;
};

}  // namespace

int fixes(std::string_view raw, std::string_view text) {
  const auto raw_words = text::words(raw);
  const auto text_words = text::words(text);
  if (raw_words.empty() || raw_words.size() > kFixesMaxWords ||
      text_words.size() > kFixesMaxWords) {
    return 0;
  }
  WordNumbers numbers;
  const std::vector<int> a = numbers.number(raw_words);
  const std::vector<int> b = numbers.number(text_words);

  // Two rows of the usual table: previous[j] is the distance between the first i-1 words of `a` and
  // the first j words of `b`.
  std::vector<int> previous(b.size() + 1);
  std::vector<int> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace murmelo::store
