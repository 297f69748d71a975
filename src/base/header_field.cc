/*
 * Reads a header block one unfolded field at a time. A field's end shows only at the line after
 * it, so Next keeps that line in pending_ for its next call, where an empty one ends the block.
 * Both lookups start a fresh HeaderFields and match each field through FieldValue.
 */
#include "base/header_field.h"

#include "base/ascii_case.h"
#include "base/line_ends.h"

std::optional<std::string_view> FieldValue(std::string_view field, std::string_view name) {
  // The size test must come before the index, which would otherwise run past a short field.
  if (name.empty() || field.size() <= name.size() || field[name.size()] != ':' ||
      !StartsWithIgnoringAsciiCase(field, name)) {
    return std::nullopt;
  }
  std::string_view value = field.substr(name.size() + 1);
  while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
  return value;
}

std::string_view HeaderFields::Line() {
  const std::string_view line = NextLine(text_, &at_);
  // With an empty prefix this test passes for any line.
  if (!line.starts_with(prefix_)) return {};  // ends the block
  return line.substr(prefix_.size());
}

bool HeaderFields::Next(std::string* field) {
  if (ended_) return false;
  std::string_view first;
  if (pending_) {
    first = *pending_;
    pending_.reset();
  } else {
    if (at_ >= text_.size()) {
      ended_ = true;
      return false;
    }
    first = Line();
  }
  if (first.empty()) {
    ended_ = true;
    return false;
  }
  field->assign(first);
  while (at_ < text_.size()) {
    const std::string_view line = Line();
    if (line.empty() || !IsBlank(line.front())) {
      // An empty line is held too; the optional tells it from no line held.
      pending_ = line;
      break;
    }
    field->append(line);
  }
  return true;
}

std::optional<std::string> HeaderFieldValue(std::string_view text, std::string_view name,
                                            std::string_view line_prefix) {
  HeaderFields fields(text, line_prefix);
  for (std::string field; fields.Next(&field);) {
    // Copied because the view points into field, which ends with the loop.
    if (const std::optional<std::string_view> value = FieldValue(field, name)) return std::string(*value);
  }
  return std::nullopt;
}

std::size_t CountHeaderFields(std::string_view text, std::string_view name, std::string_view line_prefix) {
  std::size_t count = 0;
  HeaderFields fields(text, line_prefix);
  for (std::string field; fields.Next(&field);) count += FieldValue(field, name).has_value();
  return count;
}
