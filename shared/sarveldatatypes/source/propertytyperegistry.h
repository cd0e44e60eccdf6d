#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "properties.pb.h"
#include "simpleregistry.h"

// The type names a property can have: 20 built-in names and the enumerations, simple types
// and array types that definition documents declare, with the constants and categories those
// documents declare beside them.
//
// The five SimpleRegistry members do not own their entries. Entries handed over through
// Adopt belong to this registry: one replaced by a later registration is deleted (at once, or
// when the open Transaction ends), and all of them go with the registry.
class PropertyTypeRegistry {
 public:
  using EnumerationRegistry = SimpleRegistry<std::string, qn::cfg::Enumeration>;
  using ConstantRegistry = SimpleRegistry<std::string, qn::cfg::Constant>;
  using SimpleTypeRegistry = SimpleRegistry<std::string, qn::cfg::SimpleType>;
  using ArrayTypeRegistry = SimpleRegistry<std::string, qn::cfg::ArrayType>;
  using CategoryRegistry = SimpleRegistry<std::string, qn::cfg::PropertyCategory>;

  PropertyTypeRegistry();
  ~PropertyTypeRegistry();
  PropertyTypeRegistry(const PropertyTypeRegistry&) = delete;
  PropertyTypeRegistry& operator=(const PropertyTypeRegistry&) = delete;

  EnumerationRegistry& GetEnumerationRegistry() { return enumerations_; }
  const EnumerationRegistry& GetEnumerationRegistry() const { return enumerations_; }
  ConstantRegistry& GetConstantRegistry() { return constants_; }
  const ConstantRegistry& GetConstantRegistry() const { return constants_; }
  SimpleTypeRegistry& GetSimpleTypeRegistry() { return simpleTypes_; }
  const SimpleTypeRegistry& GetSimpleTypeRegistry() const { return simpleTypes_; }
  ArrayTypeRegistry& GetArrayTypeRegistry() { return arrayTypes_; }
  const ArrayTypeRegistry& GetArrayTypeRegistry() const { return arrayTypes_; }
  CategoryRegistry& GetCategoryRegistry() { return categories_; }
  const CategoryRegistry& GetCategoryRegistry() const { return categories_; }

  // Registers `entry` under `name` in the registry of its kind and takes ownership of it.
  // Returns true when the name had an entry before, which this replaced.
  bool Adopt(const std::string& name, std::unique_ptr<qn::cfg::Enumeration> entry);
  bool Adopt(const std::string& name, std::unique_ptr<qn::cfg::Constant> entry);
  bool Adopt(const std::string& name, std::unique_ptr<qn::cfg::SimpleType> entry);
  bool Adopt(const std::string& name, std::unique_ptr<qn::cfg::ArrayType> entry);
  bool Adopt(const std::string& name, std::unique_ptr<qn::cfg::PropertyCategory> entry);

  // True for a built-in name and for a registered enumeration, simple type or array type.
  bool IsDefinedType(const std::string& typeName) const;
  // The base type of the simple type registered under the name, else the name; one level only.
  std::string ResolveBaseType(const std::string& typeName) const;
  // The default a property of this type gets; false (output untouched) when there is none.
  bool GetTypeDefault(const qn::cfg::CommonProperty& property, qn::cfg::Variant& defaultValue) const;
  // Replaces the five lists of the catalogue with copies of everything registered.
  void ExportTo(qn::cfg::CommonPropertyInfo& catalogue) const;

  // Keeps the simple type now registered under the name through a roll-back of the open
  // transaction: a record handed out names it and must stay valid. Without an open
  // transaction there is nothing to do.
  void KeepThroughRollBack(const std::string& simpleTypeName);

  // All-or-nothing registration: while a Transaction is open, entries that registrations
  // replace stay alive; if it ends without Commit, the five registries are put back as they
  // were when it opened and what was adopted meanwhile is deleted. Only the outermost of
  // nested transactions decides.
  class Transaction {
   public:
    explicit Transaction(PropertyTypeRegistry& registry);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Keeps what was registered; returns `result` so a parse can end with `return t.Commit(ok)`
    // and roll back on false.
    bool Commit(bool result = true);

   private:
    PropertyTypeRegistry& registry_;
    bool outermost_;
    bool committed_ = false;
  };

 private:
  struct Snapshot {
    EnumerationRegistry enumerations;
    ConstantRegistry constants;
    SimpleTypeRegistry simpleTypes;
    ArrayTypeRegistry arrayTypes;
    CategoryRegistry categories;
  };

  template <typename T>
  bool AdoptInto(SimpleRegistry<std::string, T>& registry, const std::string& name, std::unique_ptr<T> entry);
  // Deletes every owned entry that no registry refers to any more.
  void ReleaseUnreferenced();

  std::unordered_set<std::string> builtInTypeNames_;
  EnumerationRegistry enumerations_;
  ConstantRegistry constants_;
  SimpleTypeRegistry simpleTypes_;
  ArrayTypeRegistry arrayTypes_;
  CategoryRegistry categories_;
  std::unordered_map<const google::protobuf::MessageLite*, std::unique_ptr<google::protobuf::MessageLite>> owned_;
  std::optional<Snapshot> openTransaction_;
  std::vector<std::pair<std::string, qn::cfg::SimpleType*>> keptThroughRollBack_;
};

// True for the 20 built-in type names.
bool IsBuiltInTypeName(const std::string& typeName);
// Sets `defaultValue` (passed empty) to the built-in default of the type and returns true;
// false, output untouched, for "keyOrButton", "analogInput", "any" and every other name.
bool MakeBuiltInTypeDefault(const std::string& typeName, qn::cfg::Variant& defaultValue);
