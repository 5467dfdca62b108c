#pragma once
// A message too long for one stored document (the store keeps at most 1 MiB in one)
// is kept in pieces: its slot document holds the start of its words (what a reader
// that knows nothing of pieces shows) and every other field, and says how many pieces
// follow; the pieces, documents of the slot's "pieces" collection, hold the whole
// text and blocks as one JSON text cut in parts. They are written in the same commit
// as the slot, so a slot never names pieces that are not there, and each piece names
// the write it belongs to ("piecesOf"), so pieces left from a longer earlier copy are
// never mixed in. A message that fits stays one document, as it always was.

#include "platform/documents/document_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QVariantMap>

namespace qm::message_pieces {

// The most characters of the JSON text one piece holds, and of the words the slot
// document keeps itself when the rest is in pieces (both well under the limit in
// UTF-16 and in UTF-8).
inline constexpr qsizetype kPieceChars = 192 * 1024;
inline constexpr qsizetype kHeadChars = 64 * 1024;
// A slot document whose stored form may pass this many bytes is cut (the rest of the
// store's 1 MiB is left for its own framing of the fields).
inline constexpr qsizetype kWholeLimitBytes = 960 * 1024;

// The field of the slot document that counts its pieces.
inline constexpr const char *kPiecesField = "pieces";

// The slot document to write and its pieces, by id in the slot's "pieces" collection:
// the document itself and no pieces when it fits.
struct Cut {
    QVariantMap document;
    QList<QPair<QString, QVariantMap>> pieces;
};
Cut cut(const QVariantMap &document);

// Whether a stored slot document is kept in pieces.
bool isCut(const QVariantMap &document);
// The digest a cut slot keeps of its whole words ("textDigest": SHA-256 of the UTF-8,
// in hex), so that a save can tell its copy is current without reading the pieces.
QString digest(const QString &words);

// The slot's "pieces" collection.
platform::CollectionReference piecesOf(const platform::DocumentReference &slot);

// The document with its whole text and blocks put back from its pieces, in order. A
// piece missing, of another write or unreadable leaves the start of the words with a
// line that says the rest could not be read (whole is then false).
QVariantMap joined(const QVariantMap &document, const QList<QVariantMap> &pieces, bool *whole = nullptr);

// Reads the pieces of each document of the messages collection that has any and puts
// the whole message back in its place.
QCoro::Task<void> join(platform::DocumentStore &store, platform::CollectionReference messages,
                       QList<QVariantMap> *documents);

} // namespace qm::message_pieces
