// Loading the built unzip library, and the engine's way of calling it.
#include "unzip32/unzip32_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/modules.h"
#include "support/test_files.h"

namespace kv::test {
namespace {

// The published listing callback carries no context: the test's list.
std::vector<ListedMember>* g_listed = nullptr;
// The password the next query answers, and the names it was asked for.
std::string g_password;
// Names that AnswerPassword was asked for, in call order; TakePasswordQueries drains them.
std::vector<std::string> g_password_queries;
// The value AnswerReplace hands back to the overwrite query. ExtractToFolder sets it on each call,
// and it starts at 1.
int g_replace_answer = 1;

// Swallows the library's text output so the tests print nothing.
int UNZIP32_CALL IgnoreText(char*, uint32_t) { return 0; }

int UNZIP32_CALL AnswerReplace(char*) { return g_replace_answer; }

// Records the member name and then writes g_password into the library's buffer. snprintf cuts it
// to `size` bytes, terminator included, so a password longer than the buffer is truncated, not
// overrun.
int UNZIP32_CALL AnswerPassword(char* buffer, int size, const char*, const char* name) {
  g_password_queries.push_back(name);
  std::snprintf(buffer, static_cast<size_t>(size), "%s", g_password.c_str());
  return 0;
}

void UNZIP32_CALL CollectMember(uint32_t size, uint32_t compressed, uint32_t percent,
                                uint32_t month, uint32_t day, uint32_t year, uint32_t hour,
                                uint32_t minute, char marker, const char* name, const char* method,
                                uint32_t crc, char encrypted) {
  // g_listed is set only while ListAsEngine runs. Member reports that arrive at any other time are
  // dropped.
  if (g_listed == nullptr) return;
  g_listed->push_back({size, compressed, percent, month, day, year, hour, minute, marker, name,
                       method, crc, encrypted});
}

Unzip32Callbacks EngineCallbacks() {
  // Value-initialised, so every callback slot not assigned below stays null.
  Unzip32Callbacks callbacks{};
  callbacks.print = IgnoreText;
  callbacks.replace = AnswerReplace;
  callbacks.password = AnswerPassword;
  callbacks.sendMember = CollectMember;
  return callbacks;
}

// archivePath and extractFolder only borrow `archive` and `folder`. Both must outlive every
// library call that uses these options. The const_casts only match the record's char* fields.
Unzip32Options EngineOptions(const std::string& archive, bool listing, const char* folder) {
  Unzip32Options options{};
  options.extractOnlyNewer = 1;
  options.verboseListing = listing ? 1 : 0;
  options.caseInsensitive = 1;
  options.privilegeMode = 2;
  options.archivePath = const_cast<char*>(archive.c_str());
  options.extractFolder = const_cast<char*>(folder);
  return options;
}

// A nonzero result counts as success. On failure the buffer must come back empty. The buffer is
// freed either way, and it must read null afterwards.
Extracted FromBuffer(int result, Unzip32Buffer& buffer) {
  Extracted extracted;
  extracted.ok = result != 0;
  if (extracted.ok) {
    EXPECT_NE(buffer.data, nullptr);
    extracted.bytes.assign(buffer.data, buffer.data + buffer.length);
  } else {
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.length, 0u);
  }
  Unzip32Library::Get().free_memory_buffer(&buffer);
  EXPECT_EQ(buffer.data, nullptr);
  return extracted;
}

}  // namespace

// The library file is looked up in the parent of the test executable's folder. If loading fails,
// every pointer stays null and complete() returns false.
Unzip32Library::Unzip32Library()
    : path_((TestExecutableFolder().parent_path() / KV_UNZIP32_FILE_NAME).string()) {
  void* module = platform::LoadLibraryByName(path_.c_str());
  if (module == nullptr) return;
  // Casts each found symbol to the exact type of the member it fills, which decltype takes from
  // that member's declaration.
  auto find = [module](auto* function, const char* name) {
    *function = reinterpret_cast<std::remove_reference_t<decltype(*function)>>(
        platform::FindLibrarySymbol(module, name));
  };
  find(&init, "Wiz_Init");
  find(&set_options, "Wiz_SetOpts");
  find(&single_entry_unzip, "Wiz_SingleEntryUnzip");
  find(&unzip_to_memory, "Wiz_UnzipToMemory");
  find(&free_memory_buffer, "UzpFreeMemBuffer");
  find(&list_indexed, "kvUnzipListIndexed");
  find(&unzip_to_memory_by_index, "kvUnzipToMemoryByIndex");
  find(&set_max_member_size, "kvUnzipSetMaxMemberSize");
  find(&head_by_index, "kvUnzipHeadByIndex");
  find(&container_kind, "kvContainerKind");
  find(&container_list, "kvContainerList");
  find(&container_to_memory, "kvContainerToMemory");
  find(&container_head, "kvContainerHead");
}

// A function-local static, so the library loads on the first Get() and the same instance serves
// every later call.
const Unzip32Library& Unzip32Library::Get() {
  static const Unzip32Library library;
  return library;
}

// True only when all thirteen exports the constructor looks up were found.
bool Unzip32Library::complete() const {
  return init && set_options && single_entry_unzip && unzip_to_memory && free_memory_buffer &&
         list_indexed && unzip_to_memory_by_index && set_max_member_size && head_by_index &&
         container_kind && container_list && container_to_memory && container_head;
}

// Hands back the collected names and leaves the list empty for the next test.
std::vector<std::string> TakePasswordQueries() { return std::exchange(g_password_queries, {}); }

int ListAsEngine(const std::string& archive, std::vector<ListedMember>* members,
                 Unzip32Callbacks* callbacks_out) {
  members->clear();
  // Points CollectMember at the caller's list for this one call only. It is reset right after, so
  // the global never keeps a pointer to the list.
  g_listed = members;
  Unzip32Options options = EngineOptions(archive, true, nullptr);
  Unzip32Callbacks callbacks = EngineCallbacks();
  const int result =
      Unzip32Library::Get().single_entry_unzip(0, nullptr, 0, nullptr, &options, &callbacks);
  g_listed = nullptr;
  // Gives the caller the callback record exactly as it was passed in.
  if (callbacks_out != nullptr) *callbacks_out = callbacks;
  return result;
}

Extracted ExtractByName(const std::string& archive, const std::string& member,
                        const char* password) {
  // `password` must not be null, because building a std::string from a null pointer is undefined.
  g_password = password;
  Unzip32Callbacks callbacks = EngineCallbacks();
  // Seeded with a nonzero length and a pointer to itself. FromBuffer's checks can then see whether
  // the library reset both fields on failure.
  Unzip32Buffer buffer{7, reinterpret_cast<char*>(&buffer)};  // filled either way
  const int result = Unzip32Library::Get().unzip_to_memory(
      const_cast<char*>(archive.c_str()), const_cast<char*>(member.c_str()), &callbacks, &buffer);
  return FromBuffer(result, buffer);
}

Extracted ExtractByIndex(const std::string& archive, uint32_t index, const char* password) {
  g_password = password;
  Unzip32Callbacks callbacks = EngineCallbacks();
  // Zero-initialised here, unlike the seeded buffer in ExtractByName.
  Unzip32Buffer buffer{};
  const int result =
      Unzip32Library::Get().unzip_to_memory_by_index(archive.c_str(), index, &callbacks, &buffer);
  return FromBuffer(result, buffer);
}

namespace {

void UNZIP32_CALL CollectIndexed(void* context, uint32_t index, uint32_t size, const char* name,
                                 uint32_t length) {
  // The name is copied as exactly `length` bytes, so it need not end in a terminator.
  static_cast<std::vector<IndexedMember>*>(context)->push_back(
      {index, size, std::string(name, length)});
}

// A buffer with guard bytes after the `size` the call may fill.
template <typename Call>
std::vector<uint8_t> Head(uint32_t size, Call call) {
  constexpr uint8_t kGuard = 0xA5;
  // For size 16 the vector holds 80 guard bytes. The call may fill only 0..15, and 16..79 must
  // stay the guard value.
  std::vector<char> buffer(size + 64, static_cast<char>(kGuard));
  const uint32_t given = call(buffer.data(), size);
  EXPECT_LE(given, size);
  for (size_t i = size; i < buffer.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(buffer[i]), kGuard) << "written past the buffer at " << i;
  }
  // min() keeps the copy inside the vector even when the library reports more than `size` and the
  // EXPECT above fails.
  return std::vector<uint8_t>(buffer.begin(), buffer.begin() + std::min(given, size));
}

}  // namespace

int ListContainer(int kind, const Unzip32Source& source, std::vector<IndexedMember>* members) {
  members->clear();
  // `members` travels as the callback's context, which CollectIndexed casts back to the vector.
  return Unzip32Library::Get().container_list(kind, &source, &CollectIndexed, members);
}

Extracted ContainerToMemory(int kind, const Unzip32Source& source, uint32_t index) {
  Unzip32Callbacks callbacks = EngineCallbacks();
  Unzip32Buffer buffer{7, reinterpret_cast<char*>(&buffer)};  // filled either way
  const int result =
      Unzip32Library::Get().container_to_memory(kind, &source, index, &callbacks, &buffer);
  return FromBuffer(result, buffer);
}

std::vector<uint8_t> ContainerHead(int kind, const Unzip32Source& source, uint32_t index,
                                   uint32_t size) {
  // Captures by reference, which holds because Head runs the call before returning.
  return Head(size, [&](char* buffer, uint32_t capacity) {
    return Unzip32Library::Get().container_head(kind, &source, index, buffer, capacity);
  });
}

std::vector<uint8_t> ZipHead(const std::string& archive, uint32_t index, uint32_t size,
                             const char* password) {
  g_password = password;
  Unzip32Callbacks callbacks = EngineCallbacks();
  return Head(size, [&](char* buffer, uint32_t capacity) {
    return Unzip32Library::Get().head_by_index(archive.c_str(), index, &callbacks, buffer,
                                               capacity);
  });
}

int ExtractToFolder(const std::string& archive, const std::vector<std::string>& include,
                    const std::string& folder, int replace) {
  std::vector<char*> names;
  // The pointers point into `include`'s strings, so `include` must stay unchanged until the call
  // returns.
  for (const std::string& name : include) names.push_back(const_cast<char*>(name.c_str()));
  // The list ends with a null entry, and its count is passed separately.
  names.push_back(nullptr);
  Unzip32Options options = EngineOptions(archive, false, folder.c_str());
  Unzip32Callbacks callbacks = EngineCallbacks();
  // A negative `replace` removes the overwrite callback altogether. g_replace_answer is still set,
  // but nothing reads it then.
  if (replace < 0) callbacks.replace = nullptr;
  g_replace_answer = replace;
  return Unzip32Library::Get().single_entry_unzip(static_cast<int>(include.size()), names.data(), 0,
                                                  nullptr, &options, &callbacks);
}

}  // namespace kv::test
