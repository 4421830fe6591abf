/*
 * Decides whether a whole input matches a part list, and optionally what each group captured, by
 * backtracking over the parts in the same order of alternatives as their generated regular
 * expression would try. PartMatcher keeps the parts and the delimiter by reference or view, so
 * both must outlive it. `match` recurses once per part, and `match_present` loops over the
 * candidate end positions of one group. Captures are kept in `groups_` as views into the input,
 * which `run` copies into strings after a successful match. `match_parts` and `parts_match` each
 * build one matcher per call.
 */
#include "url_pattern/part_matcher.hpp"

#include <algorithm>

namespace framework::url_pattern {
namespace {

class PartMatcher {
 public:
  PartMatcher(const std::vector<Part>& parts, const Options& options, std::string_view input,
              bool record_groups)
      : parts_(parts), delimiter_(options.delimiter), input_(input) {
    if (record_groups) {
      // One slot per non-fixed part, because `group_index` advances only past non-fixed parts. For
      // example, fixed "/", segment, fixed "/", full gives two slots.
      groups_.resize(std::count_if(parts.begin(), parts.end(), [](const Part& part) {
        return part.type != PartType::fixed_text;
      }));
    }
  }

  bool matches() { return match(0, 0, 0); }

  std::optional<std::vector<std::optional<std::string>>> run() {
    // `groups_` views into `input_`, so the texts are copied out to outlive the input.
    if (!match(0, 0, 0)) return std::nullopt;
    std::vector<std::optional<std::string>> groups;
    for (const auto& group : groups_) {
      if (group) {
        groups.emplace_back(std::string(*group));
      } else {
        groups.emplace_back(std::nullopt);
      }
    }
    return groups;
  }

 private:
  bool has_at(std::size_t position, std::string_view text) const {
    return input_.substr(position).starts_with(text);
  }

  bool match(std::size_t part_index, std::size_t position, std::size_t group_index) {
    // Succeeding only when the input is used up makes the match whole, like a regular expression
    // anchored with "^" and "$".
    if (part_index == parts_.size()) return position == input_.size();
    const Part& part = parts_[part_index];
    const bool optional = part.modifier == Modifier::optional;
    if (part.type == PartType::fixed_text) {
      // The present form is tried before skipping, as the greedy "(?:text)?" does; a fixed part
      // with no modifier has only this form.
      if (has_at(position, part.value) &&
          match(part_index + 1, position + part.value.size(), group_index)) {
        return true;
      }
      return optional && match(part_index + 1, position, group_index);
    }
    if (match_present(part, part_index, position, group_index)) return true;
    // Clears what a failed attempt in `match_present` recorded, so a skipped optional group
    // reports no text.
    if (!groups_.empty()) groups_[group_index].reset();
    // A skipped group still uses up its slot, which keeps later group indices aligned.
    return optional && match(part_index + 1, position, group_index + 1);
  }

  // The part with its group present: the prefix, the group's text, the suffix.
  bool match_present(const Part& part, std::size_t part_index, std::size_t position,
                     std::size_t group_index) {
    // The prefix is matched literally; without it the present form cannot start.
    if (!has_at(position, part.prefix)) return false;
    const std::size_t start = position + part.prefix.size();
    // ECMAScript refuses an optional iteration that consumes nothing, so an optional group
    // with neither prefix nor suffix never matches the empty string.
    const bool allow_empty =
        !(part.modifier == Modifier::optional && part.prefix.empty() && part.suffix.empty());
    const auto try_end = [&](std::size_t end) {
      if (end == start && !allow_empty) return false;
      if (!has_at(end, part.suffix)) return false;
      // Recorded before recursing; a later candidate end overwrites it, and `match` resets it if
      // every candidate fails.
      if (!groups_.empty()) groups_[group_index] = input_.substr(start, end - start);
      return match(part_index + 1, end + part.suffix.size(), group_index + 1);
    };
    if (part.type == PartType::segment_wildcard) {
      // "[^<delimiter>]+?": one character or more, shortest first.
      for (std::size_t end = start + 1; end <= input_.size(); ++end) {
        // Only the first character of the delimiter is checked. With "/" and input "ab/c" from 0,
        // ends 1 ("a") and 2 ("ab") are tried, and end 3 would take in '/', so the loop stops.
        if (!delimiter_.empty() && input_[end - 1] == delimiter_[0]) break;
        if (try_end(end)) return true;
      }
      return false;
    }
    // ".*": any run of characters but line terminators, longest first.
    std::size_t limit = start;
    while (limit < input_.size() && input_[limit] != '\n' && input_[limit] != '\r') ++limit;
    // Runs from the longest end down to `start`, so the empty capture is tried last. The check
    // after `try_end` returns before `end` could wrap below zero.
    for (std::size_t end = limit;; --end) {
      if (try_end(end)) return true;
      if (end == start) return false;
    }
  }

  const std::vector<Part>& parts_;
  std::string_view delimiter_;
  std::string_view input_;
  // Empty when the caller wants only the answer.
  std::vector<std::optional<std::string_view>> groups_;
};

}  // namespace

// PartMatcher handles only absent or optional modifiers and no custom expressions, so only such
// lists qualify.
bool can_match_directly(const std::vector<Part>& parts) {
  return std::all_of(parts.begin(), parts.end(), [](const Part& part) {
    return part.type != PartType::regexp &&
           (part.modifier == Modifier::none || part.modifier == Modifier::optional);
  });
}

std::optional<std::vector<std::optional<std::string>>> match_parts(const std::vector<Part>& parts,
                                                                   const Options& options,
                                                                   std::string_view input) {
  // Groups are recorded so that `run` can return their texts.
  return PartMatcher(parts, options, input, true).run();
}

bool parts_match(const std::vector<Part>& parts, const Options& options, std::string_view input) {
  // With recording off, `groups_` stays empty and each store and reset in `match` is skipped.
  return PartMatcher(parts, options, input, false).matches();
}

}  // namespace framework::url_pattern
