// The properties of QXDb that the host tool knows by name: the kind of value each takes, a
// line of help, and the names close to a mistyped one. The component's own member table
// stays the authority on what exists; this table gives the words around it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class ValueKind { kText, kWholeNumber, kSmallNumber, kTrueFalse };

struct PropertyInfo {
    std::string_view name;
    ValueKind kind;
    std::string_view help;
    bool listed;  // printed when a run has settings and no action
};

std::span<const PropertyInfo> KnownProperties();
// Compared ignoring ASCII case, as the component compares names.
const PropertyInfo* FindProperty(std::string_view name);
// Known names that a typing slip away from name, closest first.
std::vector<std::string_view> SimilarPropertyNames(std::string_view name);
// "a whole number", "true or false", ...: what a property of this kind takes.
std::string_view KindWords(ValueKind kind);
bool IsPasswordName(std::string_view name);
