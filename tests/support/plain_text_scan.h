#pragma once
// Finds words left readable on disk: every file under a folder (hidden ones and
// those of sub-folders included) is searched for the words as UTF-8, UTF-16BE and
// UTF-16LE bytes, the forms a store may keep text in.

#include <QString>
#include <QStringList>

namespace qm::test {

// One file that holds the words, with the forms they were found in ("UTF-8",
// "UTF-16BE", "UTF-16LE").
struct PlainTextHit {
    QString file; // relative to the folder searched
    QStringList forms;
};

// Files larger than maxBytes are searched in their first maxBytes only.
QList<PlainTextHit> filesHoldingPlainText(const QString &root, const QString &words,
                                          qint64 maxBytes = 64LL * 1024 * 1024);
// The same as readable lines ("prefs/preferences.json: UTF-8"), empty when nothing
// was found: for EXPECT_EQ(..., QStringList()).
QStringList plainTextFound(const QString &root, const QString &words, qint64 maxBytes = 64LL * 1024 * 1024);

} // namespace qm::test
