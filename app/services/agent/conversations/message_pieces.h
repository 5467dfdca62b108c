#pragma once
// A message too long for one stored document (a document holds at most 1 MiB, and the
// cloud engine takes at most 10 MiB and 500 writes in one commit) is kept in pieces:
// its slot document holds the start of its words (what a reader that knows nothing of
// pieces shows) and every other field, and names the pieces that hold the rest; the
// pieces, documents of the slot's "pieces" collection, hold the whole text cut by its
// stored size, then the blocks with each text block standing for the stretch of the
// text it shows (the words are kept once). A message that fits stays one document, as
// it always was.
//
// The pieces of one copy of a message are a generation: their ids start with an id
// made from what they hold ("<generation>-p000001"), and each names it ("piecesOf").
// A save writes the new generation's pieces first, in as many commits as the limits
// ask, and the slot document last: until the slot names the new generation a reader
// finds the old copy whole; then the old generation's pieces are deleted. A save cut
// off between its commits leaves the old copy as it was (and the new pieces, which the
// next save of the same words writes over).
//
// Two older stored forms are still read: one document, and pieces "p000001"… holding
// the text and blocks as one JSON text.

#include "platform/documents/document_store.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

namespace qm::message_pieces {

// The most one piece holds, measured as the larger of its stored size in the embedded
// store (UTF-16) and in the cloud engine (UTF-8), leaving the rest of a document's
// 1 MiB to its path and its fields' names.
inline constexpr qsizetype kPieceBytes = 900 * 1024;
// The most characters of the words the slot document keeps itself when the rest is in
// pieces.
inline constexpr qsizetype kHeadChars = 64 * 1024;
// A slot document whose stored form may pass this many bytes is cut (the rest of the
// store's 1 MiB is left for its own framing of the fields).
inline constexpr qsizetype kWholeLimitBytes = 960 * 1024;
// What one commit of pieces may hold: under the cloud engine's 500 writes and 10 MiB
// a commit, and under the 4 MiB its emulator takes in one request, with room for the
// request's own framing.
inline constexpr int kCommitWrites = 400;
inline constexpr qsizetype kCommitBytes = 3 * 1024 * 1024 + 512 * 1024;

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
// The ids of the pieces a stored slot document names, in order (none when it is whole).
QStringList pieceIds(const QVariantMap &document);
// The digest a cut slot keeps of its whole words ("textDigest": SHA-256 of the UTF-8,
// in hex), so that a save can tell its copy is current without reading the pieces.
QString digest(const QString &words);
// An upper bound of a value's stored size in both the embedded store's measure and
// the cloud engine's.
qsizetype sizeBound(const QVariant &value);

// The slot's "pieces" collection.
platform::CollectionReference piecesOf(const platform::DocumentReference &slot);

// Writes pieces of the slot in commits that each stay under kCommitWrites writes and
// kCommitBytes, one after the other.
QCoro::Task<void> writePieces(platform::DocumentStore &store, platform::DocumentReference slot,
                              QList<QPair<QString, QVariantMap>> pieces);
// Deletes the slot's pieces of these ids, in commits of at most kCommitWrites.
QCoro::Task<void> removePieces(platform::DocumentStore &store, platform::DocumentReference slot, QStringList ids);

// The document with its whole text and blocks put back from its pieces, in order. A
// piece missing, of another write or unreadable leaves the start of the words with a
// line that says the rest could not be read (whole is then false).
QVariantMap joined(const QVariantMap &document, const QList<QVariantMap> &pieces, bool *whole = nullptr);

// Reads the pieces of each document of the messages collection that has any and puts
// the whole message back in its place.
QCoro::Task<void> join(platform::DocumentStore &store, platform::CollectionReference messages,
                       QList<QVariantMap> *documents);

} // namespace qm::message_pieces
