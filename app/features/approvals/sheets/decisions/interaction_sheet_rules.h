#pragma once
// The words, icons and links of the interaction approval sheet, worked out from the
// event alone (pure): what kind of interaction it is, where it goes, what the person
// may edit, the platform's open button and its app link, and the notice after an
// answer. Types and platforms are compared lower-cased; types are not trimmed.

#include "models/publishing/action_required_item.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <optional>

namespace qm {

// One row of the interaction types.
struct InteractionType {
    QString heading;
    QString icon; // a Font Awesome solid glyph
    bool editable = false;
    QString textLabel; // the editable text's section label
    QString copyNoun;  // "comment" or "quote"; empty without an editable text
    QString verb;      // in the outside platform's notice
    QString past;
    QString notice; // the notice of "like" and "follow"; empty for the others
};

// The notice after an answer.
struct InteractionOutcome {
    QString title;
    QString message;
    QColor background;
    bool operator==(const InteractionOutcome &) const = default;
};

class InteractionSheetRules {
public:
    static constexpr int kTextLimit = 2000;
    static constexpr int kQuoteLimit = 60;
    static constexpr int kPreviewLimit = 80;

    // The interaction type lower-cased (not trimmed); empty when missing.
    static QString typeOf(const ActionRequiredItem &item);
    static InteractionType type(const QString &lowerType);
    // Outside platform: the text trimmed and lower-cased is neither empty nor "quillmere".
    static bool isExternalPlatform(const QString &platform);
    // The open button's label and icon; the platform lower-cased, not trimmed.
    static QString openLabel(const QString &platform);
    static QString platformIcon(const QString &platform);
    // Whether the platform icon comes from the brands face.
    static bool platformIconIsBrand(const QString &platform);
    // The app link tried before the address, for a platform already trimmed and
    // lower-cased; none without the segment it needs. The id is percent-encoded.
    static std::optional<QString> deepLink(const QString &platform, const QString &address);
    // The post address that may be opened: an https address with a host and no
    // user-info; none for anything else (http, javascript:, file:, a relative text).
    static std::optional<QUrl> safePostAddress(const QString &address);
    static QString subheading(const ActionRequiredItem &item);
    // The one sentence of a type without editable text; empty when none is shown.
    static QString summary(const ActionRequiredItem &item);
    // The outside platform's notice.
    static QString externalNotice(const QString &lowerType);
    static QString accountLine(const QString &avatarName);
    // The "Post" notice's words when the post cannot be opened.
    static QString postFallback(const QString &preview, const QString &address, const QString &postId);
    // The text field's starting words: the description, else the body.
    static QString startingText(const ActionRequiredItem &item);
    // "Copy Comment", and "Comment copied." after a copy.
    static QString copyLabel(const QString &noun);
    static QString copiedWords(const QString &noun);
    static InteractionOutcome outcome(bool approve, bool external, bool success, const QString &message);
};

} // namespace qm
