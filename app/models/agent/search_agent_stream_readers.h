#pragma once
// Readers shared by the turn event records: strict reads that throw
// AnswerEventTypeError on a value of the wrong kind, and text forms of present keys
// (the text forms of one value are qm::textForm and its siblings in foundation/values.h).

#include "foundation/values.h"
#include "models/agent/search_agent_stream_models.h"

#include <QVariant>

#include <initializer_list>
#include <optional>

namespace qm::events {

// A key holding null counts as absent.
bool present(const QVariantMap &map, const char *key);
// The first present key's value.
std::optional<QVariant> firstPresent(const QVariantMap &map, std::initializer_list<const char *> keys);

bool isText(const QVariant &v);
using qm::isNumber;
using qm::isWholeNumber;
bool isTrue(const QVariant &v);  // the value true, not the text "true"
bool isFalse(const QVariant &v); // the value false, not the text "false"

// The text form (qm::textForm) of the first present key, or none.
std::optional<QString> textFormOf(const QVariantMap &map, std::initializer_list<const char *> keys);
// The text form, absent when none of the keys is present or the text is empty.
std::optional<QString> nonEmptyTextFormOf(const QVariantMap &map, std::initializer_list<const char *> keys);

// Strict reads of the first present key.
std::optional<QString> strictText(const QVariantMap &map, std::initializer_list<const char *> keys);
std::optional<qint64> strictInt(const QVariantMap &map, const char *key);
std::optional<QVariantMap> strictMap(const QVariantMap &map, const char *key);
std::optional<QVariantList> strictList(const QVariantMap &map, std::initializer_list<const char *> keys);

// A map value (map or hash) as a map with text keys.
QVariantMap asMap(const QVariant &v);
QVariantList asList(const QVariant &v);

using qm::truncatedNumber;

} // namespace qm::events
