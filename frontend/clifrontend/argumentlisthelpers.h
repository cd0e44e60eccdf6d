#pragma once

#include <string>
#include <utility>
#include <vector>

// Helpers that collect the further arguments of an option straight from the argument vector
// while the option parser handles that option. They share getopt's scan index (optind) and
// current option argument (optarg): whatever they take, they step optind past, so that
// getopt_long goes on after it.

// True for an element that starts with '-' and whose second character is not a decimal digit:
// "-" and "--" are options, "-5" is an ordinary argument so negative numbers can be collected.
bool IsOption(const char* text);

// Takes the element at optind unless it is an option or past the end; on false neither
// `text` nor optind changes.
bool GetNextArg(char* const argv[], int argc, std::string& text);

// Appends optarg (when `includeOptionArgument` and there is one), then every following
// element up to the next option. Always true.
bool GetArgList(bool includeOptionArgument, char* const argv[], int argc, std::vector<std::string>& list);

// Appends (first, second) pairs up to the next option. With `includeOptionArgument` the
// element before optind (the option's own argument given as a separate element) starts the
// first pair. True when at least one pair was read and none was left incomplete; pairs read
// before a false result stay appended.
bool GetArgPairs(bool includeOptionArgument, char* const argv[], int argc,
                 std::vector<std::pair<std::string, std::string>>& pairs);

// Removes the first of the `argc` leading elements that begins with `name` (a prefix match)
// and moves the later ones down; argv[argc] stays a null pointer afterwards.
bool RemoveArg(int& argc, char* argv[], const std::string& name);

// RemoveArg for each name in turn; true only when every name removed an element.
bool RemoveArgs(int& argc, char* argv[], const std::vector<std::string>& names);
