// The package manifest of a bundle in the Windows package manager's format (one YAML file, the singleton
// form), so that administrators can roll the bundle out with the tools they use.
#pragma once

#include <string>

// <bundle without .exe>.yaml beside the bundle.
std::string ManifestPath(const std::string& bundle);

// Writes the manifest of the bundle at bundlePath (its SHA-256, its architecture) for the setup.cfg at cfgPath:
// the entry an installation writes into the list of programs (display name, publisher, version, the uninstall
// key as product code), the switches of unattended runs and what their exit codes mean.
bool WriteManifest(const std::string& cfgPath, const std::string& bundlePath, const std::string& manifestPath,
                   std::string* error);
