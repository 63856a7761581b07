#pragma once

// The local service's own text processing. It stands in for the real rewriting, so it is
// deterministic and simple: the same input always gives the same output, which tests can spell out.

#include <string>
#include <string_view>
#include <vector>

namespace murmelo::local_service {

// Removes filler words ("um", "uh", "er", "like," ...), spells words of the dictionary as the
// dictionary does, capitalises the first letter of every sentence and ends the text with a full
// stop. White space between words becomes a single space.
std::string clean_up(std::string_view text, const std::vector<std::string>& dictionary = {});

// Rewrites `text` by a spoken instruction: upper or lower case, a bullet list of its sentences, a
// shorter version (its first sentence); any other instruction cleans the text up.
std::string transform(std::string_view text, std::string_view command);

// An extractive summary: a "## Summary" heading, then the (at most three) sentences that share the
// most words with the rest of the transcript, as a list in their original order.
std::string summarize(std::string_view transcript);

// The sentences of a text: split after ".", "!" or "?" followed by white space, and at line breaks.
std::vector<std::string> sentences(std::string_view text);

}  // namespace murmelo::local_service
