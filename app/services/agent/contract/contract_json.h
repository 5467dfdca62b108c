#pragma once
// Reads the contract tables from their JSON resource files.
//
// QJsonDocument sorts the keys of an object and keeps no difference between whole
// and real numbers; the tables need both (their entries are read and shown in their
// stated order, and a limit of 7 is a whole number while 0.4 is not). So the
// tables are read by this small reader of strict JSON into ContractValue:
// objects keep their order, a number without a fraction or exponent is whole, and
// null or a repeated key in one object is refused (a table has no use for either).

#include "services/agent/contract/contract_tables.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qm {

// The two tables, JSON files beside this header compiled into the library as resources
// (app/CMakeLists.txt makes every .json file under app/ a resource of the QML module).
inline constexpr const char *kActivityTableResource = ":/qt/qml/Quillmere/services/agent/contract/activity_table.json";
inline constexpr const char *kPermissionsTableResource =
    ":/qt/qml/Quillmere/services/agent/contract/permissions_table.json";

// The value of a JSON text, or nothing with the reason in *error ("line L, column C:
// what was wrong").
std::optional<ContractValue> parseContractJson(const QByteArray &text, QString *error = nullptr);

// The table in a resource (or any file). A file that cannot be read or does not hold
// a JSON object stops the program with a message naming the file: the tables are
// part of the program, so running on without them would only fail later and quietly.
ContractValue loadContractTable(const QString &path);

} // namespace qm
