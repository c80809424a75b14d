// Small file helpers for the archive tests, on Win32 (under Wine) and natively.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace ziptest {

// A build-machine path in the form the test program's platform opens ("Z:\..." under Wine).
std::string HostPath(const std::string& buildPath);
std::string Join(const std::string& a, const std::string& b);  // with the platform's separator
// An empty scratch folder of that name below the tests' scratch root (removed and made again).
std::string FreshDir(const std::string& name);
bool MakeDirs(const std::string& path);
bool RemoveTree(const std::string& path);
bool WriteFile(const std::string& path, const std::string& content);
bool ReadFile(const std::string& path, std::string* content);
bool Exists(const std::string& path);
// Every file and folder below dir: relative name ('/' separators) -> "D" or "F" followed by the content.
std::map<std::string, std::string> Snapshot(const std::string& dir);
// Names (not paths) of the files in dir whose names end in suffix, sorted.
std::vector<std::string> ListFiles(const std::string& dir, const std::string& suffix);

}  // namespace ziptest
