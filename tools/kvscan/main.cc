// kvscan: the command-line scanner. It drives the engine only through
// include/kvserver.h and the library's exports, as any host would.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kvserver.h"
#include "output.h"
#include "paths.h"
#include "report_format.h"
#include "scan_session.h"
#include "terminal.h"

#if defined(KVSCAN_INSTALL_DATADIR) && defined(KVSCAN_DATA_FROM_BINDIR)
// The install hint appears only when both folders are known at build time; otherwise the footer
// goes on with a newline.
#define KVSCAN_INSTALL_HELP                           \
  " When none has it, an installed kvscan uses the\n" \
  "install's data folder: " KVSCAN_DATA_FROM_BINDIR   \
  " from its own "                                    \
  "folder, else\n" KVSCAN_INSTALL_DATADIR ".\n"
#else
#define KVSCAN_INSTALL_HELP "\n"
#endif
#ifndef KVSCAN_VERSION
#define KVSCAN_VERSION "0.0.0"
#endif

namespace kv::kvscan {
namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// The engine's default masks need a dot in the name ("*.*"), and most
// executables on POSIX, like many archive members, have none: kvscan's own
// take every name but the picture and Java types that the engine's skip.
constexpr const char* kDefaultMasks = "*;!*.GIF;!*.ICO;!*.JAVA;!*.CLASS;!*.JAR;!*.BMP";

// 130 is the shell's 128 plus SIGINT's number 2.
constexpr int kExitClean = 0;
constexpr int kExitFound = 1;
constexpr int kExitError = 2;
constexpr int kExitInterrupted = 130;

// The longest path kvscan asks the engine for (the data folder, a process's
// executable): the engine's own path buffers hold 4096 bytes, and the
// exports take the room in characters, not counting the NUL they add.
constexpr int32_t kPathRoom = 4096;
// One byte beyond the room passed to the engine, for the NUL it adds: 4096 characters and a NUL
// need 4097 bytes.
constexpr size_t kPathBufferBytes = kPathRoom + 1;

// Filled by CLI11 in Main and read, never changed, by Kvscan.
struct Options {
  std::vector<std::string> paths;
  std::string database;
  std::string mode = "size";
  std::vector<std::string> archives = {"zip", "gzip", "tar"};
  int threads = 0;  // I/O threads of a walk: 0 the engine's choice
  // Unset means kDefaultMasks.
  std::optional<std::string> masks;
  bool infected_only = false;
  bool no_summary = false;
  bool json = false;
  bool quiet = false;
  bool verbose = false;
  bool show_skipped = false;
  std::optional<std::string> info;
  std::vector<std::string> exclude_add;
  std::vector<std::string> exclude_remove;
  bool exclude_list = false;
  std::vector<std::string> is_excluded;
  std::vector<uint32_t> pids;
  std::vector<std::string> verify;
};

constexpr const char* kDescription =
    "kvscan - scan files and folders for known pests with the kvserver engine.\n"
    "\n"
    "Prints one line per examined file, \"PATH: NAME FOUND\" or \"PATH: OK\" (members\n"
    "of ZIP, gzip and tar containers as \"ARCHIVE|MEMBER\"), \"PATH: ERROR (REASON)\" for a file "
    "or\n"
    "folder that could not be read, then a scan summary. OK means the file was read\n"
    "(or no signature has its size); entries not examined (excluded, masked, not a\n"
    "regular file, over the size limit) are only counted, unless --show-skipped. An\n"
    "archive whose members could not all be examined gets a warning. Exit status: 1\n"
    "when a pest was found, else 2 after any error (engine start, bad option, missing\n"
    "path, unreadable file, folder or archive, failed command), else 0; 130 when\n"
    "stopped with Ctrl-C.";

constexpr const char* kFooter =
    "Data files: without --database the engine looks for KVFILE.DAT in the folder of\n"
    "the registry value KVLocation, then KVCLLocation, then kvscan's own folder (on\n"
    "POSIX the registry is /etc/trovalen/registry or the file named by\n"
    "TROVALEN_REGISTRY)." KVSCAN_INSTALL_HELP
    "--info reads KVINFO.DAT from the folder of KVFILE.DAT when --database or the\n"
    "install's folder gives it, else by the engine's rules (the same three folders).\n"
    "excluded.dat is looked for in kvscan's own folder, then KVCLLocation, then\n"
    "KVLocation.\n"
    "\n"
    "--json writes one JSON object per line, each with a \"type\":\n"
    "  report   path, path_raw_hex, detected, pest_id, name, pvt, size_match,\n"
    "           outcome, error, archive\n"
    "  summary  scanned_files, detections, errors, skipped, skipped_by_reason,\n"
    "           data_file, data_file_raw_hex, data_file_modified, data_folder,\n"
    "           data_folder_raw_hex, elapsed_seconds, interrupted, exit_code\n"
    "outcome: clean, detected, size_cleared, excluded, masked, not_regular,\n"
    "too_large, unreadable, folder_unreadable, member_unreadable, archive_limit;\n"
    "error: the reason for the unreadable ones; archive: null, or examined,\n"
    "unreadable, incomplete, no_reader for an archive's members.\n"
    "  error    path, path_raw_hex, message\n"
    "  and for the commands: verify, exclude_add, exclude_remove, exclusion,\n"
    "  is_excluded, process, info.\n"
    "A path that is not valid UTF-8 has U+FFFD in \"path\" and its bytes in hex in\n"
    "\"path_raw_hex\" (null otherwise); fields that do not apply are null.\n"
    "\n"
    "Text output is one line per file: in paths and names from the file system a\n"
    "control character is written as \\n, \\t, \\r, \\e (ESC), \\xHH and the like, a byte\n"
    "that is not UTF-8 as \\xHH and a backslash as \\\\, as `ls -b` does and `printf %b`\n"
    "reads back (on Windows only the control characters). --json keeps them whole.\n"
    "\n"
    "On a terminal a status line shows the progress on standard error; press p to\n"
    "pause and resume, Ctrl-C to stop (the summary so far is printed).";

// Adds the platform separator unless the folder is empty or already ends in '/' or that separator:
// "data" and "KVFILE.DAT" give "data/KVFILE.DAT" on POSIX, and an empty folder gives the bare
// name.
std::string JoinFolder(const std::string& folder, const char* name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != kSeparator) path += kSeparator;
  return path + name;
}

// Runs the commands that need no engine, then starts the engine only when a scan or --info needs
// it, scans, shows the pest information and stops the engine. The scan results themselves are
// gathered in the shared scan_state by the report callback.
class Kvscan {
 public:
  Kvscan(const Options& options, Output& output) : options_(options), output_(output) {}

  int Run();

 private:
  // Every error that kvscan reports itself passes through here, so errors_ feeds ExitCode.
  void Fail(const std::optional<std::string>& path, const std::string& message) {
    ++errors_;
    output_.Error(path, message);
  }
  void Verify();
  // What an edit of excluded.dat is called in the output.
  struct ExclusionEdit {
    const char* type;
    const char* field;
    const char* done;
    const char* failure;
  };
  void ReportEdit(const ExclusionEdit& edit, const std::string& text, bool done);
  void ChangeExclusions();
  void ListExclusions();
  bool StartEngine();
  void ReadDataFolder();
  void ScanProcesses();
  void ScanAll();
  void ShowInfo();
  int ExitCode() const;

  const Options& options_;
  Output& output_;
  // kvscan's own errors; errors found by the walks are counted apart in scan_state.errors.
  uint64_t errors_ = 0;
  bool engine_started_ = false;
  // The folder the engine reports after each initialization, so messages and the summary name the
  // folder actually used.
  std::string data_folder_;
  // Where --info reads KVINFO.DAT when not by the engine's own rules: the
  // folder of --database, or the install's data folder.
  std::string info_folder_;
  // Holds the mask text, so that the same pointer can be given to the engine again before each
  // folder walk.
  std::string masks_;
};

// Each file is checked on its own before the engine starts; a bad status counts as an error but
// prints no separate error line.
void Kvscan::Verify() {
  for (const std::string& file : options_.verify) {
    const int32_t status = kvVerifyDAT(file.c_str());
    const std::string meaning = StatusMeaning(status);
    output_.Text(EscapeForText(file) + ": status " + std::to_string(status) + " (" + meaning + ")");
    Json object = {{"type", "verify"}};
    AddPath(object, "path", file);
    object["status"] = status;
    object["meaning"] = meaning;
    output_.Object(object);
    if (status != KV_STATUS_OK) ++errors_;
  }
}

// One edit of excluded.dat, reported as a JSON object, then as a line of
// text or an error.
void Kvscan::ReportEdit(const ExclusionEdit& edit, const std::string& text, bool done) {
  // The JSON object is written whether or not the edit worked; the text goes out only on success,
  // and a failure becomes a counted error through Fail.
  Json object = {{"type", edit.type}};
  AddPath(object, edit.field, text);
  object["ok"] = done;
  output_.Object(object);
  if (done) {
    output_.Text(EscapeForText(text) + edit.done);
  } else {
    Fail(text, edit.failure);
  }
}

void Kvscan::ChangeExclusions() {
  static const ExclusionEdit kAdd = {
      "exclude_add", "path", ": excluded",
      "cannot add the exclusion (excluded.dat cannot be written, or the path is "
      "empty or longer than 259 characters)"};
  static const ExclusionEdit kRemove = {
      "exclude_remove", "entry", ": exclusion removed",
      "no such exclusion entry (or excluded.dat cannot be written)"};
  // Stored absolute: a relative entry would exclude its text wherever it
  // appears in a path.
  for (const std::string& given : options_.exclude_add) {
    const std::string path = AbsolutePath(given);
    if (!PathExists(path)) {
      output_.Note("warning: " + path + " does not exist; excluded all the same");
    }
    // The engine's exclusion calls return 1 on success.
    ReportEdit(kAdd, path, kvAddExclusion(path.c_str()) == 1);
  }
  // Removal works on the list as last loaded: load it from excluded.dat.
  if (!options_.exclude_remove.empty()) kvFindFirstExclusion();
  for (const std::string& entry : options_.exclude_remove) {
    ReportEdit(kRemove, entry, kvRemoveExclusion(entry.c_str()) == 1);
  }
}

void Kvscan::ListExclusions() {
  if (options_.exclude_list) {
    // The engine hands out the entries one at a time until it returns null.
    for (const char* entry = kvFindFirstExclusion(); entry != nullptr;
         entry = kvFindNextExclusion()) {
      output_.Text(EscapeForText(entry));
      Json object = {{"type", "exclusion"}};
      AddPath(object, "entry", entry);
      output_.Object(object);
    }
  }
  if (!options_.is_excluded.empty()) {
    kvFindFirstExclusion();  // reloads the list from excluded.dat
    for (const std::string& given : options_.is_excluded) {
      const std::string path = AbsolutePath(given);
      // Relative paths are made absolute, as the stored entries are.
      const bool excluded = kvIsFileExcluded(path.c_str()) == 1;
      output_.Text(EscapeForText(path) + (excluded ? ": excluded" : ": not excluded"));
      Json object = {{"type", "is_excluded"}};
      AddPath(object, "path", path);
      object["excluded"] = excluded;
      output_.Object(object);
    }
  }
}

bool Kvscan::StartEngine() {
  // An explicit folder must hold KVFILE.DAT before the engine is pointed at it; it also becomes
  // the folder --info reads.
  if (!options_.database.empty()) {
    const std::string file = JoinFolder(options_.database, "KVFILE.DAT");
    if (!PathExists(file)) {
      Fail(options_.database, "no KVFILE.DAT in this folder");
      return false;
    }
    kvSetDATFolder(options_.database.c_str());
    info_folder_ = options_.database;
  }
  int32_t status = kvServerInitialize();
  // Read even when initialization failed, so the check below and the error message use the folder
  // the engine tried.
  ReadDataFolder();
  // No settings and no data beside kvscan: an installed kvscan uses the
  // install's data folder.
  if (status != KV_STATUS_OK && options_.database.empty() &&
      !PathExists(JoinFolder(data_folder_, "KVFILE.DAT"))) {
    for (const std::string& folder : InstallDataFolders()) {
      if (!PathExists(JoinFolder(folder, "KVFILE.DAT"))) continue;
      kvSetDATFolder(folder.c_str());
      status = kvServerInitialize();
      ReadDataFolder();
      info_folder_ = folder;
      break;
    }
  }
  if (status != KV_STATUS_OK) {
    Fail(std::nullopt, "cannot start the engine with " + JoinFolder(data_folder_, "KVFILE.DAT") +
                           ": status " + std::to_string(status) + " (" + StatusMeaning(status) +
                           ")");
    return false;
  }
  engine_started_ = true;
  // Any mode other than "full" means size mode (0).
  kvSetScanMode(options_.mode == "full" ? 1 : 0);
  int32_t archive_kinds = 0;
  for (const std::string& kind : options_.archives) {
    // "zip" also turns on ZIPs found behind a prefix such as a program stub.
    if (kind == "zip") archive_kinds |= KV_ARCHIVE_ZIP | KV_ARCHIVE_ZIP_BEHIND_PREFIX;
    if (kind == "gzip") archive_kinds |= KV_ARCHIVE_GZIP;
    if (kind == "tar") archive_kinds |= KV_ARCHIVE_TAR;
  }
  // An empty --archives list gives 0, so no container is opened.
  kvSetArchiveKinds(archive_kinds);
  kvSetScanThreads(options_.threads);
  masks_ = options_.masks.value_or(kDefaultMasks);
  kvSetFileMasks(masks_.c_str());
  return true;
}

void Kvscan::ReadDataFolder() {
  std::vector<char> folder(kPathBufferBytes, '\0');
  // On failure data_folder_ keeps its previous value.
  if (kvGetDATFolder(folder.data(), kPathRoom) == 1) data_folder_ = folder.data();
}

// A process's executable, walked as a file named on the command line
// (whatever the masks), so that one that cannot be read is an error, never
// an OK.
void Kvscan::ScanProcesses() {
  for (uint32_t pid : options_.pids) {
    // Stops between processes once Ctrl-C has been pressed.
    if (scan_state.interrupted) return;
    std::vector<char> buffer(kPathBufferBytes, '\0');
    const int32_t length = kvGetProcessFilename(pid, buffer.data(), kPathRoom);
    // A length of 0 means no such process, and a negative one means its path could not be read;
    // each is one error, and the next pid is still tried.
    if (length <= 0) {
      Fail(std::nullopt,
           "process " + std::to_string(pid) +
               (length == 0 ? ": no such process" : ": its executable path cannot be read"));
      continue;
    }
    // The returned length bounds the path, not the first NUL.
    const std::string path(buffer.data(), static_cast<size_t>(length));
    if (!options_.quiet) {
      if (!options_.infected_only) {
        output_.Text("process " + std::to_string(pid) + ": " + EscapeForText(path));
      }
      Json object = {{"type", "process"}, {"pid", pid}};
      AddPath(object, "path", path);
      output_.Object(object);
    }
    scan_state.shown_paths.Set(path, path);
    // Masks are switched off for the executable; ScanAll sets them again before each of its
    // targets.
    kvSetFileMasks("*");
    // A process asked about by its id always gets its line, even when its
    // executable was not examined (over the size limit, say).
    const bool show_skipped = scan_state.show_skipped;
    scan_state.show_skipped = true;
    // A negative return means the engine was not initialized.
    if (kvScanFileOrDirectoryEx(path.c_str(), kWalkFlags, &OnScanReport, nullptr) < 0) {
      Fail(path, "the engine is not initialized");
    }
    // The user's --show-skipped setting is restored for the scans that follow.
    scan_state.show_skipped = show_skipped;
  }
}

// Copies the options into scan_state, which the report callback reads during every walk.
void Kvscan::ScanAll() {
  scan_state.output = &output_;
  scan_state.infected_only = options_.infected_only;
  scan_state.quiet = options_.quiet;
  scan_state.show_skipped = options_.show_skipped;
  // A progress line is shown only on a terminal and when not quiet; keys are read only if the key
  // reader also starts.
  const bool progress = !options_.quiet && StandardErrorIsTerminal();
  KeyReader keys;
  const bool interactive = progress && keys.Start();

  const auto start = std::chrono::steady_clock::now();
  InteractiveScan interactive_scan(output_, progress, interactive ? &keys : nullptr, start);
  // Processes are scanned before the paths.
  ScanProcesses();
  for (const std::string& target : options_.paths) {
    if (scan_state.interrupted) break;
    if (!PathExists(target)) {
      Fail(target, "no such file or folder");
      continue;
    }
    // The engine walks the absolute path, as the exclusion entries are;
    // the reports show the path as given.
    std::string path = AbsolutePath(target);  // the engine takes a writable text
    scan_state.shown_paths.Set(target, path);
    // A file named here is examined whatever the masks; a folder is walked
    // with them.
    kvSetFileMasks(IsFolder(path) ? masks_.c_str() : "*");
    if (progress) {
      // The walk runs in InteractiveScan, which shows progress and handles the keys while it runs.
      if (!interactive_scan.Run(path)) Fail(target, "the scan thread could not start");
    } else if (kvScanFileOrDirectoryEx(path.c_str(), kWalkFlags, &OnScanReport, nullptr) < 0) {
      Fail(target, "the engine is not initialized");
    }
  }
  // The progress display is finished before the key reader stops.
  interactive_scan.Finish();
  keys.Stop();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // The exit code still reflects the scan when the summary is left out.
  if (options_.quiet || options_.no_summary) return;
  Summary summary;
  summary.scanned_files = scan_state.examined;
  summary.detections = scan_state.detections;
  // kvscan's own errors plus those found during the walks.
  summary.errors = errors_ + scan_state.errors;
  summary.skipped = SkippedSoFar();
  summary.data_file = JoinFolder(data_folder_, "KVFILE.DAT");
  summary.data_file_modified = ModificationTime(summary.data_file);
  summary.data_folder = data_folder_;
  summary.elapsed_seconds = seconds;
  summary.interrupted = scan_state.interrupted;
  summary.exit_code = ExitCode();
  if (output_.json()) {
    output_.Object(SummaryObject(summary));
  } else {
    // The blank line separates the summary only when some line came before it.
    if (scan_state.reports > 0 || summary.errors > 0) output_.Text("");
    std::string text = SummaryText(summary);
    text.pop_back();
    output_.Text(text);
  }
}

void Kvscan::ShowInfo() {
  const std::string& name = *options_.info;
  // From the folder of the signatures when kvscan chose it; else the engine
  // searches as for any host.
  struct LoadedInfo {
    bool loaded = false;
    ~LoadedInfo() {
      if (loaded) kvUnloadPestInfo();
    }
  } loaded_info;
  if (!info_folder_.empty()) {
    const int32_t status = kvLoadPestInfoFrom(info_folder_.c_str());
    if (status != KV_STATUS_OK) {
      Fail(std::nullopt, "--info " + name + ": cannot load " +
                             JoinFolder(info_folder_, "KVINFO.DAT") + ": status " +
                             std::to_string(status) + " (" + StatusMeaning(status) + ")");
      return;
    }
    loaded_info.loaded = true;
  }
  _DETAILED_PEST_INFORMATION* info = nullptr;
  int32_t status = kvGetDetailedPestInformationFromName(name.c_str(), &info);
  std::optional<std::string> pest_name;
  // A digits-only name of at most 9 digits is retried as an id; 999,999,999 fits in 32 bits, so
  // std::stoul cannot overflow the cast or throw here.
  if (status == KV_STATUS_PEST_NOT_FOUND && !name.empty() &&
      name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10) {
    status = kvGetDetailedPestInformation(static_cast<uint32_t>(std::stoul(name)), &info);
  }
  // A null result counts as a failure even when the status is OK.
  if (status != KV_STATUS_OK || info == nullptr) {
    if (status == KV_STATUS_PEST_NOT_FOUND) {
      Fail(std::nullopt, "--info " + name + ": no pest of that name or id in the database");
    } else {
      Fail(std::nullopt, "--info " + name + ": cannot load KVINFO.DAT: status " +
                             std::to_string(status) + " (" + StatusMeaning(status) + ")");
    }
    return;
  }
  // The pest's own spelling of its name, from the signature table.
  if (_PEST_INFORMATION* found = kvFindPestByName(name.c_str())) {
    if (found->dwPestID == info->dwPestID && found->lpszPestName != nullptr) {
      pest_name = found->lpszPestName;
    }
    kvDeallocatePestInformation(found);
  }
  // Parallel to the five texts, in the order lpszText1 to lpszText5.
  static constexpr const char* kLabels[5] = {"Category", "Description", "Symptoms", "Removal",
                                             "Notes"};
  static constexpr const char* kKeys[5] = {"category", "description", "symptoms", "removal",
                                           "notes"};
  const char* texts[5] = {info->lpszText1, info->lpszText2, info->lpszText3, info->lpszText4,
                          info->lpszText5};
  const std::string id = "pest " + std::to_string(info->dwPestID);
  output_.Text(pest_name ? EscapeForText(*pest_name) + " (" + id + ")" : id);
  Json object = {{"type", "info"}, {"pest_id", info->dwPestID}};
  object["name"] = pest_name ? Json(ToUtf8Lossy(*pest_name)) : nullptr;
  for (int t = 0; t < 5; ++t) {
    const std::string text = texts[t] != nullptr ? texts[t] : "";
    std::string line = "  " + std::string(kLabels[t]) + ":";
    if (!text.empty()) {
      // Pads the label to 15 characters, so "  Category:" (11) gets 4 spaces; an empty text leaves
      // the bare label.
      line.resize(15, ' ');  // the texts in one column
      line += text;
    }
    output_.Text(line);
    object[kKeys[t]] = ToUtf8Lossy(text);
  }
  output_.Object(object);
  // Freed only after every text has been copied into the line and the JSON object.
  kvDeallocateDetailedPestInformation(info);
}

// The first rule that holds wins: interrupted, then found, then error, then clean.
int Kvscan::ExitCode() const {
  if (scan_state.interrupted) return kExitInterrupted;
  if (scan_state.detections > 0) return kExitFound;
  if (errors_ > 0 || scan_state.errors > 0) return kExitError;
  return kExitClean;
}

int Kvscan::Run() {
  // --pid alone also counts as a scan.
  const bool scans = !options_.paths.empty() || !options_.pids.empty();
  Verify();
  ChangeExclusions();
  ListExclusions();
  // Commands about exclusions and --verify run without the engine; it starts only for a scan or
  // --info.
  if (scans || options_.info) {
    if (!StartEngine()) {
      output_.Flush();
      return kExitError;
    }
  }
  if (scans) ScanAll();
  // Last: the engine's search for KVINFO.DAT replaces its data folder.
  if (options_.info && !scan_state.interrupted) ShowInfo();
  // Only an engine that started is deinitialized.
  if (engine_started_) kvServerDeinitialize();
  output_.Flush();
  return ExitCode();
}

int Main(int argc, char** argv) {
  Options options;
  CLI::App app{kDescription, "kvscan"};
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("kvscan ") + KVSCAN_VERSION);
  // Widens the option column of the help text.
  app.get_formatter()->column_width(26);
  app.add_option("PATH", options.paths, "Files and folders to scan");
  app.add_option("--database", options.database,
                 "Folder of KVFILE.DAT to use (kvSetDATFolder), and of KVINFO.DAT for --info")
      ->type_name("DIR");
  app.add_option("--mode", options.mode,
                 "size: read only files whose size a signature has (default); full: "
                 "fingerprint every file")
      ->check(CLI::IsMember({"size", "full"}));
  app.add_option("--archives", options.archives,
                 "Containers whose members are scanned, separated by ',': zip (with ZIPs "
                 "behind a program stub), gzip, tar (default all three)")
      ->delimiter(',')
      ->allow_extra_args(false)
      ->check(CLI::IsMember({"zip", "gzip", "tar"}))
      ->type_name("LIST");
  app.add_option("-j,--threads", options.threads,
                 "I/O threads reading ahead of a folder walk: 0 the engine's choice (default), "
                 "1 one request at a time, up to 64")
      ->check(CLI::Range(0, 64));
  app.add_option("--masks", options.masks,
                 std::string("File masks separated by ';' for the files of the folders walked "
                             "and archive members, e.g. \"*.EXE;*.DLL;!*.GIF\" (default \"") +
                     kDefaultMasks + "\"); a file named as a PATH is examined whatever the masks")
      ->type_name("LIST");
  app.add_flag("-i,--infected", options.infected_only, "Print only the files with a pest");
  app.add_flag("--no-summary", options.no_summary, "Leave out the scan summary");
  app.add_flag("--json", options.json, "One JSON object per line (schema below)");
  app.add_flag("-q,--quiet", options.quiet,
               "Print nothing but errors; the exit status tells the result");
  app.add_flag("-v,--verbose", options.verbose,
               "Show the engine's own messages (signature statistics) on standard error");
  app.add_flag("--show-skipped", options.show_skipped,
               "Also list the entries not examined (excluded, masked, not a regular file, "
               "over the size limit): \"PATH: SKIPPED (REASON)\"");
  app.add_option("--info", options.info,
                 "Show the five texts of a pest (by name or id) from KVINFO.DAT, after any scan")
      ->type_name("NAME");
  app.add_option("--exclude-add", options.exclude_add,
                 "Add a file or folder to excluded.dat, stored as an absolute path; repeat the "
                 "option for more")
      ->type_name("PATH")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option(
         "--exclude-remove", options.exclude_remove,
         "Remove an entry of excluded.dat, as --exclude-list shows it; repeat the option for more")
      ->type_name("TEXT")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_flag("--exclude-list", options.exclude_list, "List the entries of excluded.dat");
  app.add_option("--is-excluded", options.is_excluded,
                 "Tell whether a path (made absolute) is excluded; repeat the option for more")
      ->type_name("PATH")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option("--pid", options.pids,
                 "Scan the executable of a running process; repeat the option for more")
      ->type_name("PID")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  app.add_option("--verify", options.verify,
                 "Check a data file (KVFILE.DAT or KVINFO.DAT) and print its status; repeat the "
                 "option for more")
      ->type_name("FILE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    // Help and --version exit through CLI11 with its own codes; a parse error prints its message
    // but always returns 2.
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::Success& success) {  // --version
    return app.exit(success);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitError;
  }
  const bool commands = options.info || !options.exclude_add.empty() ||
                        !options.exclude_remove.empty() || options.exclude_list ||
                        !options.is_excluded.empty() || !options.verify.empty();
  // With no path, no pid and no command there is nothing to do, which is an error.
  if (options.paths.empty() && options.pids.empty() && !commands) {
    std::fprintf(stderr, "kvscan: nothing to do: give a PATH to scan or a command\n%s",
                 "Run with --help for more information.\n");
    return kExitError;
  }

  // Before the engine starts any thread: Ctrl-C stops the walks.
  HandleInterrupts([] {
    scan_state.interrupted = true;
    kvStopScan();
  });
  // The results stream is taken before any output is written; null means standard output is
  // closed.
  std::FILE* results = TakeStandardOutput(options.verbose);
  if (results == nullptr) {
    std::fprintf(stderr, "kvscan: standard output is closed\n");
    return kExitError;
  }
  Output output(results, options.json);
  Kvscan kvscan(options, output);
  const int code = kvscan.Run();
  // Flushed before returning, so every result is written before the process exits.
  std::fflush(results);
  return code;
}

}  // namespace
}  // namespace kv::kvscan

int main(int argc, char** argv) { return kv::kvscan::Main(argc, argv); }
