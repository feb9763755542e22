// kvscan's output formats: report lines, JSON objects, UTF-8 handling and
// the summary block.
#include "report_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvserver.h"

namespace kv::kvscan {
namespace {

// Only the path is set, so the default Report stands for a clean, undetected entry with no
// container state, and each test changes just the fields it looks at.
Report Clean(const std::string& path) {
  Report report;
  report.path = path;
  return report;
}

TEST(KvscanFormat, ReportLinesFollowTheScannerConvention) {
  const Report clean = Clean("/data/readme.txt");
  EXPECT_EQ(ReportLine(clean), "/data/readme.txt: OK");
  // The aggregate runs path, detected, pest id, name, pvt and size match, as the checks in the
  // next test confirm; the text line shows only the path and the name.
  Report found{"/data/a.zip|eicar.com", true, 1, "EICAR-Test-File", 0x6851CF3Cu, true};
  EXPECT_EQ(ReportLine(found), "/data/a.zip|eicar.com: EICAR-Test-File FOUND");
}

// The expected line fixes both the key order and a JSON null for every field without a value, so a
// JsonLine change that drops, renames or reorders a key fails here.
TEST(KvscanFormat, ReportObjectsHaveEveryFieldAndNullsWhereNothingWasFound) {
  const Json clean = ReportObject(Clean("/data/readme.txt"));
  EXPECT_EQ(JsonLine(clean),
            R"({"type":"report","path":"/data/readme.txt","path_raw_hex":null,"detected":false,)"
            R"("pest_id":null,"name":null,"pvt":null,"size_match":null,"outcome":"clean",)"
            R"("error":null,"archive":null})");
  // A pvt of 0xFFFFFFFE sits near the top of the 32-bit range and must come back as that unsigned
  // number, next to a false size match.
  const Json found =
      ReportObject(Report{"/data/x.exe", true, 1004, "Sample.Backdoor.Quill", 0xFFFFFFFEu, false});
  EXPECT_EQ(found["detected"], true);
  EXPECT_EQ(found["pest_id"], 1004);
  EXPECT_EQ(found["name"], "Sample.Backdoor.Quill");
  EXPECT_EQ(found["pvt"], 0xFFFFFFFEu);
  EXPECT_EQ(found["size_match"], false);
  EXPECT_EQ(found["outcome"], "detected");
}

// Only what was read (or cleared by its size) is OK; what could not be read
// is an error with its reason; what was passed over says why.
TEST(KvscanFormat, ReportLinesSayWhatBecameOfEachEntry) {
  const struct {
    uint32_t outcome;
    const char* line;
    const char* name;
  } cases[] = {
      {KV_OUTCOME_CLEAN, "/d/x: OK", "clean"},
      {KV_OUTCOME_SIZE_CLEARED, "/d/x: OK", "size_cleared"},
      {KV_OUTCOME_UNREADABLE, "/d/x: ERROR (Permission denied)", "unreadable"},
      {KV_OUTCOME_FOLDER_UNREADABLE, "/d/x: ERROR (Permission denied)", "folder_unreadable"},
      {KV_OUTCOME_MEMBER_UNREADABLE, "/d/x: ERROR (Permission denied)", "member_unreadable"},
      {KV_OUTCOME_EXCLUDED, "/d/x: SKIPPED (excluded)", "excluded"},
      {KV_OUTCOME_MASKED, "/d/x: SKIPPED (masked)", "masked"},
      {KV_OUTCOME_NOT_REGULAR, "/d/x: SKIPPED (not a regular file)", "not_regular"},
      {KV_OUTCOME_TOO_LARGE, "/d/x: SKIPPED (over the size limit)", "too_large"},
      {KV_OUTCOME_ARCHIVE_LIMIT, "/d/x: SKIPPED (past an archive limit)", "archive_limit"},
  };
  // Every case sets the same error text, but only the three unreadable outcomes print it; the
  // other seven show OK or SKIPPED with their own reason and drop the text.
  for (const auto& c : cases) {
    Report report = Clean("/d/x");
    report.outcome = c.outcome;
    report.error = "Permission denied";
    EXPECT_EQ(ReportLine(report), c.line);
    const Json object = ReportObject(report);
    EXPECT_EQ(object["outcome"], c.name);
    // The JSON error field follows IsReadError for the outcome: it keeps "Permission denied" where
    // IsReadError holds and becomes null elsewhere, even though report.error is set in every case.
    EXPECT_EQ(object["error"].is_null(), !IsReadError(c.outcome)) << c.name;
    EXPECT_TRUE(object["archive"].is_null());
  }
  // The container state is reported apart from the outcome, so an archive that could not be opened
  // still prints OK and shows its state only in the JSON "archive" field.
  Report archive = Clean("/d/a.zip");
  archive.container = KV_CONTAINER_UNREADABLE;
  EXPECT_EQ(ReportLine(archive), "/d/a.zip: OK");
  EXPECT_EQ(ReportObject(archive)["archive"], "unreadable");
  // ContainerWarning gives text only for the unreadable and incomplete states; the examined and
  // none states return nullptr, so callers must test for null before printing.
  EXPECT_NE(ContainerWarning(KV_CONTAINER_UNREADABLE), nullptr);
  EXPECT_NE(ContainerWarning(KV_CONTAINER_INCOMPLETE), nullptr);
  EXPECT_EQ(ContainerWarning(KV_CONTAINER_EXAMINED), nullptr);
  EXPECT_EQ(ContainerWarning(KV_CONTAINER_NONE), nullptr);
}

TEST(KvscanFormat, Utf8IsCheckedStrictly) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));           // Latin-1
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong '/'
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // a surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));          // cut short
  // Each byte that fails to decode becomes U+FFFD (EF BF BD) on its own, and the valid bytes
  // around it are kept.
  EXPECT_EQ(ToUtf8Lossy("caf\xE9!"), "caf\xEF\xBF\xBD!");
  // The two bytes of a cut-short sequence give two replacement characters, one per byte, not one
  // for the whole sequence.
  EXPECT_EQ(ToUtf8Lossy("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // HexBytes writes two lowercase digits per byte: 'a' is 61, 0xE9 stays e9 and 0x01 becomes 01.
  EXPECT_EQ(HexBytes("a\xE9\x01"), "61e901");
}

TEST(KvscanFormat, PathsThatAreNotUtf8KeepTheirBytesInHex) {
  // A path that is not valid UTF-8 is given in lossy form in "path", and its exact bytes go to
  // "path_raw_hex"; a valid path leaves "path_raw_hex" null, as in the first object test.
  const Json object = ReportObject(Clean("/d/caf\xE9.com"));
  EXPECT_EQ(object["path"], "/d/caf\xEF\xBF\xBD.com");
  EXPECT_EQ(object["path_raw_hex"], HexBytes("/d/caf\xE9.com"));
  // The line is valid JSON whatever the input.
  EXPECT_EQ(Json::parse(JsonLine(object))["path_raw_hex"], HexBytes("/d/caf\xE9.com"));
  // ErrorObject takes an optional path and uses the same hex rule: "/x\xFF" gives 2f, 78 and ff.
  const Json error = ErrorObject(std::string("/x\xFF"), "no such file or folder");
  EXPECT_EQ(error["type"], "error");
  EXPECT_EQ(error["path_raw_hex"], "2f78ff");
  // With no path at all, the "path" field is null rather than an empty string.
  EXPECT_TRUE(ErrorObject(std::nullopt, "m")["path"].is_null());
}

// Text output keeps one line per file and no byte of a name reaches the
// terminal as a control.
TEST(KvscanFormat, TextFromTheFileSystemIsEscapedOnOneLine) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases = {
    {"plain name.txt", "plain name.txt"},
    {"two\nlines", "two\\nlines"},
    {"tab\there\rcr", "tab\\there\\rcr"},
    {"\a\b\v\f", "\\a\\b\\v\\f"},
    {"red\x1B[31m.exe", "red\\e[31m.exe"},
    {std::string("nul\0x", 5), "nul\\x00x"},
    {"\x01\x1F\x7F", "\\x01\\x1f\\x7f"},
#if defined(_WIN32)
    {"C:\\dir\\caf\xE9.exe", "C:\\dir\\caf\xE9.exe"},  // the ANSI code page, kept
#else
    {"back\\slash", "back\\\\slash"},
    {"caf\xE9.exe", "caf\\xe9.exe"},  // Latin-1: not UTF-8
    {"\xFF\xFE", "\\xff\\xfe"},
    {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},  // UTF-8 stays
    {"csi\xC2\x9B"
     "2J",
     "csi\\xc2\\x9b2J"},               // a C1 control
    {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},  // U+00A0 is printable
    {"cut\xE2\x82", "cut\\xe2\\x82"},
#endif
  };
  for (const Case& c : cases) {
    // The hex of the input is printed on failure, so the control bytes of a failing case can be
    // read in the test output.
    EXPECT_EQ(EscapeForText(c.text), c.escaped) << HexBytes(c.text);
  }
  // ReportLine escapes both the path and the pest name: the newline becomes \n, ESC becomes \e and
  // BEL becomes \a, so a name cannot set a terminal title.
  Report report = Clean("/d/a\nb.exe");
  report.detected = true;
  report.pest_name = "Evil\x1B]0;title\x07";
  EXPECT_EQ(ReportLine(report), "/d/a\\nb.exe: Evil\\e]0;title\\a FOUND");
  // JSON keeps the bytes.
  EXPECT_EQ(ReportObject(report)["path"], "/d/a\nb.exe");
}

TEST(KvscanFormat, SummaryBlockAndObjectCarryTheSameFacts) {
  Summary summary;
  summary.scanned_files = 12;
  summary.detections = 3;
  summary.errors = 1;
  // Skipped has no total field: the 7 in both outputs is the sum 2 + 4 + 1 of the reasons, with
  // the two unset reasons counted as 0.
  summary.skipped.excluded = 2;
  summary.skipped.masked = 4;
  summary.skipped.not_regular = 1;
  summary.data_file = "/opt/kv/KVFILE.DAT";
  // 86400 seconds is exactly one day after the epoch, so both outputs must print midnight UTC of
  // the day that follows it.
  summary.data_file_modified = 86400;  // 1970-01-02
  summary.data_folder = "/opt/kv/";
  // The text form prints the time with three decimals, 1.500, while the JSON keeps the plain
  // number 1.5.
  summary.elapsed_seconds = 1.5;
  summary.exit_code = 1;
  EXPECT_EQ(SummaryText(summary),
            "----------- SCAN SUMMARY -----------\n"
            "Scanned files: 12\n"
            "Detections: 3\n"
            "Errors: 1\n"
            "Skipped: 7 (excluded 2, masked 4, not a regular file 1, over the size limit 0, "
            "past an archive limit 0)\n"
            "Data file: /opt/kv/KVFILE.DAT (modified 1970-01-02T00:00:00Z)\n"
            "Data folder: /opt/kv/\n"
            "Time: 1.500 s\n");
  const Json object = SummaryObject(summary);
  EXPECT_EQ(object["type"], "summary");
  EXPECT_EQ(object["scanned_files"], 12);
  EXPECT_EQ(object["detections"], 3);
  EXPECT_EQ(object["errors"], 1);
  EXPECT_EQ(object["skipped"], 7);
  EXPECT_EQ(object["skipped_by_reason"]["masked"], 4);
  EXPECT_EQ(object["skipped_by_reason"]["archive_limit"], 0);
  EXPECT_EQ(object["data_file"], "/opt/kv/KVFILE.DAT");
  EXPECT_EQ(object["data_file_modified"], "1970-01-02T00:00:00Z");
  EXPECT_EQ(object["data_folder"], "/opt/kv/");
  EXPECT_EQ(object["elapsed_seconds"], 1.5);
  EXPECT_EQ(object["interrupted"], false);
  EXPECT_EQ(object["exit_code"], 1);

  // Setting interrupted adds a line that contains "Interrupted", and clearing the modified time
  // turns the JSON field into null.
  summary.interrupted = true;
  summary.data_file_modified.reset();
  EXPECT_NE(SummaryText(summary).find("Interrupted"), std::string::npos);
  EXPECT_TRUE(SummaryObject(summary)["data_file_modified"].is_null());
}

TEST(KvscanFormat, EveryStatusHasAMeaning) {
  for (int32_t status : {KV_STATUS_OK, KV_STATUS_CANNOT_OPEN, KV_STATUS_CORRUPT,
                         KV_STATUS_WRONG_DATE, KV_STATUS_OUT_OF_MEMORY, KV_STATUS_WRONG_MAGIC,
                         KV_STATUS_NEVER_INITIALIZED, KV_STATUS_PEST_NOT_FOUND}) {
    // StatusMeaning(-12345) gives the text for an unknown status; each known status must have a
    // text that differs from it.
    EXPECT_NE(StatusMeaning(status), StatusMeaning(-12345)) << status;
  }
  EXPECT_EQ(StatusMeaning(KV_STATUS_CORRUPT), "the data file is corrupt");
}

}  // namespace
}  // namespace kv::kvscan
