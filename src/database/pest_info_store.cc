// Loads, references and one-call loads of the shared pest information table.
#include "database/pest_info_store.h"

namespace kv {

// The path is asked of `locate` only here, after the table object exists, and `*table` receives
// the table only on kOk, so on failure the caller's pointer keeps whatever it held (an empty one
// in every caller here).
Status PestInfoStore::Read(const Locate& locate, std::unique_ptr<PestInfoTable>* table) {
  auto loaded = std::make_unique<PestInfoTable>();
  const std::string path = locate();
  const Status status = loaded->Load(path.c_str());
  if (status == Status::kOk) *table = std::move(loaded);
  return status;
}

Status PestInfoStore::Load(const Locate& locate) {
  {
    MutexLock lock(mutex_);
    // Fast path: an already loaded table only gains a reference, and the file is not read again.
    if (table_) {
      ++references_;
      return Status::kOk;
    }
  }
  // The read runs unlocked, so two threads may both read the file; the check under the lock below
  // keeps just one table.
  std::unique_ptr<PestInfoTable> table;
  const Status status = Read(locate, &table);
  if (status != Status::kOk) return status;
  MutexLock lock(mutex_);
  // Another thread may have loaded it meanwhile: its table stays and this
  // one is dropped.
  if (!table_) table_ = std::move(table);
  ++references_;
  return Status::kOk;
}

void PestInfoStore::Unload() {
  // Declared before the lock, so it is destroyed after the lock is released: the table is freed
  // outside the mutex.
  std::unique_ptr<PestInfoTable> released;
  MutexLock lock(mutex_);
  if (!table_) return;
  // With 2 references this leaves 1 and keeps the table; with 1 it reaches 0 and the table is
  // moved out to be freed.
  if (--references_ > 0) return;
  released = std::move(table_);
}

Status PestInfoStore::WithTable(const Locate& locate, const Use& use) {
  // When a table is loaded, `use` runs on it under the lock; otherwise a private table is read for
  // this call.
  if (WithLoadedTable(use)) return Status::kOk;
  std::unique_ptr<PestInfoTable> table;
  const Status status = Read(locate, &table);
  if (status != Status::kOk) return status;
  // This `use` runs without the store's lock, on a table that no other call can see and that is
  // freed at return.
  use(*table);
  return Status::kOk;
}

bool PestInfoStore::WithLoadedTable(const Use& use) {
  MutexLock lock(mutex_);
  if (!table_) return false;
  use(*table_);
  return true;
}

bool PestInfoStore::loaded() const {
  MutexLock lock(mutex_);
  return table_ != nullptr;
}

int32_t PestInfoStore::references() const {
  MutexLock lock(mutex_);
  return references_;
}

}  // namespace kv
