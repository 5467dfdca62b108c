#include "damaged_data_screen.h"

#include <QDir>
#include <QFileInfo>

namespace qm {

using platform::DataReport;

namespace {

bool isKind(const platform::DamagedFile &d, const char *kind) { return d.kind == QLatin1String(kind); }

} // namespace

DamagedDataScreenModel::DamagedDataScreenModel(QObject *parent) : QObject(parent) {}

void DamagedDataScreenModel::show(const platform::DamagedFile &damaged) {
    m_damaged = damaged;
    m_confirming = false;
    m_error.clear();
    Q_EMIT changed();
}

void DamagedDataScreenModel::setError(const QString &error) {
    m_error = error;
    m_confirming = false;
    Q_EMIT changed();
}

QString DamagedDataScreenModel::title() const {
    return m_damaged.diskFull ? QStringLiteral("Your disk is full")
                              : QStringLiteral("Some of your data cannot be read");
}

QString DamagedDataScreenModel::fileName() const { return QFileInfo(m_damaged.file).fileName(); }

QString DamagedDataScreenModel::damageText() const {
    return QDir::toNativeSeparators(m_damaged.file) + QLatin1Char(' ') + m_damaged.damage + QLatin1Char('.');
}

QString DamagedDataScreenModel::holdsText() const {
    if (isKind(m_damaged, DataReport::kDocuments))
        return QStringLiteral("This file holds what you keep in Quillmere on this computer: your journal, chats, "
                              "cards, playlists and avatars.");
    if (isKind(m_damaged, DataReport::kInstallationKey))
        return QStringLiteral("This file holds the key that opens your documents on this computer. Without it "
                              "they cannot be opened, and a new key would not open them.");
    if (isKind(m_damaged, DataReport::kSecrets))
        return QStringLiteral("This file holds your saved sign-ins and the keys of your journal on this computer.");
    if (isKind(m_damaged, DataReport::kAccounts))
        return QStringLiteral("This file holds the accounts of this computer: without it nobody can sign in.");
    if (isKind(m_damaged, DataReport::kSession))
        return QStringLiteral("This file keeps you signed in on this computer.");
    if (isKind(m_damaged, DataReport::kSigningKey))
        return QStringLiteral("This file holds the key that signs your sign-ins on this computer.");
    if (isKind(m_damaged, DataReport::kSettings))
        return QStringLiteral("This file holds your settings on this computer: the look of the window, sounds and "
                              "what each page keeps.");
    if (isKind(m_damaged, DataReport::kPreferences))
        return QStringLiteral("This file holds your preferences on this computer and what Quillmere remembers "
                              "between starts.");
    return QString();
}

QString DamagedDataScreenModel::keptText() const {
    if (m_damaged.diskFull)
        return QStringLiteral("Nothing has been changed or deleted. Free some space on the disk, then start "
                              "Quillmere again.");
    if (m_damaged.unreadable)
        return QStringLiteral("Nothing has been changed or deleted: the file is kept as it is. Once it can be "
                              "opened again (its permissions, or the disk), start Quillmere again.");
    QString kept = m_damaged.keptAt == m_damaged.file
                       ? QStringLiteral("Nothing has been changed or deleted: the file is kept as it is.")
                       : QStringLiteral("Nothing has been deleted: the damaged file is kept at ") +
                             QDir::toNativeSeparators(m_damaged.keptAt) + QLatin1Char('.');
    if (!m_damaged.unsavedAt.isEmpty())
        kept += QStringLiteral(" What you wrote after the damage was found could not be saved in it and is kept "
                               "at ") +
                QDir::toNativeSeparators(m_damaged.unsavedAt) + QLatin1Char('.');
    return kept;
}

QString DamagedDataScreenModel::startOverLabel() const {
    return m_damaged.startOverLabel.isEmpty() ? QStringLiteral("Start over") : m_damaged.startOverLabel;
}

QString DamagedDataScreenModel::confirmText() const {
    QString consequence;
    if (isKind(m_damaged, DataReport::kDocuments))
        consequence = QStringLiteral("Quillmere will start with an empty document store.");
    else if (isKind(m_damaged, DataReport::kInstallationKey))
        consequence = QStringLiteral("Quillmere will make a new key and start with an empty document store; "
                                     "your documents stay sealed under the old key.");
    else if (isKind(m_damaged, DataReport::kSecrets))
        consequence = QStringLiteral("Quillmere will start with no saved sign-ins or keys: you may have to sign in "
                                     "to your connected services again.");
    else if (isKind(m_damaged, DataReport::kAccounts))
        consequence = QStringLiteral("Quillmere will start with no accounts; a new account does not open the data "
                                     "of the old ones.");
    QStringList moves;
    for (const QString &path : m_damaged.setAsideOnStartOver)
        moves << QFileInfo(path).fileName() + QStringLiteral(" is kept as ") +
                     QDir::toNativeSeparators(DataReport::asideName(path));
    return consequence + QLatin1Char(' ') + moves.join(QStringLiteral("; ")) + QStringLiteral(". Nothing is deleted.");
}

void DamagedDataScreenModel::quit() { Q_EMIT decided(false); }

void DamagedDataScreenModel::askStartOver() {
    if (!canStartOver())
        return;
    m_confirming = true;
    m_error.clear();
    Q_EMIT changed();
}

void DamagedDataScreenModel::cancel() {
    m_confirming = false;
    Q_EMIT changed();
}

void DamagedDataScreenModel::confirmStartOver() {
    if (!m_confirming || !canStartOver())
        return;
    Q_EMIT decided(true);
}

} // namespace qm
