/*
 * Implements the type registry: the built-in name table and its defaults, ownership of adopted
 * entries, and transactions. Adopt records each entry in owned_ and registers its raw pointer in
 * one of five SimpleRegistry maps that do not own it. An outermost Transaction snapshots those
 * maps. While the snapshot is open, AdoptInto defers deleting replaced entries, so pointers held
 * in the snapshot stay alive. When the transaction ends without a commit, the maps are restored
 * and kept simple types are re-registered. Either way, ReleaseUnreferenced then deletes every
 * owned entry that no map still points to.
 */
#include "propertytyperegistry.h"

#include <initializer_list>
#include <iterator>

namespace {

// kNone marks a built-in type that has no default.
enum class DefaultKind { kInteger, kFloat, kString, kBoolean, kIntegerList, kFloatList, kStringList, kBooleanList,
                         kNamedMap, kNamedMapList, kNone };

struct BuiltInType {
  const char* name;
  DefaultKind kind;
  // Read only for kFloatList; an empty list gives an empty float list.
  std::initializer_list<float> floats;  // the elements of a float-list default
};

// The built-in type names in registration order, each with the default a property of that
// type gets when neither it nor its type gives one.
const BuiltInType kBuiltInTypes[] = {
    {"integer", DefaultKind::kInteger, {}},
    {"float", DefaultKind::kFloat, {}},
    {"string", DefaultKind::kString, {}},
    {"boolean", DefaultKind::kBoolean, {}},
    {"integerList", DefaultKind::kIntegerList, {}},
    {"floatList", DefaultKind::kFloatList, {}},
    {"stringList", DefaultKind::kStringList, {}},
    {"booleanList", DefaultKind::kBooleanList, {}},
    {"namedMap", DefaultKind::kNamedMap, {}},
    {"namedMapList", DefaultKind::kNamedMapList, {}},
    {"point2", DefaultKind::kFloatList, {0, 0}},
    {"point3", DefaultKind::kFloatList, {0, 0, 0}},
    {"vec3", DefaultKind::kFloatList, {0, 0, 0}},
    {"vec4", DefaultKind::kFloatList, {0, 0, 0, 0}},
    {"quat", DefaultKind::kFloatList, {1, 0, 0, 0}},
    {"rgb", DefaultKind::kFloatList, {0, 0, 0}},
    {"rgba", DefaultKind::kFloatList, {0, 0, 0, 1}},
    {"keyOrButton", DefaultKind::kNone, {}},
    {"analogInput", DefaultKind::kNone, {}},
    {"any", DefaultKind::kNone, {}},
};

// A linear search over the 20 entries of the table.
const BuiltInType* FindBuiltInType(const std::string& typeName) {
  for (const BuiltInType& type : kBuiltInTypes) {
    if (typeName == type.name) return &type;
  }
  return nullptr;
}

// Replaces the list with copies, in the order GetAll returns them.
template <typename T>
void CopyAll(const SimpleRegistry<std::string, T>& registry, google::protobuf::RepeatedPtrField<T>& list) {
  list.Clear();
  for (const T* entry : registry.GetAll()) *list.Add() = *entry;
}

}  // namespace

bool IsBuiltInTypeName(const std::string& typeName) { return FindBuiltInType(typeName) != nullptr; }

// For example, "quat" gives the float list 1, 0, 0, 0, and "floatList" gives an empty float list.
bool MakeBuiltInTypeDefault(const std::string& typeName, qn::cfg::Variant& defaultValue) {
  const BuiltInType* type = FindBuiltInType(typeName);
  if (type == nullptr) return false;
  switch (type->kind) {
    case DefaultKind::kInteger: defaultValue.set_integer_value(0); return true;
    case DefaultKind::kFloat: defaultValue.set_float_value(0); return true;
    case DefaultKind::kString: defaultValue.set_string_value(""); return true;
    case DefaultKind::kBoolean: defaultValue.set_boolean_value(false); return true;
    // Calling the mutable accessor alone selects the list case with no elements.
    case DefaultKind::kIntegerList: defaultValue.mutable_integer_list_value(); return true;
    case DefaultKind::kStringList: defaultValue.mutable_string_list_value(); return true;
    case DefaultKind::kBooleanList: defaultValue.mutable_boolean_list_value(); return true;
    case DefaultKind::kNamedMap: defaultValue.mutable_named_map_value(); return true;
    case DefaultKind::kNamedMapList: defaultValue.mutable_named_map_list_value(); return true;
    case DefaultKind::kFloatList: {
      qn::cfg::FloatList* list = defaultValue.mutable_float_list_value();
      for (float element : type->floats) list->add_values(element);
      return true;
    }
    // No default: false, and defaultValue is left untouched.
    case DefaultKind::kNone: return false;
  }
  return false;
}

PropertyTypeRegistry::PropertyTypeRegistry() {
  // This name set duplicates the table so IsDefinedType can use a hashed lookup.
  for (const BuiltInType& type : kBuiltInTypes) builtInTypeNames_.insert(type.name);
}

PropertyTypeRegistry::~PropertyTypeRegistry() = default;

template <typename T>
bool PropertyTypeRegistry::AdoptInto(SimpleRegistry<std::string, T>& registry, const std::string& name,
                                     std::unique_ptr<T> entry) {
  // The entry goes into owned_ before it is registered, so it has an owner whatever Register does.
  T* incoming = entry.get();
  owned_.emplace(incoming, std::move(entry));
  // Register gives back the entry it displaced, or null.
  T* replaced = registry.Register(name, incoming);
  if (registry.Find(name) != incoming) {
    // Refused by KeepExisting: nothing refers to it.
    owned_.erase(incoming);
    return false;
  }
  // Inside a transaction the replaced entry may have to come back on roll-back.
  if (replaced != nullptr && replaced != incoming && !openTransaction_) owned_.erase(replaced);
  return replaced != nullptr;
}

bool PropertyTypeRegistry::Adopt(const std::string& name, std::unique_ptr<qn::cfg::Enumeration> entry) {
  return AdoptInto(enumerations_, name, std::move(entry));
}
bool PropertyTypeRegistry::Adopt(const std::string& name, std::unique_ptr<qn::cfg::Constant> entry) {
  return AdoptInto(constants_, name, std::move(entry));
}
bool PropertyTypeRegistry::Adopt(const std::string& name, std::unique_ptr<qn::cfg::SimpleType> entry) {
  return AdoptInto(simpleTypes_, name, std::move(entry));
}
bool PropertyTypeRegistry::Adopt(const std::string& name, std::unique_ptr<qn::cfg::ArrayType> entry) {
  return AdoptInto(arrayTypes_, name, std::move(entry));
}
bool PropertyTypeRegistry::Adopt(const std::string& name, std::unique_ptr<qn::cfg::PropertyCategory> entry) {
  return AdoptInto(categories_, name, std::move(entry));
}

void PropertyTypeRegistry::ReleaseUnreferenced() {
  std::unordered_set<const google::protobuf::MessageLite*> referenced;
  // Marks every pointer registered in any of the five maps.
  auto mark = [&referenced](const auto& registry) {
    for (const auto* entry : registry.GetAll()) referenced.insert(entry);
  };
  mark(enumerations_);
  mark(constants_);
  mark(simpleTypes_);
  mark(arrayTypes_);
  mark(categories_);
  // Owned entries that no map refers to are deleted; registered entries that were never adopted
  // are not in owned_ and are untouched.
  std::erase_if(owned_, [&referenced](const auto& owned) { return referenced.count(owned.first) == 0; });
}

bool PropertyTypeRegistry::IsDefinedType(const std::string& typeName) const {
  return builtInTypeNames_.count(typeName) != 0 || enumerations_.Find(typeName) != nullptr ||
         simpleTypes_.Find(typeName) != nullptr || arrayTypes_.Find(typeName) != nullptr;
}

std::string PropertyTypeRegistry::ResolveBaseType(const std::string& typeName) const {
  const qn::cfg::SimpleType* simpleType = simpleTypes_.Find(typeName);
  return simpleType != nullptr ? simpleType->base_type() : typeName;
}

bool PropertyTypeRegistry::GetTypeDefault(const qn::cfg::CommonProperty& property,
                                          qn::cfg::Variant& defaultValue) const {
  // A property's own default wins over anything its type gives.
  if (property.has_default_value()) {
    defaultValue = property.default_value();
    return true;
  }
  std::string typeName = property.type();
  if (const qn::cfg::SimpleType* simpleType = simpleTypes_.Find(typeName)) {
    if (simpleType->has_default_value()) {
      defaultValue = simpleType->default_value();
      return true;
    }
    // For example, "SpeedSimpleType" with base "float" and no default of its own falls through to
    // the built-in float default of 0.
    typeName = simpleType->base_type();
  }
  if (const qn::cfg::Enumeration* enumeration = enumerations_.Find(typeName)) {
    if (!enumeration->default_value().empty()) {
      defaultValue.set_string_value(enumeration->default_value());
      return true;
    }
    // An enumeration with neither a default nor enumerants has no default.
    if (enumeration->enumerants_size() == 0) return false;
    defaultValue.set_string_value(enumeration->enumerants(0).name());
    return true;
  }
  return MakeBuiltInTypeDefault(typeName, defaultValue);
}

void PropertyTypeRegistry::ExportTo(qn::cfg::CommonPropertyInfo& catalogue) const {
  // The lists are filled in this order: categories, constants, simple types, enumerations, array
  // types.
  CopyAll(categories_, *catalogue.mutable_categories());
  CopyAll(constants_, *catalogue.mutable_constants());
  CopyAll(simpleTypes_, *catalogue.mutable_simple_types());
  CopyAll(enumerations_, *catalogue.mutable_enumerations());
  CopyAll(arrayTypes_, *catalogue.mutable_array_types());
}

void PropertyTypeRegistry::KeepThroughRollBack(const std::string& simpleTypeName) {
  if (!openTransaction_) return;
  // The pointer is recorded, and the roll-back re-registers it under its name.
  if (qn::cfg::SimpleType* kept = simpleTypes_.Find(simpleTypeName)) {
    keptThroughRollBack_.emplace_back(simpleTypeName, kept);
  }
}

PropertyTypeRegistry::Transaction::Transaction(PropertyTypeRegistry& registry)
    : registry_(registry), outermost_(!registry.openTransaction_) {
  if (outermost_) {
    registry_.openTransaction_.emplace(Snapshot{registry_.enumerations_, registry_.constants_,
                                                registry_.simpleTypes_, registry_.arrayTypes_,
                                                registry_.categories_});
  }
}

PropertyTypeRegistry::Transaction::~Transaction() {
  // Inner transactions neither restore nor release anything.
  if (!outermost_) return;
  if (!committed_) {
    Snapshot& saved = *registry_.openTransaction_;
    registry_.enumerations_ = saved.enumerations;
    registry_.constants_ = saved.constants;
    registry_.simpleTypes_ = saved.simpleTypes;
    registry_.arrayTypes_ = saved.arrayTypes;
    registry_.categories_ = saved.categories;
    for (const auto& [name, kept] : registry_.keptThroughRollBack_) {
      // A kept type is re-added only when the restored map has no entry under its name. Because it
      // is then referenced again, ReleaseUnreferenced leaves its owned_ entry alone.
      if (registry_.simpleTypes_.Find(name) == nullptr) registry_.simpleTypes_.Register(name, kept);
    }
  }
  registry_.keptThroughRollBack_.clear();
  registry_.openTransaction_.reset();
  // After a commit this deletes the entries that registrations replaced; after a roll-back it
  // deletes what was adopted meanwhile and not restored.
  registry_.ReleaseUnreferenced();
}

bool PropertyTypeRegistry::Transaction::Commit(bool result) {
  // Commit(false) leaves committed_ false, so the destructor rolls back; a later call can still
  // change the outcome.
  committed_ = result;
  return result;
}
