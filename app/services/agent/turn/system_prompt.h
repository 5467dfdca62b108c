#pragma once
// The system message that opens every agent turn on this computer: a fixed body of
// instructions cut to the tools the turn offers, then the context of this turn (the
// computer's folders, the speaking agent's name and brief, the skills installed here
// and the backend's context text for that agent). Also the two smaller texts the turn
// service places elsewhere: the line about the person's computers that are on now,
// and the block listing the files attached to the person's message.
//
// The texts are plain text with markdown headings; the model reads them as written.
// Nothing here keeps state except the replaceable devices-line function.

#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace qm {

// The agent the turn speaks as: its id, its name and the brief its person wrote.
struct PromptSpeaker {
    QString id;
    QString name;
    QString brief;
};

// The shell that the `bash` tool runs on this platform.
enum class PromptShell { PowerShell, Posix };

struct SystemPromptInputs {
    // The tool names offered at the turn's first step (only membership counts).
    QSet<QString> offeredTools;
    std::optional<PromptSpeaker> speaker;
    // The agent id the turn service was made for (empty for the chat's own service).
    QString agentId;
    // The skills this agent may use here: maps with "name" and "description".
    QVariantList skillIndex;
    // The backend's context text for the speaker, as last cached.
    QString contextText;
    // The section naming this computer's folders (empty when the home is unknown).
    QString foldersSection;
    PromptShell shell = PromptShell::Posix;
    // The program the `bash` tool runs on a POSIX system ("bash" or "sh").
    QString posixShell = QStringLiteral("sh");
};

class SystemPrompt {
public:
    // The whole system message.
    static QString build(const SystemPromptInputs &inputs);
    // The system message of a turn with the live sources filled in: this platform's
    // shell, this computer's folders and the cached backend context of the speaker.
    static QString forTurn(const QSet<QString> &offeredTools, const std::optional<PromptSpeaker> &speaker,
                           const QString &agentId, const QVariantList &skillIndex);

    // The fixed body, cut to the offered tools.
    static QString basePrompt(const QSet<QString> &offeredTools, PromptShell shell,
                              const QString &posixShell = QStringLiteral("sh"));
    // The name section for a speaker's name (empty for an empty name).
    static QString nameSection(const QString &name);
    // The brief section (empty for a blank brief).
    static QString briefSection(const QString &brief);
    // The skills section (empty for an empty index).
    static QString skillsSection(const QVariantList &skillIndex);
    // The block appended to the person's words for their attachments (maps with
    // "url", "type", "title" and "metadata"); empty when none has a url.
    static QString attachmentBlock(const QVariantList &attachments);

    // The speaker of a turn: the registry's active agent when agentId is empty, else
    // the profile with that id, else the active agent.
    static std::optional<PromptSpeaker> speakerFor(const QString &agentId);
    // The key of the backend context: the speaker's id, else agentId, else "primary".
    static QString speakerId(const std::optional<PromptSpeaker> &speaker, const QString &agentId);

    // The shell of this platform and, on a POSIX system, the program the `bash` tool
    // runs: "bash" when it is installed, else "sh".
    static PromptShell platformShell();
    static QString posixShellName();

    // The devices line, given whether the person typed the message: a replaceable
    // function; the default gives the empty text while no device roster is known.
    using DevicesLineFunction = std::function<QString(bool typedByPerson)>;
    static DevicesLineFunction &devicesLine();
    static void resetDevicesLine();
};

} // namespace qm
