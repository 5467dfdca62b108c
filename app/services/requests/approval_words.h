#pragma once
// The words of a device ask as the request cards and pushes show them: the question,
// the line on who asked and why, a line on what a Python program does, and the labels
// of the two answers (by the kind of action: run, delete one, delete many, install,
// anything else).

#include <QString>

#include <optional>

namespace qm {

// Who asks and why: the agent's name, whether the person was at this computer, the
// policy's reason, and the device that asked (its label, "your phone").
struct ApprovalAsker {
    std::optional<QString> agentName;
    bool attended = true;
    QString reason;
    std::optional<QString> requesterLabel;
};

struct ApprovalWords {
    // The question put to the person.
    QString title;
    // Who asked, and why ("" when the person asked at this computer without a reason).
    QString reasonLine;
    // What a Python program does ("" for other asks).
    QString body;
    QString yes;
    QString no;

    static ApprovalWords of(const QString &action, const QString &target, const QString &what,
                            const ApprovalAsker &asker = {});
    // A target of several lines one of which starts like Python ("import x", "def f",
    // "print(", "class C", "from a.b import c").
    static bool looksLikePython(const QString &text);
};

} // namespace qm
