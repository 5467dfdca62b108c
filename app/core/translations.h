#pragma once
// The text of a translation key ("sign_in", "please_enter_a_valid_email") in the
// current language, for code below the start-up that loads the tables: the
// start-up installs the lookup when the library loads; without one, or for a key the
// tables lack, the key itself is the text. QML reads the same as the singleton Tr:
//   Text { text: Tr.t("sign_in") }

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace qm {

void installTranslator(std::function<QString(const QString &key)> lookup);
QString translate(const QString &key);

class TrQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tr)
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString t(const QString &key) const { return translate(key); }
};

} // namespace qm
