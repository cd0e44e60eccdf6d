#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// A map from a name to a named definition, held by pointer. The registry never creates,
// copies or deletes an entry: whoever registers one keeps it alive while it is registered
// and gets it back when a later registration under the same name replaces it.
template <typename Key, typename T>
class SimpleRegistry {
 public:
  SimpleRegistry() = default;
  virtual ~SimpleRegistry() = default;
  // Copies share the entries: a copy is a second view of the same definitions.
  SimpleRegistry(const SimpleRegistry&) = default;
  SimpleRegistry& operator=(const SimpleRegistry&) = default;

  // Registers `entry` under `name`. Returns the entry the name had before, or null when the
  // name was new or KeepExisting kept the registered entry (then `entry` is not stored).
  T* Register(const Key& name, T* entry) {
    T* replaced = nullptr;
    auto found = entries_.find(name);
    if (found != entries_.end()) {
      if (KeepExisting(found->second, entry)) return nullptr;
      replaced = found->second;
      entries_.erase(found);
    }
    entries_.emplace(name, entry);
    OnAdded(entry);
    return replaced;
  }

  // The entry registered under `name` (compared byte for byte), or null.
  T* Find(const Key& name) const {
    auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : found->second;
  }

  // Every registered entry once, in no promised order.
  std::vector<T*> GetAll() const {
    std::vector<T*> all;
    all.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) all.push_back(entry);
    return all;
  }

 protected:
  // Asked when `name` is already registered: true keeps `existing` and drops `incoming`.
  virtual bool KeepExisting(T* existing, T* incoming) {
    (void)existing;
    (void)incoming;
    return false;
  }
  // Called after `entry` has been stored.
  virtual void OnAdded(T* entry) { (void)entry; }

 private:
  std::unordered_map<Key, T*> entries_;
};
