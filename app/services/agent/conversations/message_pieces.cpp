#include "services/agent/conversations/message_pieces.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QCryptographicHash>
#include <QUuid>

namespace qm::message_pieces {

namespace {

const QString kText = QStringLiteral("text");
const QString kBlocks = QStringLiteral("blocks");
const QString kWrite = QStringLiteral("piecesOf");
const QString kPart = QStringLiteral("part");
const QString kTextSize = QStringLiteral("textSize");
const QString kTextDigest = QStringLiteral("textDigest");
const QString kBlockCount = QStringLiteral("blockCount");

// A text's size in the larger of the embedded store's measure (UTF-16) and the
// cloud's (UTF-8), counted without encoding it.
qsizetype textBytes(QStringView text) {
    qsizetype utf8 = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // A surrogate pair is four bytes in UTF-8, two for each half.
        utf8 += u < 0x80 ? 1 : (u < 0x800 || c.isSurrogate()) ? 2 : 3;
    }
    return std::max(utf8, 2 * text.size());
}

// An upper bound of a value's stored size in both measures.
qsizetype sizeBound(const QVariant &value) {
    constexpr qsizetype kPerValue = 16;
    switch (value.typeId()) {
    case QMetaType::QString:
        return kPerValue + textBytes(value.toString());
    case QMetaType::QByteArray:
        return kPerValue + 2 * value.toByteArray().size();
    case QMetaType::QVariantList: {
        qsizetype n = kPerValue;
        for (const QVariant &v : value.toList())
            n += sizeBound(v);
        return n;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        qsizetype n = kPerValue;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            n += textBytes(it.key()) + sizeBound(it.value());
        return n;
    }
    default:
        return kPerValue + 16;
    }
}

QString pieceId(qsizetype index) { return QStringLiteral("p%1").arg(index, 6, 10, QLatin1Char('0')); }

// Where a cut of text at about `at` keeps a surrogate pair whole.
qsizetype cutAt(const QString &text, qsizetype at) {
    if (at >= text.size())
        return text.size();
    return text.at(at - 1).isHighSurrogate() ? at - 1 : at;
}

QString unreadLine() {
    return QStringLiteral("\n\n_The rest of this answer could not be read: part of it is missing from this "
                          "computer's store._");
}

} // namespace

Cut cut(const QVariantMap &document) {
    if (sizeBound(document) <= kWholeLimitBytes)
        return {document, {}};
    const QString text = document.value(kText).toString();
    const QString whole = QString::fromUtf8(
        json::encode(QVariantMap{{kText, document.value(kText)}, {kBlocks, document.value(kBlocks)}}));
    Cut out;
    const QString write = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (qsizetype from = 0, index = 1; from < whole.size(); ++index) {
        const qsizetype to = cutAt(whole, from + kPieceChars);
        out.pieces.append({pieceId(index), QVariantMap{{kWrite, write}, {kPart, whole.mid(from, to - from)}}});
        from = to;
    }
    // The slot keeps every other field, the start of the words as a reader without
    // pieces shows them, and the blocks that are not words.
    out.document = document;
    const QString head = text.left(cutAt(text, std::min(text.size(), kHeadChars)));
    QVariantList blocks{QVariantMap{{QStringLiteral("type"), kText}, {kText, head}}};
    for (const QVariant &b : document.value(kBlocks).toList()) {
        if (b.toMap().value(QStringLiteral("type")).toString() != kText && sizeBound(b) < 16 * 1024)
            blocks.append(b);
    }
    out.document.insert(kText, head);
    out.document.insert(kBlocks, blocks);
    if (sizeBound(out.document) > kWholeLimitBytes)
        out.document.insert(kBlocks, QVariantList{blocks.first()});
    out.document.insert(QString::fromLatin1(kPiecesField), qint64(out.pieces.size()));
    out.document.insert(kWrite, write);
    out.document.insert(kTextSize, qint64(text.size()));
    out.document.insert(kTextDigest, digest(text));
    out.document.insert(kBlockCount, qint64(document.value(kBlocks).toList().size()));
    return out;
}

bool isCut(const QVariantMap &document) { return document.value(QString::fromLatin1(kPiecesField)).toLongLong() > 0; }

QString digest(const QString &words) {
    return QString::fromLatin1(QCryptographicHash::hash(words.toUtf8(), QCryptographicHash::Sha256).toHex());
}

platform::CollectionReference piecesOf(const platform::DocumentReference &slot) {
    return slot.collection(QStringLiteral("pieces"));
}

QVariantMap joined(const QVariantMap &document, const QList<QVariantMap> &pieces, bool *whole) {
    QVariantMap out = document;
    const qint64 count = document.value(QString::fromLatin1(kPiecesField)).toLongLong();
    const QString write = document.value(kWrite).toString();
    out.remove(QString::fromLatin1(kPiecesField));
    out.remove(kWrite);
    out.remove(kTextSize);
    out.remove(kTextDigest);
    out.remove(kBlockCount);
    QString json;
    bool complete = count > 0 && pieces.size() == count;
    for (qsizetype i = 0; complete && i < pieces.size(); ++i) {
        if (pieces.at(i).value(kWrite).toString() != write) {
            complete = false;
            break;
        }
        json += pieces.at(i).value(kPart).toString();
    }
    std::optional<QVariantMap> back = complete ? json::decodeMap(json.toUtf8()) : std::nullopt;
    complete = back && back->value(kText).typeId() == QMetaType::QString;
    if (complete) {
        out.insert(kText, back->value(kText));
        out.insert(kBlocks, back->value(kBlocks));
    } else {
        // The start of the words stays, with the line that says the rest is gone: the
        // store keeps everything it has.
        const QString head = document.value(kText).toString() + unreadLine();
        out.insert(kText, head);
        out.insert(kBlocks, QVariantList{QVariantMap{{QStringLiteral("type"), kText}, {kText, head}}});
    }
    if (whole)
        *whole = complete;
    return out;
}

QCoro::Task<void> join(platform::DocumentStore &store, platform::CollectionReference messages,
                       QList<QVariantMap> *documents) {
    for (QVariantMap &document : *documents) {
        const qint64 count = document.value(QString::fromLatin1(kPiecesField)).toLongLong();
        if (count <= 0)
            continue;
        const platform::CollectionReference pieces =
            piecesOf(messages.doc(document.value(QStringLiteral("id")).toString()));
        QList<QVariantMap> read;
        try {
            for (qint64 i = 1; i <= count; ++i) {
                const platform::DocumentSnapshot piece = co_await store.get(pieces.doc(pieceId(i)));
                if (!piece.exists)
                    break;
                read.append(piece.data);
            }
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("conversations"),
                       QStringLiteral("a long message's pieces were not read: %1").arg(QString::fromUtf8(e.what())));
        }
        // The whole text is decoded away from the program's thread (megabytes of JSON).
        auto joining = [document, read] {
            bool whole = false;
            QVariantMap out = joined(document, read, &whole);
            return qMakePair(out, whole);
        };
        const QPair<QVariantMap, bool> back = co_await runOnWorker(std::move(joining));
        document = back.first;
        const bool whole = back.second;
        if (!whole)
            log::debug(
                QStringLiteral("conversations"),
                QStringLiteral("a long message's pieces are not all there (%1 of %2)").arg(read.size()).arg(count));
    }
}

} // namespace qm::message_pieces
