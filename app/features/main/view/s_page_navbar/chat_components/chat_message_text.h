#pragma once
// What a chat message tile shows, worked out in C++ so the view only draws: the side,
// the run corners and spacing, the quote, the attachments (and which addresses open),
// the meta line with its read tick, the emphasis of the other side's text, and the
// avatar results a message may carry (with their description repair).

#include "models/chat_message.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct ChatTileInput {
    Message message;
    bool isAvatarChat = false;
    std::optional<QDateTime> peerReadAt;
    bool isFirstInRun = true;
    bool isLastInRun = true;
    bool isHighlighted = false;
    QString signedInUid;
};

// The row of one message as the list's delegate reads it ("kind" "message").
QVariantMap chatTileRow(const ChatTileInput &input, const QDateTime &now);

// The other side's text with single asterisks as emphasis: {"text", "italic"} pieces;
// white-space-only pieces between matches are dropped, emphasised ones trimmed.
QVariantList emphasisSegments(const QString &content);

// Whether an attachment's address may be opened: http or https with a host and no
// user part, or a file of the application's own object storage.
bool chatAttachmentOpens(const QString &url);

// Undoes UTF-8 read as Latin-1, only where the code units are exactly the bytes of
// valid UTF-8 holding at least one non-ASCII character; anything else (genuine
// Latin-1 such as "café", text above U+00FF) is returned unchanged.
QString repairMisreadUtf8(const QString &text);

// One avatar of an "avatar_results" message.
struct ChatAvatarResult {
    QString id;
    QString name = QStringLiteral("Anonymous");
    QString imageUrl;
    QString description;
    QString userId;
    std::optional<qint64> matchScore;

    static ChatAvatarResult fromMap(const QVariantMap &map);
    QVariantMap toMap() const;
    bool operator==(const ChatAvatarResult &) const = default;
};
// The results of a message's content: a JSON list of maps, else none.
std::optional<QList<ChatAvatarResult>> avatarResultsOf(const QString &content);
// "Found N avatar(s) in sync".
QString avatarResultsHeader(qsizetype count);
// The badge colour of a score ("#E64CAF50" for 80 and above ...).
QString getMatchScoreColor(qint64 score);

} // namespace qm
