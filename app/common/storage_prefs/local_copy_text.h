#pragma once
// The sealing of a local list split in two, so that the encoding and sealing of a long
// list can run on a worker while its writing stays on the thread that owns the
// preferences: what seals it is taken first, the text is made anywhere, then stored.

#include <QByteArray>
#include <QString>
#include <QVariantList>

namespace qm::StoragePrefs {

struct StoredListText;
// The plain text of a taken list (opened when sealed), and that text decoded; both
// safe on any thread and throwing as readJsonListKey does.
QByteArray openJsonListBytes(const StoredListText &taken);
QVariantList decodeJsonListBytes(const StoredListText &taken, const QByteArray &text);

struct ListSeal {
    QString key;
    QString owner;
    QByteArray sealKey;
    QByteArray context;
};
// Throws LocalCopyError when the account's key is not unlocked.
ListSeal takeListSeal(const QString &key);
// The text writeJsonListKey keeps for list; safe on any thread. Throws LocalCopyError
// when the list cannot be sealed.
QString sealListText(const ListSeal &seal, const QVariantList &list);
// Keeps text under key for owner (another account's copy set aside first).
void storeListText(const QString &key, const QString &owner, const QString &text);
// How many times this process wrote the list under key: a read taken before that
// finds the count changed was overtaken by a write.
quint64 jsonListWrites(const QString &key);

} // namespace qm::StoragePrefs
