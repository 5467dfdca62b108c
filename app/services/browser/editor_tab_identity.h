#pragma once
// The keys under which the website's editors are known to this computer: the window
// identity of one editor window (the editor window memory and the browser's editor tab
// memory share it), the creation mint that lets the image editor recognise a repeated
// request for one new document, and the test that tells whether a tab already shows the
// document an address asks for.

#include <QString>
#include <QUrl>

namespace qm {

struct EditorIdentityOptions {
    QString activityId;
    QString conversationId;
    QString creationKey;
    bool newDocument = false;
};

// Every part trimmed:
//   a document id given:           account ":doc:" editor ":" document
//   a new document of a card:      account ":activity:" activity ":" editor [":" creation key]
//   otherwise (a conversation):    account ":conversation:" conversation ":" editor
// The editor is the kind as requested ("music" stays "music").
QString editorWindowIdentity(const QString &editor, const QString &documentId, const QString &accountId,
                             const EditorIdentityOptions &options = {});

// "d" and the first 16 lower-case hexadecimal digits of SHA-1(identity "|" preset "|"
// title) in UTF-8: always 17 characters.
QString editorCreationMint(const QString &identity, const QString &preset, const QString &title);

// Whether the tab at tabAddress shows the document wantedAddress asks for (the wanted
// address drives the test): same http(s) origin and path; the "mode" of an address
// without a document key, "new" (unless the tab has meanwhile gained a "project"),
// "aspect" (unless resuming) and every document key and "src" the wanted address
// carries must agree. Other query keys and the fragment do not matter; an address that
// does not parse is no match.
bool sameEditorDocument(const QString &wantedAddress, const QString &tabAddress);

// The address with everything after "#" dropped and one empty fragment: the text always
// ends in "#", so a hand-off carried in the fragment never reaches a key or the memory.
QString clearedEditorAddress(const QString &address);

// The key of one request in the editor tab memory: the trimmed identity, "::" and the
// cleared address; the cleared address alone when the identity is blank.
QString editorRequestKey(const QString &requestAddress, const QString &identity);

// Whether the address's query names a document ("board", "project", "resume" or
// "fromSceneList"); a request for a new document without one of them does not.
bool namesEditorDocument(const QString &address);

} // namespace qm
