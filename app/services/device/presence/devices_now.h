#pragma once
// The person's devices as the agent is told about them: the devices line of the
// agent's context (which computers are on, what each is like, which is picked for
// which kind of work) and the where-and-why note of a card run that will run on
// another computer.

#include "services/device/presence/qm_device.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

class DevicesNow {
public:
    DevicesNow() = delete;

    // The devices line; empty for an empty roster. typedHere: the person typed the
    // current message on this computer.
    static QString contextLine(const QList<QmDevice> &roster, bool typedHere, const QString &selfId,
                               const QString &selfMachineId);
    // {"where", "why"} when the computer picked for agent turns is another desktop
    // computer than this one; none otherwise.
    static std::optional<QVariantMap> turnElsewhere(const QList<QmDevice> &roster, const QString &selfId,
                                                    const QString &selfMachineId);
    // The description phrases of one device.
    static QStringList describe(const QmDevice &device);
    // The state phrases of a facts object (power, in use, busy).
    static QStringList stateWords(const QVariantMap &facts);
    // A number of GiB without decimals when whole, else with one.
    static QString gb(double value);
};

} // namespace qm
