#pragma once
// Whether the companion may call the person, and on which number: the call settings
// kept by the website (two consent scopes, the words shown for them and their
// version) and the consent saved with those exact words. Another number than the
// sign-in number is proved by a texted code on a second sign-in instance
// ("phone-verify"), so the person's own sign-in is never touched.

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace platform {
class AuthService;
}

struct ApiResponse;

class PhoneCallsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // "setup" or "number" (the record has a number and it is not being changed).
    Q_PROPERTY(QString card READ card NOTIFY changed)
    Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY changed)
    Q_PROPERTY(bool serviceBox READ serviceBox WRITE setServiceBox NOTIFY changed)
    Q_PROPERTY(bool promoBox READ promoBox WRITE setPromoBox NOTIFY changed)
    Q_PROPERTY(bool useSignInNumber READ useSignInNumber WRITE setUseSignInNumber NOTIFY changed)
    Q_PROPERTY(QString signInMasked READ signInMasked NOTIFY changed)
    Q_PROPERTY(QString phoneMasked READ phoneMasked NOTIFY changed)
    Q_PROPERTY(bool service READ service NOTIFY changed)
    Q_PROPERTY(bool promo READ promo NOTIFY changed)
    Q_PROPERTY(QString serviceText READ serviceText NOTIFY changed)
    Q_PROPERTY(QString promoText READ promoText NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString numberInput READ numberInput WRITE setNumberInput NOTIFY changed)
    Q_PROPERTY(QString codeInput READ codeInput WRITE setCodeInput NOTIFY changed)
    // A code was texted: the number is fixed and the code is asked for.
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)

public:
    using QObject::QObject;

    // The name of the second sign-in instance that proves a number.
    static constexpr const char *kPhoneAuthName = "phone-verify";
    static constexpr int kCodeLength = 6;

    // The number without blanks, "-", "(" and ")".
    static QString e164(const QString &typed);
    // "+", a first digit from 1 to 9, then 7 to 14 further digits.
    static bool isValidNumber(const QString &typed);
    // The words of a refusal: "data" → "detail", else "statusMessage", else "message".
    static QString detail(const QByteArray &body);

    bool loading() const { return m_loading; }
    bool hasRecord() const { return m_record.has_value(); }
    QString errorText() const { return m_error; }
    bool busy() const { return m_busy; }
    QString card() const;
    bool editing() const { return m_editing; }
    void setEditing(bool on);
    bool serviceBox() const { return m_serviceBox; }
    void setServiceBox(bool on);
    bool promoBox() const { return m_promoBox; }
    void setPromoBox(bool on);
    bool useSignInNumber() const { return m_useSignIn; }
    void setUseSignInNumber(bool on);
    QString signInMasked() const { return recordText("signin_phone_masked"); }
    QString phoneMasked() const { return recordText("phone_masked"); }
    bool service() const { return m_record && m_record->value(QStringLiteral("service")) == QVariant(true); }
    bool promo() const { return m_record && m_record->value(QStringLiteral("promo")) == QVariant(true); }
    QString serviceText() const { return text("service"); }
    QString promoText() const { return text("promo"); }
    QString notice() const { return text("notice"); }
    QString numberInput() const { return m_number; }
    void setNumberInput(const QString &text);
    QString codeInput() const { return m_code; }
    // At most six characters are kept.
    void setCodeInput(const QString &text);
    bool codeSent() const { return m_verificationId.has_value(); }
    QString status() const { return m_status; }

    Q_INVOKABLE void load();
    // "Send code", or "Check code and save" once a code was sent.
    Q_INVOKABLE void submitNumber();
    // "Save" with the sign-in number.
    Q_INVOKABLE void saveWithSignInNumber();
    Q_INVOKABLE void toggle(const QString &scope, bool on);
    Q_INVOKABLE void removeNumber();
    Q_INVOKABLE void startChangingNumber();
    Q_INVOKABLE void cancelEditing();

    QCoro::Task<void> loadTask();
    QCoro::Task<void> sendCodeTask();
    QCoro::Task<void> checkCodeTask();
    QCoro::Task<void> saveConsentTask(std::optional<QString> phoneToken);
    QCoro::Task<void> postMeTask(QVariantMap action);
    // The consent object as sent, keys in their order of meaning.
    QVariantMap consentBody(const std::optional<QString> &phoneToken) const;

Q_SIGNALS:
    void changed();

private:
    QString recordText(const char *key) const;
    QString text(const char *key) const;
    QString shown(const QString &scope) const;
    // The consent with the ID token of the number's sign-in, then that sign-in ended
    // (also when the save fails).
    QCoro::Task<void> saveWithPhoneUser(platform::AuthService &phoneAuth);

    std::optional<QVariantMap> m_record;
    QString m_error;
    bool m_loading = true;
    bool m_busy = false;
    bool m_editing = false;
    bool m_serviceBox = false;
    bool m_promoBox = false;
    bool m_useSignIn = true;
    QString m_number;
    QString m_code;
    std::optional<QString> m_verificationId;
    QString m_status;
};

} // namespace qm
