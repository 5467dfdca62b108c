#pragma once
// The section of the agent's system prompt that names this computer's folders.

#include "services/device/approvals/user_folders.h"

#include <QString>

namespace qm {

// "## THIS COMPUTER" with the home, documents, desktop and downloads folders and the
// rule to use them exactly as written; empty when the home folder is not known.
QString userFoldersPromptSection(const UserFolders &folders);

} // namespace qm
