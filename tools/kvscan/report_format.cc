// kvscan's text lines and JSON objects.
#include "report_format.h"

#include <cstdio>

#include "kvserver.h"

namespace kv::kvscan {

// Any status code not listed here gives "unknown status".
std::string StatusMeaning(int32_t status) {
  switch (status) {
    case KV_STATUS_OK:
      return "the data file is sound";
    case KV_STATUS_CANNOT_OPEN:
      return "the data file cannot be opened";
    case KV_STATUS_CORRUPT:
      return "the data file is corrupt";
    case KV_STATUS_WRONG_DATE:
      return "the data file has the wrong format date";
    case KV_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case KV_STATUS_WRONG_MAGIC:
      return "not a data file (wrong magic)";
    case KV_STATUS_NEVER_INITIALIZED:
      return "the engine was never initialized";
    case KV_STATUS_PEST_NOT_FOUND:
      return "no such pest";
    default:
      return "unknown status";
  }
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0.
size_t SequenceLength(std::string_view text) {
  // Bytes are read as unsigned so that comparisons against 0x80 and above work when char is
  // signed. byte(0) assumes the text is not empty, and every caller checks this first.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // By default the second byte must be a plain continuation byte. Some lead bytes narrow this
  // range. For example, ED followed by A0 would encode a surrogate such as U+D800, and is
  // rejected.
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // C0 and C1 are left out because they can only start overlong two-byte forms. Continuation bytes
  // 80–BF and bytes F5–FF used as leads also fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short at the end of the text gives 0, and no byte past the end is read.
  if (text.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

// An empty string counts as valid.
bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

// Each byte that starts no valid sequence becomes one U+FFFD, and decoding resumes at the next
// byte. "a\xFFb" becomes "a", U+FFFD, "b". A truncated "\xE2\x82" gives two replacements.
std::string ToUtf8Lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = SequenceLength(text);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

// Two lowercase hex digits are written per byte, high nibble first: "\x01\xAB" gives "01ab".
std::string HexBytes(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

std::string EscapeForText(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const auto hex = [&](unsigned char byte) {
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  };
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text[0]);
    // C0 controls and DEL never reach the terminal raw. Common ones get their letter escape and
    // the rest become \xNN, so 0x00 gives "\x00" and 0x7F gives "\x7f".
    if (byte < 0x20 || byte == 0x7F) {
      switch (byte) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\v':
          out += "\\v";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        case 0x1B:
          out += "\\e";
          break;
        default:
          hex(byte);
      }
      text.remove_prefix(1);
      continue;
    }
#if defined(_WIN32)
    // On Windows, bytes of 0x20 and above pass through unchanged, and backslashes are not doubled.
    out += static_cast<char>(byte);
    text.remove_prefix(1);
#else
    // A backslash is doubled so that it cannot be read as the start of one of the escapes this
    // function writes.
    if (byte == '\\') {
      out += "\\\\";
      text.remove_prefix(1);
      continue;
    }
    const size_t length = SequenceLength(text);
    // U+0080 to U+009F: terminals take some of them as controls (CSI).
    const bool c1_control =
        length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    // An invalid byte is hexed alone. A C1 control has both of its bytes hexed, so U+009B prints
    // as "\xc2\x9b".
    if (length == 0 || c1_control) {
      const size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i) hex(static_cast<unsigned char>(text[i]));
      text.remove_prefix(count);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
#endif
  }
  return out;
}

// An empty string is returned when the time cannot be broken down. Time 0 gives
// "1970-01-01T00:00:00Z", which is 20 characters and fits the 32-byte buffer.
std::string UtcTime(std::time_t when) {
  std::tm parts{};
#if defined(_WIN32)
  if (gmtime_s(&parts, &when) != 0) return "";
#else
  if (gmtime_r(&when, &parts) == nullptr) return "";
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// These names are the JSON "outcome" values. Any unlisted code gives "unknown".
const char* OutcomeName(uint32_t outcome) {
  switch (outcome) {
    case KV_OUTCOME_CLEAN:
      return "clean";
    case KV_OUTCOME_DETECTED:
      return "detected";
    case KV_OUTCOME_SIZE_CLEARED:
      return "size_cleared";
    case KV_OUTCOME_EXCLUDED:
      return "excluded";
    case KV_OUTCOME_MASKED:
      return "masked";
    case KV_OUTCOME_NOT_REGULAR:
      return "not_regular";
    case KV_OUTCOME_TOO_LARGE:
      return "too_large";
    case KV_OUTCOME_UNREADABLE:
      return "unreadable";
    case KV_OUTCOME_FOLDER_UNREADABLE:
      return "folder_unreadable";
    case KV_OUTCOME_MEMBER_UNREADABLE:
      return "member_unreadable";
    case KV_OUTCOME_ARCHIVE_LIMIT:
      return "archive_limit";
    default:
      return "unknown";
  }
}

// Any other value gives nullptr, which ReportObject turns into a null "archive".
const char* ContainerName(uint32_t container) {
  switch (container) {
    case KV_CONTAINER_EXAMINED:
      return "examined";
    case KV_CONTAINER_UNREADABLE:
      return "unreadable";
    case KV_CONTAINER_INCOMPLETE:
      return "incomplete";
    case KV_CONTAINER_NO_READER:
      return "no_reader";
    default:
      return nullptr;
  }
}

// ReportLine and ReportObject use these three outcomes to decide whether report.error is shown.
bool IsReadError(uint32_t outcome) {
  return outcome == KV_OUTCOME_UNREADABLE || outcome == KV_OUTCOME_FOLDER_UNREADABLE ||
         outcome == KV_OUTCOME_MEMBER_UNREADABLE;
}

// Outcomes that are not skips, such as clean, size_cleared or read errors, give nullptr, and
// ReportLine then falls through to OK.
const char* SkipReason(uint32_t outcome) {
  switch (outcome) {
    case KV_OUTCOME_EXCLUDED:
      return "excluded";
    case KV_OUTCOME_MASKED:
      return "masked";
    case KV_OUTCOME_NOT_REGULAR:
      return "not a regular file";
    case KV_OUTCOME_TOO_LARGE:
      return "over the size limit";
    case KV_OUTCOME_ARCHIVE_LIMIT:
      return "past an archive limit";
    default:
      return nullptr;
  }
}

// Examined archives and unknown values give nullptr, meaning there is no warning.
const char* ContainerWarning(uint32_t container) {
  switch (container) {
    case KV_CONTAINER_UNREADABLE:
      return "the archive cannot be read (damaged, encrypted or not a ZIP archive): its members "
             "were not examined";
    case KV_CONTAINER_INCOMPLETE:
      return "some members of the archive were not examined (a limit was reached, or an archive "
             "inside it cannot be read)";
    case KV_CONTAINER_NO_READER:
      return "the unzip library is missing: the archive's members were not examined";
    default:
      return nullptr;
  }
}

// The checks run in a fixed order: detection, then read error, then skip, then OK. A report marked
// detected prints FOUND whatever its outcome. KV_OUTCOME_SIZE_CLEARED prints OK.
std::string ReportLine(const Report& report) {
  const std::string path = EscapeForText(report.path);
  if (report.detected) return path + ": " + EscapeForText(report.pest_name) + " FOUND";
  if (IsReadError(report.outcome)) return path + ": ERROR (" + EscapeForText(report.error) + ")";
  if (const char* reason = SkipReason(report.outcome)) return path + ": SKIPPED (" + reason + ")";
  return path + ": OK";
}

// Both keys are always set, so readers see a fixed set of fields. "a\xFF" gives path "a" plus
// U+FFFD, with path_raw_hex "61ff", so the exact bytes can still be recovered.
void AddPath(Json& object, const std::string& key, std::string_view path) {
  if (IsValidUtf8(path)) {
    object[key] = std::string(path);
    object[key + "_raw_hex"] = nullptr;
  } else {
    object[key] = ToUtf8Lossy(path);
    object[key + "_raw_hex"] = HexBytes(path);
  }
}

// When there is no detection, the pest fields are null rather than missing.
Json ReportObject(const Report& report) {
  Json object = {{"type", "report"}};
  AddPath(object, "path", report.path);
  object["detected"] = report.detected;
  if (report.detected) {
    object["pest_id"] = report.pest_id;
    object["name"] = ToUtf8Lossy(report.pest_name);
    object["pvt"] = report.pvt;
    object["size_match"] = report.size_match;
  } else {
    object["pest_id"] = nullptr;
    object["name"] = nullptr;
    object["pvt"] = nullptr;
    object["size_match"] = nullptr;
  }
  // A detection is always reported as "detected", whatever report.outcome holds.
  object["outcome"] = report.detected ? "detected" : OutcomeName(report.outcome);
  // Only read-error outcomes carry an error text; all others get null.
  object["error"] = IsReadError(report.outcome) ? Json(ToUtf8Lossy(report.error)) : nullptr;
  const char* container = ContainerName(report.container);
  object["archive"] = container != nullptr ? Json(container) : nullptr;
  return object;
}

// Without a path, both path keys are still written as null, the same keys AddPath sets.
Json ErrorObject(const std::optional<std::string>& path, const std::string& message) {
  Json object = {{"type", "error"}};
  if (path) {
    AddPath(object, "path", *path);
  } else {
    object["path"] = nullptr;
    object["path_raw_hex"] = nullptr;
  }
  object["message"] = ToUtf8Lossy(message);
  return object;
}

std::string SummaryText(const Summary& summary) {
  char elapsed[64];
  // The time is shown with three decimals: 1.5 gives "1.500 s".
  std::snprintf(elapsed, sizeof elapsed, "%.3f s", summary.elapsed_seconds);
  std::string text = std::string(kSummaryHeading) + "\n";
  text += "Scanned files: " + std::to_string(summary.scanned_files) + "\n";
  text += "Detections: " + std::to_string(summary.detections) + "\n";
  text += "Errors: " + std::to_string(summary.errors) + "\n";
  const SkipCounts& skipped = summary.skipped;
  // The total comes from SkipCounts::total(). The breakdown lists the five reasons with the
  // wording SkipReason uses.
  text += "Skipped: " + std::to_string(skipped.total()) + " (excluded " +
          std::to_string(skipped.excluded) + ", masked " + std::to_string(skipped.masked) +
          ", not a regular file " + std::to_string(skipped.not_regular) + ", over the size limit " +
          std::to_string(skipped.too_large) + ", past an archive limit " +
          std::to_string(skipped.archive_limit) + ")\n";
  text += "Data file: " + EscapeForText(summary.data_file);
  // The modification time is added only when it is known.
  if (summary.data_file_modified)
    text += " (modified " + UtcTime(*summary.data_file_modified) + ")";
  text += "\n";
  text += "Data folder: " + EscapeForText(summary.data_folder) + "\n";
  text += "Time: " + std::string(elapsed) + "\n";
  if (summary.interrupted) text += "Interrupted: the scan was stopped before its end\n";
  return text;
}

// This holds the same figures as SummaryText. It also adds the exit code, and the paths go through
// AddPath.
Json SummaryObject(const Summary& summary) {
  Json object = {{"type", "summary"},
                 {"scanned_files", summary.scanned_files},
                 {"detections", summary.detections},
                 {"errors", summary.errors},
                 {"skipped", summary.skipped.total()},
                 {"skipped_by_reason",
                  {{"excluded", summary.skipped.excluded},
                   {"masked", summary.skipped.masked},
                   {"not_regular", summary.skipped.not_regular},
                   {"too_large", summary.skipped.too_large},
                   {"archive_limit", summary.skipped.archive_limit}}}};
  AddPath(object, "data_file", summary.data_file);
  object["data_file_modified"] =
      summary.data_file_modified ? Json(UtcTime(*summary.data_file_modified)) : nullptr;
  AddPath(object, "data_folder", summary.data_folder);
  object["elapsed_seconds"] = summary.elapsed_seconds;
  object["interrupted"] = summary.interrupted;
  object["exit_code"] = summary.exit_code;
  return object;
}

std::string JsonLine(const Json& object) {
  // An indent of -1 gives one compact line. ensure_ascii is false, so UTF-8 is kept as is. With
  // the replace handler, invalid UTF-8 becomes U+FFFD instead of throwing.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace kv::kvscan
