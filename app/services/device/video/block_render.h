#pragma once
// What a block goes through before it is rendered: its length, its slots filled with
// the caller's words, colours and media (the words as plain text, never markup), the
// listing order of the library; and the right-edge fill of a finished mp4.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// Slot name to a text, a bool or a finite number, by slot name (the order of a JSON
// object's keys means nothing).
using SlotValues = QList<QPair<QString, QVariant>>;

class BlockRender {
public:
    // A finite number above 0 from a number or a numeric text; none otherwise.
    static std::optional<double> durationArg(const QVariant &value);
    // The composition made seconds long: its data-duration changed, else an invisible
    // hold element of that length before </body>.
    static QString withDuration(const QString &html, std::optional<double> seconds);
    static SlotValues cleanValues(const QVariant &value);
    // The filled slots' values as source elements and one guarded script that applies
    // them when the page runs; unfilled declared slots are hidden.
    static QString applySlots(const QString &html, const QVariantMap &declarations, const SlotValues &values);
    // Escaped for a double-quoted attribute value.
    static QString attr(const QString &text);
    // JSON safe inside a script element (every "<" as \u003c).
    static QString inlineJson(const QVariant &value);
    // The public CDN's GSAP 3.14.2 replaced by the project's local copy.
    static QString withLocalGsap(const QString &html);
    static QString gsapCdnAddress() {
        return QStringLiteral("https://cdn.jsdelivr.net/npm/gsap@3.14.2/dist/gsap.min.js");
    }

    // The person's own blocks first, then the default starter set, then the others.
    static QVariantList rankBlocks(const QVariantList &entries);
    static QStringList slotNames(const QVariant &declared);

    // Fills a thin dark strip at the right edge of an mp4 in place; gives its width in
    // pixels (0: nothing done). Never fails.
    static QCoro::Task<int> fillRightStrip(QString file, QProcessEnvironment env, double seconds);
    // The dark columns counted from the right of 16-pixel grey rows.
    static int blackStripWidth(const QByteArray &bytes);
    // ffmpeg in the environment's search path; empty when none.
    static QString findOnPath(const QProcessEnvironment &env);
};

} // namespace qm
