#pragma once
// Small text helpers of the chats:
//  - thread titles for messages that are only attachments (filesTitle, TitleFile),
//    and the fixed instruction that stands in for an empty message sent with files
//    (agentMessageText, messageWords);
//  - isSafeChipText: whether a suggested question may be shown as a tappable chip;
//  - spokenText: the answer part of a message that echoes a spoken exchange.
// None of them keeps state or fails.

#include <QList>
#include <QString>

namespace qm {

// One attached file as the title helpers see it.
struct TitleFile {
    QString type;        // "image", "carousel", "video", "audio", "music", "document", or anything else
    QString url;         // address or path
    QString displayName; // optional
};

// The instruction sent to the agent in place of an empty message with files.
inline constexpr const char *kFilesOnlyInstruction =
    "[The user sent the attached file(s) with no message. Look at what they attached and respond to it; "
    "if what they want done with it is unclear, ask.]";

// "" for no files; "Photo", "Video", "Audio", "Document: <name>" or "Document" for
// one; "<n> photos", "<n> videos", "<n> audio files", "<n> documents" for several of
// one kind; "<n> files" for mixed kinds.
QString filesTitle(const QList<TitleFile> &files);

// The kind of a file for titles: "image", "video", "audio" or "document".
QString titleFileKind(const TitleFile &file);

// The typed text trimmed; the fixed instruction when that is empty and files are
// attached; "" otherwise.
QString agentMessageText(const QString &typed, bool hasFiles);

// A stored message's typed words: trimmed, "" when it is the files-only instruction.
QString messageWords(const QString &text);

// False when the text matches the unsafe pattern (sexual, self-harm, violence,
// drugs, slurs), anywhere and ignoring case.
bool isSafeChipText(const QString &text);

// For "You asked me: ...\nMy answer: ..." the answer, trimmed (the whole text when
// the answer is empty); any other text unchanged.
QString spokenText(const QString &text);

} // namespace qm
