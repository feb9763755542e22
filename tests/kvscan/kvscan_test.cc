// kvscan end to end, through the built binary on a generated tree: report
// lines and exit codes, --json read back field by field, the options, every
// management command, errors. Natively and under wine64 alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "common/crc32.h"
#include "kvscan/kvscan_fixture.h"
#include "kvserver.h"
#include "support/native_path.h"
#include "unzip32/container_writer.h"
#include "unzip32/zip_writer.h"

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace kv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// CRC-32 of at most the first 2047 bytes, the value a report's "pvt" field is compared with; a
// file shorter than that, such as the 68-byte EICAR sample, is hashed whole.
uint32_t HeadCrc(const Bytes& bytes) {
  return Crc32(bytes.data(), std::min<size_t>(bytes.size(), 2047));
}

// Each line of --json output, parsed; a line that is not JSON fails.
std::vector<json> JsonLines(const std::string& text) {
  // Each failing line is recorded by EXPECT_TRUE and then dropped rather than parsed, so the test
  // goes on; callers then catch the gap through their object-count assertions.
  std::vector<json> objects;
  for (const std::string& line : Lines(text)) {
    EXPECT_TRUE(json::accept(line)) << "not JSON: " << line;
    if (json::accept(line)) objects.push_back(json::parse(line));
  }
  return objects;
}

// A ZIP archive of deflated members.
Bytes ZipOf(const std::vector<std::pair<std::string, Bytes>>& members) {
  // Members keep the order of the vector and carry only a name and content; every other
  // ZipMemberLayout field keeps its default, so nothing is encrypted unless a caller sets it, as
  // the locked archive test does.
  ZipArchiveLayout layout;
  for (const auto& [name, content] : members) {
    ZipMemberLayout member;
    member.name = name;
    member.content = content;
    layout.members.push_back(member);
  }
  return BuildZip(layout).bytes;
}

void WriteText(const fs::path& path, const std::string& text) {
  // The characters are copied as raw bytes with no terminator, so the file holds exactly the
  // text's length.
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

// The test's working folder for a scope: kvscan inherits it, so relative
// paths given to kvscan are relative to it.
class WorkingFolder {
 public:
  // saved_ is filled in the initializer list before the body changes folder, so the destructor
  // returns to the folder that was current on entry.
  explicit WorkingFolder(const fs::path& folder) : saved_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(saved_); }
  // Copying is deleted so that only one object restores the saved folder, and it does so once.
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path saved_;
};

TEST_F(KvscanTest, CleanFolderPrintsOkLinesAndExitsZero) {
  // The clean folder holds only readme.txt and lookalike.exe, so both must be reported and nothing
  // else.
  const ProgramOutput run = Run({TreePath("clean")});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const ScanOutput output = ParseScanOutput(run.out);
  // Comparing whole maps checks the exact set of reported paths and their verdicts, whatever order
  // kvscan printed them in.
  EXPECT_EQ(output.reports,
            (std::map<std::string, std::string>{{TreePath("clean/readme.txt"), "OK"},
                                                {TreePath("clean/lookalike.exe"), "OK"}}));
  EXPECT_EQ(SummaryValue(output, "Scanned files"), "2");
  EXPECT_EQ(SummaryValue(output, "Detections"), "0");
  EXPECT_EQ(SummaryValue(output, "Errors"), "0");
  // A scan with no errors writes nothing to standard error.
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(KvscanTest, DetectionsPrintFoundLinesAndExitOne) {
  // The whole tree holds two pests, so the exit code is 1 even though the clean files are reported
  // too.
  const ProgramOutput run = Run({Path(tree())});
  ASSERT_EQ(run.exit_code, 1) << run.out << run.err;
  const ScanOutput output = ParseScanOutput(run.out);
  // The picture is skipped by the default masks: no line at all.
  EXPECT_EQ(output.reports,
            (std::map<std::string, std::string>{
                {TreePath("clean/readme.txt"), "OK"},
                {TreePath("clean/lookalike.exe"), "OK"},
                {TreePath("pests/eicar.com"), "EICAR-Test-File"},
                {TreePath("pests/basalt-keylogger.exe"), "Sample.Keylogger.Basalt"}}));
  // A blank line, then the summary block.
  EXPECT_TRUE(output.other_lines.size() == 1 && output.other_lines[0].empty()) << run.out;
  ASSERT_FALSE(output.summary.empty());
  EXPECT_EQ(output.summary[0], "----------- SCAN SUMMARY -----------");
  EXPECT_EQ(SummaryValue(output, "Scanned files"), "4");
  EXPECT_EQ(SummaryValue(output, "Detections"), "2");
  const std::string data_file = SummaryValue(output, "Data file");
  // rfind with position 0 is a prefix test: the value must start with the data file path followed
  // by " (modified ", and the time after it is left unchecked.
  EXPECT_EQ(data_file.rfind(Path(host() / "KVFILE.DAT") + " (modified ", 0), 0u) << data_file;
  // The data folder is shown with a trailing separator, unlike the data file path.
  EXPECT_EQ(SummaryValue(output, "Data folder"), WithSeparator(Path(host())));
  EXPECT_NE(SummaryValue(output, "Time").find(" s"), std::string::npos);
}

TEST_F(KvscanTest, SingleFilesAndSeveralPathsAreScanned) {
  // Lines() keeps order, so the two report lines must come in the order the paths were given, not
  // in folder order.
  const ProgramOutput run =
      Run({TreePath("pests/eicar.com"), TreePath("clean/readme.txt"), "--no-summary"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{TreePath("pests/eicar.com") + ": EICAR-Test-File FOUND",
                                      TreePath("clean/readme.txt") + ": OK"}));
}

TEST_F(KvscanTest, JsonReportsAndSummaryReadBackFieldByField) {
  // Five objects are expected: one report for each of the four examined files, then the summary as
  // the last line.
  const ProgramOutput run = Run({"--json", Path(tree())});
  ASSERT_EQ(run.exit_code, 1) << run.err;
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 5u) << run.out;
  std::map<std::string, json> reports;
  // The bound i + 1 stops before the last object, which is the summary.
  for (size_t i = 0; i + 1 < objects.size(); ++i) {
    const json& report = objects[i];
    ASSERT_EQ(report["type"], "report");
    for (const char* key : {"path", "path_raw_hex", "detected", "pest_id", "name", "pvt",
                            "size_match", "outcome", "error", "archive"}) {
      EXPECT_TRUE(report.contains(key)) << key;
    }
    // Eleven keys are the ten listed plus "type", so a report may carry no other field.
    EXPECT_EQ(report.size(), 11u);
    // For a path that is valid text the raw hex is null; the test with non-ASCII names shows it
    // filled.
    EXPECT_TRUE(report["path_raw_hex"].is_null());
    // Keyed by path, so the assertions below do not depend on the order of the reports.
    reports[report["path"]] = report;
  }
  const json& eicar = reports.at(TreePath("pests/eicar.com"));
  EXPECT_EQ(eicar["detected"], true);
  EXPECT_EQ(eicar["pest_id"], 1);
  EXPECT_EQ(eicar["name"], "EICAR-Test-File");
  EXPECT_EQ(eicar["pvt"], HeadCrc(Sample("eicar.com")));
  EXPECT_EQ(eicar["size_match"], true);
  EXPECT_EQ(eicar["outcome"], "detected");
  // Stored as the complement of its head CRC.
  const json& basalt = reports.at(TreePath("pests/basalt-keylogger.exe"));
  EXPECT_EQ(basalt["pest_id"], 1002);
  EXPECT_EQ(basalt["name"], "Sample.Keylogger.Basalt");
  EXPECT_EQ(basalt["pvt"], ~HeadCrc(Sample("basalt-keylogger.exe")));
  EXPECT_EQ(basalt["size_match"], true);
  const json& clean = reports.at(TreePath("clean/readme.txt"));
  EXPECT_EQ(clean["detected"], false);
  // readme.txt is cleared by its size alone without a content match ("size_cleared"), while
  // lookalike.exe is read and found clean.
  EXPECT_EQ(clean["outcome"], "size_cleared");
  EXPECT_EQ(reports.at(TreePath("clean/lookalike.exe"))["outcome"], "clean");
  // A report without a detection carries null in every pest field, not zero or an empty string.
  for (const char* key : {"pest_id", "name", "pvt", "size_match"}) {
    EXPECT_TRUE(clean[key].is_null()) << key;
  }

  const json& summary = objects.back();
  EXPECT_EQ(summary["type"], "summary");
  // These counts agree with the text summary of the same tree: four examined, two detections, and
  // only the picture skipped.
  EXPECT_EQ(summary["scanned_files"], 4);
  EXPECT_EQ(summary["detections"], 2);
  EXPECT_EQ(summary["errors"], 0);
  EXPECT_EQ(summary["skipped"], 1);  // the picture
  EXPECT_EQ(summary["skipped_by_reason"]["masked"], 1);
  EXPECT_EQ(summary["data_file"], Path(host() / "KVFILE.DAT"));
  EXPECT_TRUE(summary["data_file_raw_hex"].is_null());
  EXPECT_TRUE(summary["data_file_modified"].is_string());
  EXPECT_EQ(summary["data_folder"], WithSeparator(Path(host())));
  EXPECT_TRUE(summary["elapsed_seconds"].is_number());
  EXPECT_EQ(summary["interrupted"], false);
  EXPECT_EQ(summary["exit_code"], 1);
}

TEST_F(KvscanTest, EngineStatisticsNeverReachStandardOutput) {
  // The engine prints two statistics lines at every signature load.
  ProgramOutput run = Run({"--json", "--no-summary", TreePath("clean")});
  EXPECT_EQ(run.out.find("collisions"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("collisions"), std::string::npos) << run.err;
  // Called only for its EXPECT side effect: every line on standard output must still parse as
  // JSON.
  JsonLines(run.out);
  // --verbose shows them on standard error.
  run = Run({"--verbose", "--no-summary", TreePath("clean")});
  EXPECT_EQ(run.out.find("collisions"), std::string::npos) << run.out;
  // Without --verbose the statistics are dropped entirely; with it they reach standard error and
  // never standard output.
  EXPECT_NE(run.err.find("pvt collisions"), std::string::npos) << run.err;
}

TEST_F(KvscanTest, InfectedOnlyPrintsDetectionsAndTheSummary) {
  // -i keeps the detection lines and the summary but leaves out the OK lines.
  const ProgramOutput run = Run({"-i", Path(tree())});
  EXPECT_EQ(run.exit_code, 1);
  const ScanOutput output = ParseScanOutput(run.out);
  EXPECT_EQ(output.reports,
            (std::map<std::string, std::string>{
                {TreePath("pests/eicar.com"), "EICAR-Test-File"},
                {TreePath("pests/basalt-keylogger.exe"), "Sample.Keylogger.Basalt"}}));
  // The summary still counts all four examined files, not just the two lines printed.
  EXPECT_EQ(SummaryValue(output, "Scanned files"), "4");
}

TEST_F(KvscanTest, QuietAndNoSummaryLeaveOutWhatTheySay) {
  // Quiet output is empty but the exit code still reports the detections, 1 here and 0 for the
  // clean folder.
  ProgramOutput run = Run({"-q", Path(tree())});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  run = Run({"--quiet", TreePath("clean")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  // --no-summary also drops the blank line before the summary, so nothing but report lines
  // remains.
  run = Run({"--no-summary", Path(tree())});
  EXPECT_EQ(run.exit_code, 1);
  const ScanOutput output = ParseScanOutput(run.out);
  EXPECT_EQ(output.reports.size(), 4u);
  EXPECT_TRUE(output.summary.empty());
  EXPECT_TRUE(output.other_lines.empty());
}

TEST_F(KvscanTest, MasksChooseTheFiles) {
  // Masks are separated by ';' and match case-insensitively: "*.GIF" takes picture.gif, which
  // holds the EICAR content, and the .exe and .com files are left out.
  const ProgramOutput run = Run({"--masks", "*.GIF;*.TXT", "--no-summary", Path(tree())});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(ParseScanOutput(run.out).reports,
            (std::map<std::string, std::string>{{TreePath("pests/picture.gif"), "EICAR-Test-File"},
                                                {TreePath("clean/readme.txt"), "OK"}}));
}

TEST_F(KvscanTest, FullModeFindsAPestWhoseSizeNoSignatureHas) {
  Bytes grown = Sample("basalt-keylogger.exe");
  // Ten zero bytes change the size while the head bytes stay the same, so no signature's size
  // matches any more.
  grown.resize(grown.size() + 10, 0);
  fs::create_directories(scratch() / "grown");
  WriteFileBytes(scratch() / "grown" / "grown.exe", grown);
  const std::string path = Path(scratch() / "grown" / "grown.exe");
  // The default mode checks the size first, so the grown file passes as OK; --mode size gives the
  // same result.
  ProgramOutput run = Run({"--no-summary", path});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, path + ": OK\n");
  run = Run({"--mode", "size", "--no-summary", path});
  EXPECT_EQ(run.exit_code, 0);
  // Full mode matches by content alone: the pest is found, and size_match reports that the size
  // differed.
  run = Run({"--mode", "full", "--json", "--no-summary", path});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["name"], "Sample.Keylogger.Basalt");
  EXPECT_EQ(objects[0]["size_match"], false);
}

TEST_F(KvscanTest, ErrorsExitTwoUnlessSomethingWasFound) {
  // A path that does not exist is an error, and the error text and summary count are both checked.
  const std::string missing = Path(scratch() / "no such folder");
  ProgramOutput run = Run({missing});
  EXPECT_EQ(run.exit_code, 2);
  // The message goes to standard error, prefixed "kvscan: ", while the summary on standard output
  // still counts the error.
  EXPECT_NE(run.err.find("kvscan: " + missing + ": no such file or folder"), std::string::npos)
      << run.err;
  EXPECT_EQ(SummaryValue(ParseScanOutput(run.out), "Errors"), "1");

  // The clean folder is still scanned after the failed path, and the error keeps the exit code at
  // 2.
  run = Run({missing, TreePath("clean")});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(ParseScanOutput(run.out).reports.size(), 2u);

  run = Run({missing, Path(tree())});  // a detection outranks the error
  EXPECT_EQ(run.exit_code, 1);

  // In JSON the error is an object of its own before the summary, which repeats the error count
  // and the exit code.
  run = Run({"--json", missing});
  EXPECT_EQ(run.exit_code, 2);
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["type"], "error");
  EXPECT_EQ(objects[0]["path"], missing);
  EXPECT_EQ(objects[0]["message"], "no such file or folder");
  EXPECT_EQ(objects[1]["errors"], 1);
  EXPECT_EQ(objects[1]["exit_code"], 2);
}

TEST_F(KvscanTest, BadOptionsExitTwo) {
  // The cases are an unknown option, a bad --mode value, --database with no value, a non-numeric
  // --pid, and no arguments at all; each must fail before any output.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--no-such-option", TreePath("clean")},
                                             {"--mode", "fast", TreePath("clean")},
                                             {"--database"},
                                             {"--pid", "not-a-number"},
                                             {}}) {
    const ProgramOutput run = Run(arguments);
    // The first argument is streamed so a failure names the case; the empty case prints nothing.
    EXPECT_EQ(run.exit_code, 2) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
  }
}

TEST_F(KvscanTest, HelpAndVersionExitZero) {
  ProgramOutput run = Run({"--help"});
  EXPECT_EQ(run.exit_code, 0);
  for (const char* text : {"Usage: kvscan", "--database", "--json", "--exclude-add", "--info",
                           "KVINFO.DAT", "path_raw_hex"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
  }
  run = Run({"--version"});
  EXPECT_EQ(run.exit_code, 0);
  // Another prefix test: the version line starts with the program name and a space.
  EXPECT_EQ(run.out.rfind("kvscan ", 0), 0u) << run.out;
}

TEST_F(KvscanTest, DatabaseOptionChoosesTheDataFolder) {
  const fs::path data = scratch() / "data";
  fs::create_directories(data);
  // Only the signature file is copied; the test below shows that KVINFO.DAT is looked up in the
  // same folder.
  fs::copy_file(host() / "KVFILE.DAT", data / "KVFILE.DAT");
  ProgramOutput run = Run({"--database", Path(data), "--json", TreePath("pests/eicar.com")});
  EXPECT_EQ(run.exit_code, 1);
  std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 2u);
  // The summary is the second of two objects, after the single report, and it names the chosen
  // folder.
  EXPECT_EQ(objects[1]["data_file"], Path(data / "KVFILE.DAT"));
  EXPECT_EQ(objects[1]["data_folder"], WithSeparator(Path(data)));

  // A folder without KVFILE.DAT is refused, not passed over.
  run = Run({"--database", Path(scratch()), TreePath("clean")});
  // The scratch folder holds no KVFILE.DAT, so kvscan stops with exit 2 instead of scanning
  // without signatures.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no KVFILE.DAT"), std::string::npos) << run.err;
}

TEST_F(KvscanTest, CorruptDatabaseExitsTwoWithTheStatusMeaning) {
  const fs::path data = scratch() / "corrupt";
  fs::create_directories(data);
  Bytes file = ReadFileBytes(host() / "KVFILE.DAT");
  // XOR with 0x55 flips four bits of one byte, 10 bytes before the end.
  file[file.size() - 10] ^= 0x55;  // in the body, after the 512-byte header
  WriteFileBytes(data / "KVFILE.DAT", file);
  ProgramOutput run = Run({"--database", Path(data), TreePath("pests")});
  EXPECT_EQ(run.exit_code, 2);
  // A failed engine start ends before any report or summary, so standard output stays empty.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot start the engine with " + Path(data / "KVFILE.DAT") +
                         ": status 3 (the data file is corrupt)"),
            std::string::npos)
      << run.err;

  // --verify reports the same status 3 on standard output and also exits 2.
  run = Run({"--verify", Path(data / "KVFILE.DAT")});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Path(data / "KVFILE.DAT") + ": status 3 (the data file is corrupt)\n");

  // Not a data file at all.
  WriteText(data / "KVFILE.DAT", "this is no data file at all, just text");
  run = Run({"--json", "--database", Path(data), TreePath("pests")});
  EXPECT_EQ(run.exit_code, 2);
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["type"], "error");
  // Text with the wrong magic gives a different status meaning than a damaged body, and the JSON
  // error carries it in its message.
  EXPECT_NE(objects[0]["message"].get<std::string>().find("(not a data file (wrong magic))"),
            std::string::npos);
}

TEST_F(KvscanTest, VerifyPrintsTheStatusOfEachFile) {
  const std::string signatures = Path(host() / "KVFILE.DAT");
  const std::string info = Path(host() / "KVINFO.DAT");
  // Each --verify value is checked and printed in the order given; all sound gives exit 0.
  ProgramOutput run = Run({"--verify", signatures, "--verify", info});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{signatures + ": status 0 (the data file is sound)",
                                      info + ": status 0 (the data file is sound)"}));
  const std::string missing = Path(scratch() / "none.dat");
  run = Run({"--json", "--verify", missing});
  EXPECT_EQ(run.exit_code, 2);
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  // The whole object is compared, so no key beyond these five may appear; status 2 is the status
  // for a file that cannot be opened.
  EXPECT_EQ(objects[0], (json{{"type", "verify"},
                              {"path", missing},
                              {"path_raw_hex", nullptr},
                              {"status", 2},
                              {"meaning", "the data file cannot be opened"}}));
}

TEST_F(KvscanTest, InfoShowsTheFiveTextsByNameOrId) {
  // The lowercase name still finds EICAR-Test-File, so the lookup by name ignores case.
  ProgramOutput run = Run({"--info", "eicar-test-file"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // A heading line and the five texts; lines[2] is left unchecked.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[0], "EICAR-Test-File (pest 1)");
  EXPECT_EQ(lines[1], "  Category:    Test file");
  EXPECT_EQ(lines[3], "  Symptoms:    A 68-byte text file, often named eicar.com.");
  EXPECT_EQ(lines[4], "  Removal:     Delete the file.");
  EXPECT_EQ(lines[5], "  Notes:       Recognised by its exact content.");

  // A bare number is taken as a pest id.
  run = Run({"--json", "--info", "1001"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["type"], "info");
  EXPECT_EQ(objects[0]["pest_id"], 1001);
  EXPECT_EQ(objects[0]["category"], "Dialer");
  EXPECT_EQ(objects[0]["removal"], "Delete the file.");
  // A missing text is an empty string in JSON, not null.
  EXPECT_EQ(objects[0]["notes"], "");

  run = Run({"--info", "No.Such.Pest"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no pest of that name"), std::string::npos) << run.err;
}

// --info reads KVINFO.DAT beside the KVFILE.DAT of --database, whatever
// lies beside kvscan.
TEST_F(KvscanTest, InfoReadsTheDatabaseFolderAfterAScan) {
  const fs::path data = scratch() / "data";
  fs::create_directories(data);
  fs::copy_file(host() / "KVFILE.DAT", data / "KVFILE.DAT");
  // KVINFO.DAT was not copied into the data folder, so the lookup fails there with status 2
  // instead of falling back to the host folder.
  ProgramOutput run = Run({"--database", Path(data), "--info", "Sample.Adware.Tundra"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("--info Sample.Adware.Tundra: cannot load " + Path(data / "KVINFO.DAT") +
                         ": status 2"),
            std::string::npos)
      << run.err;

  // Moving the file leaves the host folder without KVINFO.DAT, which the last run in this test
  // relies on.
  fs::rename(host() / "KVINFO.DAT", data / "KVINFO.DAT");
  run = Run(
      {"--database", Path(data), "--info", "Sample.Adware.Tundra", TreePath("pests/eicar.com")});
  // Exit 1 comes from the EICAR detection in the same run, and the --info lookup succeeds without
  // any error.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const ScanOutput output = ParseScanOutput(run.out);
  // The summary names the folder the scan used, then the texts follow.
  EXPECT_EQ(SummaryValue(output, "Data folder"), WithSeparator(Path(data)));
  EXPECT_NE(run.out.find("Sample.Adware.Tundra (pest 1003)"), std::string::npos) << run.out;
  // The texts are printed after the summary block, not before it.
  EXPECT_GT(run.out.find("Sample.Adware.Tundra (pest 1003)"), run.out.find("SCAN SUMMARY"));
  // Without --database the engine's search finds none now.
  run = Run({"--info", "Sample.Adware.Tundra"});
  EXPECT_EQ(run.exit_code, 2);
}

TEST_F(KvscanTest, ExclusionCommandsAddListTestAndRemove) {
  const std::string pests = TreePath("pests");
  // The exclusion list is stored as excluded.dat in the host folder.
  ProgramOutput run = Run({"--exclude-add", pests});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, pests + ": excluded\n");
  EXPECT_TRUE(fs::exists(host() / "excluded.dat"));

  run = Run({"--exclude-list"});
  EXPECT_EQ(run.exit_code, 0);
  const std::vector<std::string> entries = Lines(run.out);
  ASSERT_EQ(entries.size(), 1u) << run.out;
#if !defined(_WIN32)
  EXPECT_EQ(entries[0], pests);  // Windows keeps the short form
#endif

  // A file inside an excluded folder is excluded, and each --is-excluded gets its own line.
  run = Run({"--is-excluded", TreePath("pests/eicar.com"), "--is-excluded",
             TreePath("clean/readme.txt")});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{TreePath("pests/eicar.com") + ": excluded",
                                      TreePath("clean/readme.txt") + ": not excluded"}));

  // Excluded files are never called OK: counted as skipped, and listed
  // with --show-skipped.
  run = Run({Path(tree())});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ParseScanOutput(run.out).reports.count(TreePath("pests/eicar.com")), 0u);
  // Three skipped: the two pests are excluded, and picture.gif, though it lies in the excluded
  // folder, counts under masked, not excluded.
  EXPECT_EQ(SummaryValue(ParseScanOutput(run.out), "Skipped"),
            "3 (excluded 2, masked 1, not a regular file 0, over the size limit 0, past an "
            "archive limit 0)");
  run = Run({"--show-skipped", "--no-summary", Path(tree())});
  EXPECT_NE(run.out.find(TreePath("pests/eicar.com") + ": SKIPPED (excluded)\n"), std::string::npos)
      << run.out;

  run = Run({"--json", "--exclude-list"});
  std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["type"], "exclusion");
  EXPECT_EQ(objects[0]["entry"], entries[0]);

  // The entry is removed by the text --exclude-list gave, which works on both platforms.
  run = Run({"--exclude-remove", entries[0]});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, entries[0] + ": exclusion removed\n");
  // The now-empty list prints nothing, and the named path is still scanned in the same run, so the
  // pest is found again.
  run = Run({"--exclude-list", "--no-summary", TreePath("pests/eicar.com")});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, TreePath("pests/eicar.com") + ": EICAR-Test-File FOUND\n");

  // Removing an entry that is no longer there fails with exit 2.
  run = Run({"--exclude-remove", entries[0]});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("no such exclusion entry"), std::string::npos);
}

TEST_F(KvscanTest, PidScansTheExecutableOfAProcess) {
  // The test's own process id, so kvscan must resolve it to the running test executable.
  const std::string pid = std::to_string(OwnProcessId());
  ProgramOutput run = Run({"--pid", pid, "--no-summary"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // The first line names the process and its executable; the second is that file's scan result.
  ASSERT_EQ(lines.size(), 2u) << run.out;
  const std::string prefix = "process " + pid + ": ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  const std::string executable = lines[0].substr(prefix.size());
  EXPECT_EQ(fs::path(executable).filename().string().rfind("kvscan_tests", 0), 0u) << executable;
  // The test executable is larger than any signature in a build with debug
  // information: its line then says so rather than calling it OK.
  EXPECT_TRUE(lines[1] == executable + ": OK" ||
              lines[1] == executable + ": SKIPPED (over the size limit)")
      << lines[1];

  run = Run({"--json", "--pid", pid, "--no-summary"});
  std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["type"], "process");
  EXPECT_EQ(objects[0]["pid"], OwnProcessId());
  EXPECT_EQ(objects[0]["path"], executable);
  EXPECT_EQ(objects[1]["type"], "report");
  EXPECT_EQ(objects[1]["path"], executable);

  // A pid value the test expects no process to have; the error names it as given.
  run = Run({"--pid", "4000000000"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("process 4000000000: no such process"), std::string::npos) << run.err;
}

TEST_F(KvscanTest, PathsWithSpacesAndNonAsciiBytesArriveWhole) {
#if defined(_WIN32)
  const std::string name = "caf\xE9 pest.com";  // the ANSI code page's e-acute
#else
  const std::string name = "caf\xE9 \xC3\xA9t\xC3\xA9.com";  // Latin-1, then UTF-8
#endif
  fs::create_directories(scratch() / "with space");
  // The path is joined as a byte string, not through fs::path, so the name bytes reach fopen
  // unchanged.
  const std::string path = WithSeparator(Path(scratch() / "with space")) + name;
  {
    const Bytes eicar = Sample("eicar.com");
    // fopen takes the bytes as they are, so the file system gets the exact name, including the
    // byte that is not UTF-8.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(eicar.data(), 1, eicar.size(), file);
    std::fclose(file);
  }
  const std::string folder = Path(scratch() / "with space");
  ProgramOutput run = Run({"--no-summary", folder});
  EXPECT_EQ(run.exit_code, 1);
#if defined(_WIN32)
  EXPECT_EQ(run.out, path + ": EICAR-Test-File FOUND\n");
#else
  // Text output escapes the byte that is not UTF-8; the UTF-8 stays.
  const std::string shown =
      WithSeparator(Path(scratch() / "with space")) + "caf\\xe9 \xC3\xA9t\xC3\xA9.com";
  EXPECT_EQ(run.out, shown + ": EICAR-Test-File FOUND\n");
#endif

  run = Run({"--json", "--no-summary", path});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  std::string hex;
  // Lowercase hex of every path byte, high nibble first: for example, 0xE9 becomes "e9" and a
  // space becomes "20".
  for (unsigned char c : path) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  EXPECT_EQ(objects[0]["path_raw_hex"], hex);
  const std::string lossy = objects[0]["path"];
  // The "path" field replaces the invalid byte with U+FFFD, encoded as EF BF BD.
  EXPECT_NE(lossy.find("caf\xEF\xBF\xBD "), std::string::npos) << lossy;
}

// An archive has a line of its own, OK whatever its members hold: a
// detection in it is reported on the member's "archive|member" line (see
// the tests below).
TEST_F(KvscanTest, ZipArchivesAreReported) {
  const fs::path folder = scratch() / "archives";
  fs::create_directories(folder);
  // The archive holds the EICAR sample as its only member.
  WriteFileBytes(folder / "pests.zip", ZipOf({{"eicar.com", Sample("eicar.com")}}));
  const ProgramOutput run = Run({"--no-summary", Path(folder)});
  const std::map<std::string, std::string> reports = ParseScanOutput(run.out).reports;
  // The archive's own line says OK even though its member is a pest.
  EXPECT_EQ(reports.at(Path(folder / "pests.zip")), "OK");
}

// Members are reported as "archive|member", nested ones with one more
// "|"; in the default size-first mode a member no signature has the size of
// is not examined, so not reported.
TEST_F(KvscanTest, ZipMembersAndNestedArchivesAreReported) {
  const fs::path folder = scratch() / "archives";
  fs::create_directories(folder);
  // A ZIP stored as a member of another ZIP, to give a nested path with two '|'.
  const Bytes inner = ZipOf({{"basalt-keylogger.exe", Sample("basalt-keylogger.exe")}});
  WriteFileBytes(folder / "outer.zip", ZipOf({{"eicar.com", Sample("eicar.com")},
                                              {"inner.zip", inner},
                                              {"notes.txt", Bytes{'h', 'i'}}}));
  const std::string outer = Path(folder / "outer.zip");
  ProgramOutput run = Run({"--no-summary", Path(folder)});
  EXPECT_EQ(run.exit_code, 1);
  const std::map<std::string, std::string> reports = ParseScanOutput(run.out).reports;
  EXPECT_EQ(reports.at(outer + "|eicar.com"), "EICAR-Test-File");
  EXPECT_EQ(reports.at(outer + "|inner.zip|basalt-keylogger.exe"), "Sample.Keylogger.Basalt");
  // notes.txt has no line at all in size-first mode, not even OK.
  EXPECT_EQ(reports.count(outer + "|notes.txt"), 0u);
  EXPECT_EQ(reports.at(outer), "OK");
  // Full mode examines every member, so notes.txt now gets an OK line.
  run = Run({"--no-summary", "--mode", "full", Path(folder)});
  EXPECT_EQ(ParseScanOutput(run.out).reports.at(outer + "|notes.txt"), "OK");

  // With -i only the two member detections and the summary remain, which makes three objects.
  run = Run({"--json", "-i", Path(folder)});
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects.back()["detections"], 2);
}

#if !defined(_WIN32)
// Windows names cannot hold control characters; POSIX names can hold any
// byte but '/' and NUL.
TEST_F(KvscanTest, NamesWithControlCharactersPrintEscapedOnOneLine) {
  const fs::path folder = scratch() / "odd";
  fs::create_directories(folder);
  // The name holds a newline, two escape sequences and a BEL, all bytes a terminal would act on.
  const std::string name = "new\nline \x1B[2Jclear\x1B]0;title\x07.com";
  WriteFileBytes(folder / name, Sample("eicar.com"));
  // The escaped forms used in output are \n, \e and \a.
  const std::string escaped = "new\\nline \\e[2Jclear\\e]0;title\\a.com";

  ProgramOutput run = Run({Path(folder)});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], Path(folder) + "/" + escaped + ": EICAR-Test-File FOUND");
  EXPECT_EQ(lines[1], "");  // then the summary, nothing else
  EXPECT_EQ(lines[2], "----------- SCAN SUMMARY -----------");
  // No raw ESC byte may reach standard output, so no terminal sequence can take effect.
  EXPECT_EQ(run.out.find('\x1B'), std::string::npos);

  // Named on the command line, and in the errors on standard error.
  run = Run({"--no-summary", Path(folder / name),
             Path(folder / ("gone\x1B"
                            "c"))});
  EXPECT_EQ(run.out, Path(folder) + "/" + escaped + ": EICAR-Test-File FOUND\n");
  // Errors on standard error are escaped in the same way.
  EXPECT_NE(run.err.find("kvscan: " + Path(folder) + "/gone\\ec: no such file or folder"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find('\x1B'), std::string::npos);

  // JSON keeps the name whole.
  run = Run({"--json", "--no-summary", Path(folder)});
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  // JSON escapes by its own rules, so the parsed path equals the raw name byte for byte.
  EXPECT_EQ(objects[0]["path"], Path(folder / name));
}
#endif

// kvscan's default masks take names without a dot (most executables on
// POSIX); a file named on the command line is examined whatever the masks,
// a folder named is walked with them.
TEST_F(KvscanTest, NamesWithoutADotAreScannedNamedOrWalked) {
  const fs::path folder = scratch() / "nodot";
  fs::create_directories(folder);
  WriteFileBytes(folder / "payload", Sample("eicar.com"));
  WriteFileBytes(folder / "picture.gif", Sample("eicar.com"));
  const std::string payload = Path(folder / "payload");
  const std::string picture = Path(folder / "picture.gif");
  // Each case has its arguments and the exact reports expected from them.
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::string> reports;
  };
  // In order: a walk with default masks takes payload but not picture.gif; named files are
  // examined whatever the masks; "*.EXE" on a walk takes neither; "*.GIF" on a walk takes the
  // picture, while payload is named.
  const std::vector<Case> cases = {
      {{Path(folder)}, {{payload, "EICAR-Test-File"}}},
      {{payload}, {{payload, "EICAR-Test-File"}}},
      {{picture}, {{picture, "EICAR-Test-File"}}},
      {{"--masks", "*.EXE", payload, picture},
       {{payload, "EICAR-Test-File"}, {picture, "EICAR-Test-File"}}},
      {{"--masks", "*.EXE", Path(folder)}, {}},
      {{"--masks", "*.GIF", Path(folder), payload},
       {{payload, "EICAR-Test-File"}, {picture, "EICAR-Test-File"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    // --no-summary leaves only report lines to compare.
    arguments.push_back("--no-summary");
    const ProgramOutput run = Run(arguments);
    EXPECT_EQ(ParseScanOutput(run.out).reports, c.reports) << run.out;
    // Exit 0 when nothing is expected to be found, and 1 otherwise, since every expected report is
    // a detection.
    EXPECT_EQ(run.exit_code, c.reports.empty() ? 0 : 1) << run.out;
  }
  // Members of an archive are matched by the same default masks.
  WriteFileBytes(scratch() / "members.zip", ZipOf({{"payload", Sample("eicar.com")}}));
  const ProgramOutput run = Run({"--no-summary", Path(scratch())});
  EXPECT_EQ(ParseScanOutput(run.out).reports.at(Path(scratch() / "members.zip") + "|payload"),
            "EICAR-Test-File");
}

// Entries are stored absolute: a relative one would exclude its text
// wherever it appears in a path. Scans of relative paths still meet them,
// and show the paths as given.
TEST_F(KvscanTest, ExclusionsAreStoredAbsoluteAndMeetRelativeScans) {
  // Relative paths given below are resolved from the clean folder.
  WorkingFolder working(tree() / "clean");
  // A trailing slash and "." or ".." segments are normalised away: both entries come back as the
  // absolute tree paths.
  ProgramOutput run =
      Run({"--exclude-add", "../pests/", "--exclude-add", "./../clean/./readme.txt"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{TreePath("pests") + ": excluded",
                                      TreePath("clean/readme.txt") + ": excluded"}));
  EXPECT_TRUE(run.err.empty()) << run.err;
#if !defined(_WIN32)  // Windows keeps the short forms
  run = Run({"--exclude-list"});
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{TreePath("pests"), TreePath("clean/readme.txt")}));
#endif
  // The answers show the absolute path even when the query was relative.
  run = Run({"--is-excluded", "../pests/eicar.com", "--is-excluded", "lookalike.exe"});
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{TreePath("pests/eicar.com") + ": excluded",
                                      TreePath("clean/lookalike.exe") + ": not excluded"}));

  // A relative scan: the excluded pests are not found, the paths read as given.
  const std::string up = std::string("..") + platform::kPathSeparator;
  run = Run({"--no-summary", ".."});
  EXPECT_EQ(run.exit_code, 0) << run.out;  // both pests are excluded
  const std::map<std::string, std::string> reports = ParseScanOutput(run.out).reports;
  EXPECT_EQ(reports.at(up + "clean" + platform::kPathSeparator + "lookalike.exe"), "OK");
  for (const auto& [path, verdict] : reports) {
    EXPECT_EQ(path.rfind(up, 0), 0u) << path;
    // Every printed report is OK: the excluded pests are skipped without a line, and the picture
    // is masked.
    EXPECT_EQ(verdict, "OK") << path;
  }
  // JSON also keeps the path exactly as typed.
  run = Run({"--no-summary", "--json", "lookalike.exe"});
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["path"], "lookalike.exe");
}

TEST_F(KvscanTest, ExcludingAPathThatDoesNotExistWarnsAndAddsIt) {
  const std::string missing = Path(scratch() / "no such folder");
  // A missing path is still added, with exit 0; only a warning goes to standard error.
  ProgramOutput run = Run({"--exclude-add", missing});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, missing + ": excluded\n");
  EXPECT_NE(run.err.find("kvscan: warning: " + missing + " does not exist; excluded all the same"),
            std::string::npos)
      << run.err;
  run = Run({"--is-excluded", missing});
  EXPECT_EQ(run.out, missing + ": excluded\n");
}

// Each value needs its own option: a value after the first is a PATH to
// scan, so that `--exclude-add a tree` never excludes the tree meant for the
// scan. The help shows one value, not "...".
TEST_F(KvscanTest, OptionsTakeOneValueEachAndRepeat) {
  const std::string pests = TreePath("pests");
  const std::string clean = TreePath("clean");
  // clean follows the value of --exclude-add, so it is a path to scan, not a second entry.
  ProgramOutput run = Run({"--exclude-add", pests, clean, "--no-summary"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const ScanOutput output = ParseScanOutput(run.out);
  // The confirmation line is not a report, so it lands in other_lines.
  EXPECT_EQ(output.other_lines, std::vector<std::string>{pests + ": excluded"});
  EXPECT_EQ(output.reports.at(TreePath("clean/readme.txt")), "OK");
  run = Run({"--is-excluded", pests, "--is-excluded", clean});
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{pests + ": excluded", clean + ": not excluded"}));
  run = Run({"--verify", Path(host() / "KVFILE.DAT"), "--verify", Path(host() / "KVINFO.DAT")});
  EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;

  run = Run({"--help"});
  for (const char* option : {"--exclude-add", "--exclude-remove", "--is-excluded", "--pid",
                             "--verify", "--info", "--database", "--masks"}) {
    // An option's help line starts with two spaces and ends at the next newline; the line must not
    // contain "...".
    const size_t at = run.out.find(std::string("  ") + option + " ");
    ASSERT_NE(at, std::string::npos) << option;
    const std::string line = run.out.substr(at, run.out.find('\n', at) - at);
    EXPECT_EQ(line.find("..."), std::string::npos) << line;
  }
}

// gzip and tar containers are opened by default, nested in any mix;
// --archives narrows the kinds: with zip alone, a tar.gz is a plain file.
TEST_F(KvscanTest, ArchivesChoosesTheContainerKinds) {
  const fs::path folder = scratch() / "containers";
  fs::create_directories(folder);
  // The tar member's name includes a folder, which appears in the reported path.
  const Bytes tar = BuildTar(
      {{{.name = "tools/basalt-keylogger.exe", .content = Sample("basalt-keylogger.exe")}}});
  WriteFileBytes(folder / "tools.tar.gz", BuildGzip({{.content = tar}}));
  WriteFileBytes(folder / "eicar.com.gz", BuildGzip({{.content = Sample("eicar.com")}}));
  const std::string tgz = Path(folder / "tools.tar.gz");
  const std::string gz = Path(folder / "eicar.com.gz");
  ProgramOutput run = Run({"--no-summary", Path(folder)});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  std::map<std::string, std::string> reports = ParseScanOutput(run.out).reports;
  // The gzip layer is reported as tools.tar, named after the compressed file without ".gz", then
  // the tar member follows.
  EXPECT_EQ(reports.at(tgz + "|tools.tar|tools/basalt-keylogger.exe"), "Sample.Keylogger.Basalt");
  EXPECT_EQ(reports.at(gz + "|eicar.com"), "EICAR-Test-File");
  EXPECT_EQ(reports.at(tgz), "OK");

  // Without tar among the kinds, the tar inside the gzip is not opened, so its member has no line.
  run = Run({"--no-summary", "--archives", "zip,gzip", Path(folder)});
  reports = ParseScanOutput(run.out).reports;
  EXPECT_EQ(reports.count(tgz + "|tools.tar|tools/basalt-keylogger.exe"), 0u);
  EXPECT_EQ(reports.at(gz + "|eicar.com"), "EICAR-Test-File");
  // With zip alone neither gzip file is opened, so nothing is found and the exit code is 0.
  run = Run({"--no-summary", "--archives", "zip", Path(folder)});
  EXPECT_EQ(run.exit_code, 0);
  // An unknown kind is a bad option, exit 2.
  EXPECT_EQ(Run({"--archives", "rar", Path(folder)}).exit_code, 2);
}

// Every kind of entry gets its own visible outcome: OK only for what was
// read (or cleared by its size), ERROR for what could not be read, the
// rest counted by reason and listed with --show-skipped; in text and JSON.
TEST_F(KvscanTest, EveryKindOfEntryHasItsOwnOutcome) {
  const fs::path kinds = scratch() / "kinds";
  fs::create_directories(kinds / "QUARANTINE");
  // One case for each entry, with its expected text line, its JSON outcome, and its line under
  // --show-skipped.
  struct Case {
    std::string name;
    std::string text;     // after "PATH: ", "" when not printed without --show-skipped
    std::string outcome;  // in JSON
    std::string skipped;  // after "PATH: " with --show-skipped
  };
  // The first ten entries exist on every platform; the rest are added below on POSIX only, and the
  // summary check relies on that count.
  std::vector<Case> cases = {
      {"lookalike.exe", "OK", "clean", ""},
      {"eicar.com", "EICAR-Test-File FOUND", "detected", ""},
      {"small.txt", "OK", "size_cleared", ""},
      {"QUARANTINE/held.com", "", "excluded", "SKIPPED (excluded)"},
      {"picture.gif", "", "masked", "SKIPPED (masked)"},
      {"big.exe", "", "too_large", "SKIPPED (over the size limit)"},
      {"damaged.zip", "OK", "size_cleared", ""},
      {"locked.zip", "OK", "size_cleared", ""},
      {"locked.zip|secret.com", "ERROR (cannot be extracted: damaged or encrypted)",
       "member_unreadable", ""},
      {"locked.zip|eicar.com", "EICAR-Test-File FOUND", "detected", ""},
  };
  // 4097 bytes: not cleared by size, so read and found clean.
  WriteFileBytes(kinds / "lookalike.exe", Bytes(4097, 'A'));
  WriteFileBytes(kinds / "eicar.com", Sample("eicar.com"));
  WriteFileBytes(kinds / "small.txt", Bytes{1, 2, 3});
  // No --exclude-add runs in this test, yet the case expects "excluded" for this file in a
  // QUARANTINE folder.
  WriteFileBytes(kinds / "QUARANTINE" / "held.com", Sample("eicar.com"));
  WriteFileBytes(kinds / "picture.gif", Sample("eicar.com"));
  // One MiB, expected to be skipped as over the size limit.
  WriteFileBytes(kinds / "big.exe", Bytes(1 << 20, 'B'));
  Bytes damaged = ZipOf({{"eicar.com", Sample("eicar.com")}});
  // Cutting 10 bytes off the end leaves an archive that cannot be read, while its own line still
  // says OK.
  damaged.resize(damaged.size() - 10);
  WriteFileBytes(kinds / "damaged.zip", damaged);
  ZipArchiveLayout locked;
  locked.members.push_back({.name = "secret.com", .content = Sample("eicar.com")});
  // Only the first member is encrypted, so the second is still extracted and found.
  locked.members.back().password = "pw";
  locked.members.push_back({.name = "eicar.com", .content = Sample("eicar.com")});
  WriteFileBytes(kinds / "locked.zip", BuildZip(locked).bytes);
#if !defined(_WIN32)
  // A FIFO with an .exe name, so the masks take it, and it must then be skipped as not a regular
  // file.
  ASSERT_EQ(::mkfifo((kinds / "pipe.exe").c_str(), 0600), 0);
  cases.push_back({"pipe.exe", "", "not_regular", "SKIPPED (not a regular file)"});
  {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = (kinds / "socket.exe").string();
    // The path must fit sun_path with room for the terminating zero, which the zeroed address
    // already holds; if it does not fit, or bind fails, the case is just not added.
    if (listener >= 0 && socket_path.size() < sizeof address.sun_path) {
      socket_path.copy(address.sun_path, socket_path.size());
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        cases.push_back({"socket.exe", "", "not_regular", "SKIPPED (not a regular file)"});
      }
    }
    // The bound socket file stays in the folder after the descriptor is closed.
    if (listener >= 0) ::close(listener);
  }
  fs::create_symlink("/dev/null", kinds / "device.exe");
  cases.push_back({"device.exe", "", "not_regular", "SKIPPED (not a regular file)"});
  // A link to a name that does not exist.
  fs::create_symlink(kinds / "nowhere", kinds / "dangling.exe");
  cases.push_back({"dangling.exe", "", "not_regular", "SKIPPED (not a regular file)"});
  // A link that points to itself.
  fs::create_symlink(kinds / "loop.exe", kinds / "loop.exe");
  cases.push_back({"loop.exe", "", "not_regular", "SKIPPED (not a regular file)"});
#endif
  // Splits at the first '|': for "locked.zip|secret.com", the file part becomes a native path
  // under kinds, and "|secret.com" is appended unchanged.
  const auto path_of = [&](const std::string& name) {
    const size_t bar = name.find('|');
    return Path(kinds / fs::path(name.substr(0, bar)).make_preferred()) +
           (bar == std::string::npos ? "" : name.substr(bar));
  };

  ProgramOutput run = Run({Path(kinds)});
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  for (const Case& c : cases) {
    // The line of this path, whatever its text says.
    const std::string start = path_of(c.name) + ": ";
    // Finds the first line that starts with the path and ": ".
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.rfind(start, 0) == 0;
    });
    // No text means no line may appear without --show-skipped.
    if (c.text.empty()) {
      EXPECT_EQ(line, lines.end()) << c.name;
    } else {
      ASSERT_NE(line, lines.end()) << c.name << run.out;
      EXPECT_EQ(line->substr(start.size()), c.text) << c.name;
    }
  }
  // The damaged archive's members were not examined: a warning, an error.
  EXPECT_NE(run.err.find("warning: " + path_of("damaged.zip") + ": the archive cannot be read"),
            std::string::npos)
      << run.err;
  const ScanOutput output = ParseScanOutput(run.out);
  // Six examined: lookalike.exe, eicar.com, small.txt, both archives, and locked.zip's readable
  // member.
  EXPECT_EQ(SummaryValue(output, "Scanned files"), "6");
  EXPECT_EQ(SummaryValue(output, "Detections"), "2");
  EXPECT_EQ(SummaryValue(output, "Errors"), "2");  // the damaged archive, the locked member
#if !defined(_WIN32)
  // Of the first ten cases, three are skipped, so every case after them is a non-regular entry:
  // with all five POSIX entries there are 15 cases, giving 8 skipped and 5 not regular.
  EXPECT_EQ(SummaryValue(output, "Skipped"),
            std::to_string(cases.size() - 7) + " (excluded 1, masked 1, not a regular file " +
                std::to_string(cases.size() - 10) +
                ", over the size limit 1, past an archive limit 0)");
#endif

  run = Run({"--show-skipped", "--no-summary", Path(kinds)});
  for (const Case& c : cases) {
    if (c.skipped.empty()) continue;
    EXPECT_NE(run.out.find(path_of(c.name) + ": " + c.skipped + "\n"), std::string::npos)
        << c.name << run.out;
  }

  // With --show-skipped, JSON gives a report for every case, skipped ones included.
  run = Run({"--json", "--show-skipped", Path(kinds)});
  std::map<std::string, json> reports;
  for (const json& object : JsonLines(run.out)) {
    if (object["type"] == "report") reports[object["path"]] = object;
  }
  for (const Case& c : cases) {
    ASSERT_EQ(reports.count(path_of(c.name)), 1u) << c.name;
    EXPECT_EQ(reports[path_of(c.name)]["outcome"], c.outcome) << c.name;
  }
  // The "archive" field tells a container that could not be read from one whose members were
  // examined, and it is null for a plain file.
  EXPECT_EQ(reports[path_of("damaged.zip")]["archive"], "unreadable");
  EXPECT_EQ(reports[path_of("locked.zip")]["archive"], "examined");
  EXPECT_TRUE(reports[path_of("eicar.com")]["archive"].is_null());
}

// What the user cannot read is an error with the system's reason, never
// OK: a pest in an unreadable file, a folder that cannot be listed, named
// on the command line or met in the walk. Run as an unprivileged user,
// since root reads everything.
TEST_F(KvscanTest, UnreadableFilesAndFoldersAreErrors) {
#if defined(_WIN32)
  // On Windows the test ends here, skipped.
  GTEST_SKIP() << "the engine tests hold a file open without sharing on Windows";
#else
  const fs::path mine = scratch() / "mine";
  fs::create_directories(mine / "closed");
  WriteFileBytes(mine / "unreadable.com", Sample("eicar.com"));
  WriteFileBytes(mine / "closed" / "inside.com", Sample("eicar.com"));
  WriteFileBytes(mine / "readme.txt", Bytes{'h', 'i'});
  // Neither the file nor the folder keeps any permission bit.
  fs::permissions(mine / "unreadable.com", fs::perms::none);
  fs::permissions(mine / "closed", fs::perms::none);
  // Not root: run kvscan directly. As root: run it through setpriv under another user and group
  // id, with no supplementary groups, so the permission bits apply.
  const auto run_as_user = [&](const std::vector<std::string>& arguments) {
    if (::geteuid() != 0) return Run(arguments);
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups", kvscan()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgramCaptured("/usr/bin/setpriv", all);
  };
  // As root, first checks that setpriv can start kvscan at all; if it cannot, the test is skipped
  // rather than failed.
  if (::geteuid() == 0 &&
      RunProgramCaptured("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                              kvscan(), "--version"})
              .exit_code != 0) {
    GTEST_SKIP() << "cannot run as an unprivileged user (setpriv --reuid=65534)";
  }
  // The system's own text for EACCES, expected inside each ERROR line.
  const std::string denied = std::strerror(EACCES);
  ProgramOutput run = run_as_user({Path(mine)});
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(Path(mine / "unreadable.com") + ": ERROR (" + denied + ")")) << run.out;
  EXPECT_TRUE(has(Path(mine / "closed") + ": ERROR (" + denied + ")")) << run.out;
  EXPECT_TRUE(has(Path(mine / "readme.txt") + ": OK")) << run.out;
  // Two errors, the file and the folder; only readme.txt counts as scanned, and inside.com is
  // never reached.
  EXPECT_EQ(SummaryValue(ParseScanOutput(run.out), "Errors"), "2");
  EXPECT_EQ(SummaryValue(ParseScanOutput(run.out), "Scanned files"), "1");

  // Named on the command line, alone.
  run = run_as_user({"--json", "--no-summary", Path(mine / "closed")});
  EXPECT_EQ(run.exit_code, 2) << run.out << run.err;
  const std::vector<json> objects = JsonLines(run.out);
  ASSERT_EQ(objects.size(), 1u) << run.out;
  EXPECT_EQ(objects[0]["outcome"], "folder_unreadable");
  EXPECT_EQ(objects[0]["error"], denied);

  // Under --quiet the errors still reach standard error.
  run = run_as_user({"-q", Path(mine / "unreadable.com")});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(Path(mine / "unreadable.com") + ": " + denied), std::string::npos)
      << run.err;
  // Gives the owner back full access to the folder; the file keeps no permission bits.
  fs::permissions(mine / "closed", fs::perms::owner_all);
#endif
}

}  // namespace
}  // namespace kv::test
