#include "services/device/approvals/user_folders_prompt.h"

namespace qm {

QString userFoldersPromptSection(const UserFolders &folders) {
    if (folders.home.isEmpty())
        return {};
#ifdef Q_OS_WIN
    const QString guessed = QStringLiteral("`C:\\Users\\user\\\u2026`");
#else
    const QString guessed = QStringLiteral("`/home/user/\u2026`");
#endif
    return QStringLiteral("\n\n## THIS COMPUTER\nHome: ") + folders.home + QStringLiteral("\nDocuments: ") +
           folders.documents + QStringLiteral("\nDesktop: ") + folders.desktop + QStringLiteral("\nDownloads: ") +
           folders.downloads +
           QStringLiteral("\nThese are the real folders of this computer: use them exactly as written, and never guess "
                          "a path such as ") +
           guessed + QLatin1Char('.');
}

} // namespace qm
