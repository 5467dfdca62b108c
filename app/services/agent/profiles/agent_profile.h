#pragma once
// One of the person's agents: the primary agent ("Companion" until renamed), a further
// personal agent, or one of the four built-in object agents (video, music, board,
// image) that own conversations about one kind of object and are never stored.
//
// Personal agents are stored one document each in `users/{uid}/agents`, the document
// id being the agent id. The reading rules are lenient where a missing or odd value
// has an obvious meaning (a blank name reads as "Companion", a "tools" value that is
// not a list reads as "every tool"), and strict where a value cannot be text: such a
// document is reported with AgentProfileError and left as it is in the store.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A stored agent document that cannot be read (a field that must be text is not).
class AgentProfileError : public std::runtime_error {
public:
    AgentProfileError(const QString &documentId, const QString &message);

    const QString &documentId() const { return m_documentId; }
    const QString &message() const { return m_message; }

private:
    QString m_documentId;
    QString m_message;
};

struct AgentProfile {
    static constexpr const char *kPrimaryId = "primary";
    static constexpr const char *kDefaultName = "Companion";
    static constexpr const char *kPersonal = "personal";
    static constexpr const char *kObject = "object";

    QString id;
    // Never empty for a profile read from the store.
    QString name;
    std::optional<QString> imageUrl;
    bool isPrimary = false;
    // "personal" or "object".
    QString kind = QString::fromLatin1(kPersonal);
    // Scope lists; none means unrestricted, an empty list means nothing at all.
    std::optional<QStringList> tools;
    std::optional<QStringList> mcpApps;
    std::optional<QStringList> skills;
    std::optional<QString> tagline;
    std::optional<QString> systemPrompt;

    bool operator==(const AgentProfile &other) const = default;

    // A profile from a document id and its stored data. Throws AgentProfileError when
    // "name", "imageUrl", "kind", "systemPrompt" or "tagline" holds something that is
    // not text (null counts as absent).
    static AgentProfile fromDoc(const QString &documentId, const QVariantMap &data);
    // The stored form: "name", "imageUrl" (null when none), "isPrimary", "kind"
    // always; "tools", "mcpApps", "skills", "systemPrompt", "tagline" when present.
    QVariantMap toMap() const;

    // The scope checks: true when the matching list is none, else whether it holds
    // the name exactly.
    bool allows(const QString &toolName) const;
    bool allowsMcpApp(const QString &appName) const;
    bool allowsSkill(const QString &skillName) const;

    bool isObjectAgent() const { return kind == QLatin1String(kObject); }

    // The primary agent the registry creates for a person without agents.
    static AgentProfile defaultPrimary();
    // The built-in object agents, in their fixed order: video, music, board, image.
    static const QList<AgentProfile> &objectAgents();

    // The name rule: trimmed; empty or exactly "Your AI Assistant" reads as "Companion".
    static QString readName(const QString &stored);
    // Display order: primary agents first, then by lower-cased name in character-code
    // order (stable for equal names).
    static void sortForDisplay(QList<AgentProfile> &profiles);
};

} // namespace qm
