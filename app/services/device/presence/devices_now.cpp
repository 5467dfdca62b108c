#include "services/device/presence/devices_now.h"

#include "foundation/values.h"

#include <cmath>

namespace qm {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// The record of the roster that is this computer: the last one that matches.
const QmDevice *selfRecord(const QList<QmDevice> &roster, const QString &selfId, const QString &selfMachineId) {
    const QmDevice *found = nullptr;
    for (const QmDevice &device : roster) {
        if (device.isThisMachine(selfId, selfMachineId))
            found = &device;
    }
    return found;
}

const QmDevice *firstOfKind(const QList<QmDevice> &roster, const QString &kind) {
    for (const QmDevice &device : roster) {
        if (device.kinds.contains(kind))
            return &device;
    }
    return nullptr;
}

qint64 wholeOrZero(const QVariant &value) { return isNumber(value) ? truncatedNumber(value).value_or(0) : 0; }

bool isTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }
bool isFalse(const QVariant &value) { return value.typeId() == QMetaType::Bool && !value.toBool(); }

QString platformSuffix(const QString &platform) {
    if (platform == QLatin1String("windows"))
        return QStringLiteral(" on Windows");
    if (platform == QLatin1String("macos"))
        return QStringLiteral(" on macOS");
    if (platform == QLatin1String("linux"))
        return QStringLiteral(" on Linux");
    return {};
}

} // namespace

QString DevicesNow::gb(double value) {
    if (value == std::floor(value) && std::isfinite(value))
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'f', 1);
}

QStringList DevicesNow::stateWords(const QVariantMap &facts) {
    QStringList out;
    const QVariant battery = facts.value(QStringLiteral("onBattery"));
    if (isTrue(battery)) {
        const QVariant pct = facts.value(QStringLiteral("batteryPct"));
        out.append(isNumber(pct) ? QStringLiteral("on battery, ") + QString::number(truncatedNumber(pct).value_or(0)) +
                                       QLatin1Char('%')
                                 : QStringLiteral("on battery"));
    } else if (isFalse(battery)) {
        out.append(QStringLiteral("plugged in"));
    }
    if (isTrue(facts.value(QStringLiteral("inUse"))))
        out.append(QStringLiteral("in use now"));
    const qint64 jobs =
        wholeOrZero(facts.value(QStringLiteral("turns"))) + wholeOrZero(facts.value(QStringLiteral("exports")));
    if (jobs > 0)
        out.append(QStringLiteral("busy with ") + QString::number(jobs) +
                   (jobs == 1 ? QStringLiteral(" job") : QStringLiteral(" jobs")));
    return out;
}

QStringList DevicesNow::describe(const QmDevice &device) {
    QStringList out;
    out.append((device.canCoordinateActivity() ? QStringLiteral("desktop app") : QStringLiteral("local node")) +
               platformSuffix(device.platform));
    const QVariantMap &facts = device.facts;
    QStringList specs;
    const QVariant cores = facts.value(QStringLiteral("cores"));
    if (isNumber(cores))
        specs.append(QString::number(truncatedNumber(cores).value_or(0)) + QStringLiteral(" cores"));
    const QVariant memory = facts.value(QStringLiteral("memoryGb"));
    if (isNumber(memory))
        specs.append(gb(memory.toDouble()) + QStringLiteral(" GB memory"));
    const QVariant gpu = facts.value(QStringLiteral("gpu"));
    if (gpu.typeId() == QMetaType::QString) {
        if (!gpu.toString().trimmed().isEmpty())
            specs.append(gpu.toString().trimmed());
        else if (gpu.toString().isEmpty())
            specs.append(QStringLiteral("built-in graphics only"));
    }
    if (!specs.isEmpty())
        out.append(specs.join(QStringLiteral(", ")));
    out.append(stateWords(facts));
    const QVariant disk = facts.value(QStringLiteral("diskFreeGb"));
    if (isNumber(disk) && disk.toDouble() < 2)
        out.append(QStringLiteral("its drive is nearly full"));
    return out;
}

QString DevicesNow::contextLine(const QList<QmDevice> &roster, bool typedHere, const QString &selfId,
                                const QString &selfMachineId) {
    if (roster.isEmpty())
        return {};
    const QmDevice *self = selfRecord(roster, selfId, selfMachineId);
    QStringList entries;
    QStringList inUse;
    for (const QmDevice &device : roster) {
        QStringList phrases;
        if (&device == self)
            phrases.append(QStringLiteral("this computer"));
        phrases.append(describe(device));
        entries.append(device.name + QStringLiteral(" (") + phrases.join(QStringLiteral("; ")) + QLatin1Char(')'));
        if (isTrue(device.facts.value(QStringLiteral("inUse"))))
            inUse.append(device.name);
    }
    QString out = QStringLiteral("DEVICES ON NOW (the person's computers with Quillmere open; browser tabs and phones "
                                 "are not listed): ") +
                  entries.join(kDot) + QLatin1Char('.');
    if (const QmDevice *turn = firstOfKind(roster, QStringLiteral("turn")))
        out += QStringLiteral(" Picked for agent turns: ") + turn->name + QLatin1Char('.');
    if (const QmDevice *render = firstOfKind(roster, QStringLiteral("render")))
        out += QStringLiteral(" Picked for long work (renders, exports): ") + render->name + QLatin1Char('.');
    if (typedHere) {
        out += QStringLiteral(" The person typed this message here, on ") +
               (self ? self->name : QStringLiteral("this computer")) + QLatin1Char('.');
    } else if (!inUse.isEmpty()) {
        out += QStringLiteral(" In use now: ") + inUse.join(QStringLiteral(", ")) + QLatin1Char('.');
    } else {
        out += QStringLiteral(" Which one the person is at is not known.");
    }
    out += QStringLiteral(" When long work runs on a computer other than the one they are at, say where and why.");
    return out;
}

std::optional<QVariantMap> DevicesNow::turnElsewhere(const QList<QmDevice> &roster, const QString &selfId,
                                                     const QString &selfMachineId) {
    const QmDevice *self = selfRecord(roster, selfId, selfMachineId);
    const QmDevice *picked = firstOfKind(roster, QStringLiteral("turn"));
    if (!picked || picked == self || !picked->canCoordinateActivity())
        return std::nullopt;
    QString why = picked->name + QStringLiteral(" is the computer picked for this kind of work");
    const QStringList pickedState = stateWords(picked->facts);
    if (!pickedState.isEmpty())
        why += QStringLiteral(" (") + pickedState.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (self) {
        const QStringList selfState = stateWords(self->facts);
        if (!selfState.isEmpty())
            why += QStringLiteral("; ") + self->name + QStringLiteral(" is ") + selfState.join(QStringLiteral(", "));
    }
    why += QLatin1Char('.');
    return QVariantMap{{QStringLiteral("where"), picked->name}, {QStringLiteral("why"), why}};
}

} // namespace qm
