#include "desktop/views/media_library/library_location_card.h"

#include <QPointer>

namespace qm {

LibraryLocationCardModel::LibraryLocationCardModel(QObject *parent) : QObject(parent) { load(); }

void LibraryLocationCardModel::load() {
    m_checking = true;
    Q_EMIT changed();
    m_location = LibraryLocationService::resolve();
    m_checking = false;
    Q_EMIT changed();
}

QString LibraryLocationCardModel::summary() const {
    if (!hasLibrary())
        return {};
    if (m_location->assets < 1)
        return QStringLiteral("Empty — no assets indexed yet");
    return QString::number(m_location->assets) + QStringLiteral(" assets · ") +
           LibraryLocationService::formatBytes(m_location->bytes);
}

QVariantMap LibraryLocationCardModel::switchQuestion(const LibraryFolderInspection &inspection,
                                                     const std::optional<LibraryLocation> &current) {
    QString text = inspection.path + QStringLiteral("\n\n");
    QString confirmLabel;
    switch (inspection.kind) {
    case FolderKind::existingLibrary:
        text += QStringLiteral("Found an existing Quillmere library here:\n\n") + QString::number(inspection.assets) +
                QStringLiteral(" assets · ") + LibraryLocationService::formatBytes(inspection.bytes) +
                QStringLiteral("\n\nQuillmere will use this library.");
        confirmLabel = QStringLiteral("Use This Library");
        break;
    case FolderKind::empty:
        text += QStringLiteral("This folder is empty, so your library will start with no assets.");
        if (current && current->path && !current->path->isEmpty())
            text += QStringLiteral("\n\nYour current library stays where it is and is NOT moved or deleted:\n") +
                    *current->path;
        confirmLabel = QStringLiteral("Use Empty Folder");
        break;
    case FolderKind::unindexedMedia:
        text += QStringLiteral("This folder has media files that are not in a Quillmere library yet (found at least ") +
                QString::number(inspection.mediaFiles) +
                QStringLiteral(").\n\nQuillmere will start using this folder now. The existing files stay exactly "
                               "where they are, and will appear in your library once they have been indexed.");
        confirmLabel = QStringLiteral("Use This Folder");
        break;
    case FolderKind::unusable:
        return {};
    }
    if (inspection.freeBytes && *inspection.freeBytes < kLowSpace)
        text += QStringLiteral("\n\nOnly ") + LibraryLocationService::formatBytes(*inspection.freeBytes) +
                QStringLiteral(" free on this drive.");
    return {{QStringLiteral("title"), QStringLiteral("Use this folder?")},
            {QStringLiteral("text"), text},
            {QStringLiteral("confirm"), confirmLabel}};
}

QCoro::Task<bool> LibraryLocationCardModel::confirm(QVariantMap question) {
    if (m_answer)
        m_answer->complete(false);
    Completer<bool> answer;
    m_answer = answer;
    Q_EMIT confirmRequested(question.value(QStringLiteral("title")).toString(),
                            question.value(QStringLiteral("text")).toString(),
                            question.value(QStringLiteral("confirm")).toString());
    const bool yes = co_await answer;
    co_return yes;
}

void LibraryLocationCardModel::answerConfirm(bool confirmed) {
    if (std::optional<Completer<bool>> waiting = std::exchange(m_answer, std::nullopt))
        waiting->complete(confirmed);
}

void LibraryLocationCardModel::changeFolder(const QString &path) { spawn(changeFolderNow(path)); }

QCoro::Task<void> LibraryLocationCardModel::changeFolderNow(QString path) {
    if (path.trimmed().isEmpty() || m_working || fromEnvironment())
        co_return;
    QPointer<LibraryLocationCardModel> self(this);
    m_working = true;
    Q_EMIT changed();
    const LibraryFolderInspection inspection = LibraryLocationService::inspect(path);
    m_working = false;
    Q_EMIT changed();
    if (inspection.kind == FolderKind::unusable) {
        Q_EMIT messageRequested(QStringLiteral("Cannot use that folder"), inspection.message.value_or(QString()));
        co_return;
    }
    auto asking = confirm(switchQuestion(inspection, m_location));
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    m_working = true;
    Q_EMIT changed();
    if (inspection.kind == FolderKind::empty || inspection.kind == FolderKind::unindexedMedia) {
        // A new library only gets an empty catalogue; the files in it stay as they are.
        if (const std::optional<QString> failure = LibraryLocationService::initialiseEmptyLibrary(inspection.path)) {
            m_working = false;
            Q_EMIT changed();
            Q_EMIT messageRequested(QStringLiteral("Could not prepare that folder"), *failure);
            co_return;
        }
    }
    const std::optional<QString> failure = LibraryLocationService::setLocation(inspection.path);
    m_working = false;
    Q_EMIT changed();
    if (failure) {
        Q_EMIT messageRequested(QStringLiteral("Could not save the location"), *failure);
        co_return;
    }
    load();
    Q_EMIT notice(QStringLiteral("Library location updated"));
}

void LibraryLocationCardModel::resetToDefault() { spawn(resetToDefaultNow()); }

QCoro::Task<void> LibraryLocationCardModel::resetToDefaultNow() {
    if (m_working || !canUseDefault())
        co_return;
    QPointer<LibraryLocationCardModel> self(this);
    auto asking = confirm({{QStringLiteral("title"), QStringLiteral("Use the default folder?")},
                           {QStringLiteral("text"),
                            QStringLiteral("Quillmere will go back to using its default library folder.\n\nYour "
                                           "current library is not moved or deleted — you can point back to it at "
                                           "any time.")},
                           {QStringLiteral("confirm"), QStringLiteral("Use Default")}});
    const bool yes = co_await std::move(asking);
    if (!self || !yes)
        co_return;
    m_working = true;
    Q_EMIT changed();
    const std::optional<QString> failure = LibraryLocationService::resetToDefault();
    m_working = false;
    Q_EMIT changed();
    if (failure) {
        Q_EMIT messageRequested(QStringLiteral("Could not reset"), *failure);
        co_return;
    }
    load();
}

} // namespace qm
