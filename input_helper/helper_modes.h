#pragma once
// The input helper's command line: --install, --uninstall and --serve; the answer is
// only the exit code: 0 done (also: serve found another serving helper in this login
// session), 1 unknown mode, 2 no right to use the uinput device, 3 no install folder or
// the copy failed, 4 the service definition or the service failed (also: serve could not
// make its socket). The helper writes no log and shows nothing.

#include <string>
#include <vector>

namespace qm::helper {

enum ExitCode { kDone = 0, kUnknownMode = 1, kNoInputRights = 2, kInstallFailed = 3, kServiceFailed = 4 };

inline constexpr const char *kServiceName = "quillmere-input-helper.service";

int runHelper(const std::vector<std::string> &args);

// The value of "--client" (or another option) after the first argument, the last one
// winning; empty when absent or when it is the last argument.
std::string optionValue(const std::vector<std::string> &args, const std::string &name);

// The per-user service definition that starts the installed helper to serve the given
// desktop program; empty when a path cannot be written into it (a line break).
std::string serviceDefinition(const std::string &installedHelper, const std::string &client);
// A path quoted for a service's command line (systemd's quoting and % specifiers).
std::string quoteForUnit(const std::string &path);

// Folders and files of an installation (under the user's data and configuration
// folders); empty when HOME and the XDG folders are all unset.
std::string installFolder();
std::string installedHelperPath();
std::string serviceFilePath();

} // namespace qm::helper
