#include "update/signed_release.h"

#include <vector>

#include "update/version.h"

namespace murmelo::update {

Result<SignedRelease> parse_release_comment(std::string_view trusted_comment) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t space = trusted_comment.find(' ');
    words.push_back(trusted_comment.substr(0, space));
    if (space == std::string_view::npos) break;
    trusted_comment.remove_prefix(space + 1);
  }
  // Empty words (double or trailing spaces) are refused with the rest: the comment is ours, and
  // its one form is the one release.sh writes.
  if (words.size() != 3 || words[0] != "murmelo" || !parse_version(words[1]) || words[2].empty()) {
    return fail("the release's signature does not name a release of this program");
  }
  return SignedRelease{std::string(words[1]), std::string(words[2])};
}

}  // namespace murmelo::update
