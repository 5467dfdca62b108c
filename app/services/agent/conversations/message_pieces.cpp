#include "services/agent/conversations/message_pieces.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QCryptographicHash>
#include <QStringView>

namespace qm::message_pieces {

namespace {

const QString kText = QStringLiteral("text");
const QString kBlocks = QStringLiteral("blocks");
const QString kType = QStringLiteral("type");
const QString kWrite = QStringLiteral("piecesOf");
const QString kPart = QStringLiteral("part");
const QString kTextSize = QStringLiteral("textSize");
const QString kTextDigest = QStringLiteral("textDigest");
const QString kBlockCount = QStringLiteral("blockCount");
// How many of the pieces hold the text (the rest hold the blocks); only the form that
// keeps the words once has it.
const QString kTextPieces = QStringLiteral("textPieces");
// Where a block's words stand in the message's text, in place of the words themselves.
const QString kTextAt = QStringLiteral("textAt");
// Block words shorter than this are kept in the block as they are.
constexpr qsizetype kReferFrom = 256;

// One UTF-16 unit's stored size in the larger of the two measures: two bytes in the
// embedded store, and one to three in UTF-8 (a surrogate pair is four, two a half).
inline qsizetype unitBytes(char16_t u) { return u >= 0x800 && (u < 0xD800 || u > 0xDFFF) ? 3 : 2; }

// A text's size in the larger of the embedded store's measure (UTF-16) and the
// cloud's (UTF-8), counted without encoding it.
qsizetype textBytes(QStringView text) {
    qsizetype n = 0;
    for (const QChar c : text)
        n += unitBytes(c.unicode());
    return n;
}

QString oldPieceId(qsizetype index) { return QStringLiteral("p%1").arg(index, 6, 10, QLatin1Char('0')); }
QString pieceId(const QString &generation, qsizetype index) {
    return QStringLiteral("%1-p%2").arg(generation).arg(index, 6, 10, QLatin1Char('0'));
}

// The text in parts of at most kPieceBytes each, never parting a surrogate pair.
QStringList partsOf(const QString &text) {
    QStringList parts;
    qsizetype from = 0;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype b = unitBytes(text.at(i).unicode());
        if (bytes + b > kPieceBytes && i > from) {
            qsizetype at = i;
            if (text.at(at).isLowSurrogate() && at - 1 > from && text.at(at - 1).isHighSurrogate())
                --at;
            parts.append(text.mid(from, at - from));
            from = at;
            bytes = textBytes(QStringView(text).mid(at, i - at));
        }
        bytes += b;
    }
    if (from < text.size())
        parts.append(text.mid(from));
    return parts;
}

// The blocks with the words of each long block that the text holds replaced by where
// they stand in it ("textAt": [from, length]), looked for from where the last one
// ended.
QVariantList blocksOverText(const QVariantList &blocks, const QString &text) {
    QVariantList out;
    out.reserve(blocks.size());
    qsizetype cursor = 0;
    for (const QVariant &b : blocks) {
        QVariantMap block = b.toMap();
        const QVariant words = block.value(kText);
        if (b.typeId() == QMetaType::QVariantMap && words.typeId() == QMetaType::QString &&
            words.toString().size() >= kReferFrom) {
            const QString w = words.toString();
            qsizetype at = QStringView(text).indexOf(w, cursor);
            if (at < 0)
                at = QStringView(text).indexOf(w);
            if (at >= 0) {
                block.remove(kText);
                block.insert(kTextAt, QVariantList{qint64(at), qint64(w.size())});
                cursor = at + w.size();
                out.append(block);
                continue;
            }
        }
        out.append(b);
    }
    return out;
}

// The blocks with their words put back from the text; nullopt when a block points
// outside it.
std::optional<QVariantList> blocksWithText(const QVariantList &blocks, const QString &text) {
    QVariantList out;
    out.reserve(blocks.size());
    for (const QVariant &b : blocks) {
        QVariantMap block = b.toMap();
        if (b.typeId() != QMetaType::QVariantMap || !block.contains(kTextAt)) {
            out.append(b);
            continue;
        }
        const QVariantList at = block.value(kTextAt).toList();
        const qint64 from = at.value(0).toLongLong();
        const qint64 length = at.value(1).toLongLong();
        if (at.size() != 2 || from < 0 || length < 0 || from + length > text.size())
            return std::nullopt;
        block.remove(kTextAt);
        block.insert(kText, text.mid(from, length));
        out.append(block);
    }
    return out;
}

QString unreadLine() {
    return QStringLiteral("\n\n_The rest of this answer could not be read: part of it is missing from this "
                          "computer's store._");
}

// The text and blocks of the older form: one JSON text of both cut in parts.
std::optional<QPair<QVariant, QVariant>> joinedJson(const QList<QVariantMap> &pieces) {
    QString json;
    for (const QVariantMap &p : pieces)
        json += p.value(kPart).toString();
    const std::optional<QVariantMap> back = json::decodeMap(json.toUtf8());
    if (!back || back->value(kText).typeId() != QMetaType::QString)
        return std::nullopt;
    return qMakePair(back->value(kText), back->value(kBlocks));
}

// The text and blocks of the form that keeps the words once.
std::optional<QPair<QVariant, QVariant>> joinedParts(const QVariantMap &document, const QList<QVariantMap> &pieces) {
    const qint64 textPieces = document.value(kTextPieces).toLongLong();
    if (textPieces < 0 || textPieces > pieces.size())
        return std::nullopt;
    qsizetype textChars = 0;
    for (qsizetype i = 0; i < textPieces; ++i)
        textChars += pieces.at(i).value(kPart).toString().size();
    QString text;
    text.reserve(textChars);
    QString blocksJson;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        (i < textPieces ? text : blocksJson) += pieces.at(i).value(kPart).toString();
    if (text.size() != document.value(kTextSize).toLongLong())
        return std::nullopt;
    const std::optional<QVariantMap> back = json::decodeMap(blocksJson.toUtf8());
    if (!back)
        return std::nullopt;
    const std::optional<QVariantList> blocks = blocksWithText(back->value(kBlocks).toList(), text);
    if (!blocks)
        return std::nullopt;
    return qMakePair(QVariant(text), QVariant(*blocks));
}

} // namespace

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

Cut cut(const QVariantMap &document) {
    if (sizeBound(document) <= kWholeLimitBytes)
        return {document, {}};
    const QString text = document.value(kText).toString();
    const QVariantList blocks = document.value(kBlocks).toList();
    const QStringList textParts = partsOf(text);
    const QStringList blockParts =
        partsOf(QString::fromUtf8(json::encode(QVariantMap{{kBlocks, blocksOverText(blocks, text)}})));
    const QString words = digest(text);
    // The generation is named by what its pieces hold: the same words and blocks saved
    // again make the same pieces under the same ids.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(words.toLatin1());
    for (const QString &p : blockParts)
        hash.addData(p.toUtf8());
    const QString generation = QString::fromLatin1(hash.result().toHex().left(16));

    Cut out;
    qsizetype index = 1;
    for (const QStringList *parts : {&textParts, &blockParts}) {
        for (const QString &part : *parts) {
            out.pieces.append({pieceId(generation, index), QVariantMap{{kWrite, generation}, {kPart, part}}});
            ++index;
        }
    }
    // The slot keeps every other field, the start of the words as a reader without
    // pieces shows them, and the blocks that are not words.
    out.document = document;
    qsizetype headChars = std::min(text.size(), kHeadChars);
    if (headChars < text.size() && headChars > 0 && text.at(headChars - 1).isHighSurrogate())
        --headChars;
    const QString head = text.left(headChars);
    QVariantList kept{QVariantMap{{kType, kText}, {kText, head}}};
    for (const QVariant &b : blocks) {
        if (b.toMap().value(kType).toString() != kText && sizeBound(b) < 16 * 1024)
            kept.append(b);
    }
    out.document.insert(kText, head);
    out.document.insert(kBlocks, kept);
    if (sizeBound(out.document) > kWholeLimitBytes)
        out.document.insert(kBlocks, QVariantList{kept.first()});
    out.document.insert(QString::fromLatin1(kPiecesField), qint64(out.pieces.size()));
    out.document.insert(kTextPieces, qint64(textParts.size()));
    out.document.insert(kWrite, generation);
    out.document.insert(kTextSize, qint64(text.size()));
    out.document.insert(kTextDigest, words);
    out.document.insert(kBlockCount, qint64(blocks.size()));
    return out;
}

bool isCut(const QVariantMap &document) { return document.value(QString::fromLatin1(kPiecesField)).toLongLong() > 0; }

QStringList pieceIds(const QVariantMap &document) {
    const qint64 count = document.value(QString::fromLatin1(kPiecesField)).toLongLong();
    // A count no save of this program makes (a damaged document) names nothing.
    if (count <= 0 || count > 1'000'000)
        return {};
    const bool partsForm = document.contains(kTextPieces);
    const QString generation = document.value(kWrite).toString();
    QStringList ids;
    ids.reserve(count);
    for (qint64 i = 1; i <= count; ++i)
        ids.append(partsForm ? pieceId(generation, i) : oldPieceId(i));
    return ids;
}

QString digest(const QString &words) {
    // The UTF-8 is made and hashed a stretch at a time (a long answer's whole UTF-8 would
    // be a second copy of its words, and three times its length while it is made). A
    // stretch never ends between the two halves of a pair, so the stretches' UTF-8 put
    // together is the whole text's, lone halves and all.
    constexpr qsizetype kStretch = 16 * 1024;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringView text(words);
    for (qsizetype from = 0; from < text.size();) {
        qsizetype to = std::min(text.size(), from + kStretch);
        if (to < text.size() && text.at(to - 1).isHighSurrogate() && text.at(to).isLowSurrogate())
            ++to;
        hash.addData(text.mid(from, to - from).toUtf8());
        from = to;
    }
    return QString::fromLatin1(hash.result().toHex());
}

platform::CollectionReference piecesOf(const platform::DocumentReference &slot) {
    return slot.collection(QStringLiteral("pieces"));
}

QCoro::Task<void> writePieces(platform::DocumentStore &store, platform::DocumentReference slot,
                              QList<QPair<QString, QVariantMap>> pieces) {
    const platform::CollectionReference collection = piecesOf(slot);
    qsizetype next = 0;
    while (next < pieces.size()) {
        auto batch = store.batch();
        qsizetype bytes = 0;
        while (next < pieces.size() && batch.size() < kCommitWrites) {
            const qsizetype size = sizeBound(pieces.at(next).second) + collection.path().size() + 64;
            if (batch.size() > 0 && bytes + size > kCommitBytes)
                break;
            batch.set(collection.doc(pieces.at(next).first), pieces.at(next).second);
            bytes += size;
            ++next;
        }
        co_await batch.commit();
    }
}

QCoro::Task<void> removePieces(platform::DocumentStore &store, platform::DocumentReference slot, QStringList ids) {
    const platform::CollectionReference collection = piecesOf(slot);
    for (qsizetype from = 0; from < ids.size(); from += kCommitWrites) {
        auto batch = store.batch();
        for (qsizetype i = from; i < std::min(ids.size(), from + kCommitWrites); ++i)
            batch.remove(collection.doc(ids.at(i)));
        co_await batch.commit();
    }
}

QVariantMap joined(const QVariantMap &document, const QList<QVariantMap> &pieces, bool *whole) {
    QVariantMap out = document;
    const qint64 count = document.value(QString::fromLatin1(kPiecesField)).toLongLong();
    const QString write = document.value(kWrite).toString();
    for (const QString &field :
         {QString::fromLatin1(kPiecesField), kWrite, kTextSize, kTextDigest, kBlockCount, kTextPieces})
        out.remove(field);
    bool complete = count > 0 && pieces.size() == count;
    for (qsizetype i = 0; complete && i < pieces.size(); ++i)
        complete = pieces.at(i).value(kWrite).toString() == write;
    std::optional<QPair<QVariant, QVariant>> back;
    if (complete)
        back = document.contains(kTextPieces) ? joinedParts(document, pieces) : joinedJson(pieces);
    complete = back.has_value();
    if (complete) {
        out.insert(kText, back->first);
        out.insert(kBlocks, back->second);
    } else {
        // The start of the words stays, with the line that says the rest is gone: the
        // store keeps everything it has.
        const QString head = document.value(kText).toString() + unreadLine();
        out.insert(kText, head);
        out.insert(kBlocks, QVariantList{QVariantMap{{kType, kText}, {kText, head}}});
    }
    if (whole)
        *whole = complete;
    return out;
}

QCoro::Task<void> join(platform::DocumentStore &store, platform::CollectionReference messages,
                       QList<QVariantMap> *documents) {
    for (QVariantMap &document : *documents) {
        const QStringList ids = pieceIds(document);
        if (ids.isEmpty())
            continue;
        const platform::CollectionReference pieces =
            piecesOf(messages.doc(document.value(QStringLiteral("id")).toString()));
        QList<QVariantMap> read;
        try {
            for (const QString &pieceId : ids) {
                const platform::DocumentSnapshot piece = co_await store.get(pieces.doc(pieceId));
                if (!piece.exists)
                    break;
                read.append(piece.data);
            }
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("conversations"),
                       QStringLiteral("a long message's pieces were not read: %1").arg(QString::fromUtf8(e.what())));
        }
        // The whole text is put back away from the program's thread (megabytes).
        auto joining = [document, read] {
            bool whole = false;
            QVariantMap out = joined(document, read, &whole);
            return qMakePair(out, whole);
        };
        const QPair<QVariantMap, bool> back = co_await runOnWorker(std::move(joining));
        document = back.first;
        if (!back.second)
            log::debug(QStringLiteral("conversations"),
                       QStringLiteral("a long message's pieces are not all there (%1 of %2)")
                           .arg(read.size())
                           .arg(ids.size()));
    }
}

} // namespace qm::message_pieces
