#pragma once

#include "connection/profiles/sftp_profile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class ConnectionFields;
class CredentialStore;
class HomeServices;
class PreferencesStore;

namespace profiles {

inline const QString ProfilesKey = QStringLiteral("quelm_file_profiles_v1");
inline const QString SelectedIdKey = QStringLiteral("quelm_file_selected_profile_id_v1");
inline const QString AutoConnectKey = QStringLiteral("quelm_file_autoconnect_v1");

// The credential store's entry for a profile's password.
QString passwordKey(const QString &id);

// The profile the fields and the menu button show: the first with the selected id, else the
// first of the list, else the empty profile (whose id is empty).
SftpProfile profileToShow(const QList<SftpProfile> &list, const std::optional<QString> &selectedId);
QString buttonLabel(const QList<SftpProfile> &list, const std::optional<QString> &selectedId);

inline const QString ToggleAuto = QStringLiteral("__toggle_auto");
inline const QString Save = QStringLiteral("__save");
inline const QString Delete = QStringLiteral("__delete");
inline const QString None = QStringLiteral("__none");

// One line of the profiles menu, as it is built when the menu opens.
struct MenuEntry {
    enum class Kind { Toggle, Divider, Action, Profile, Empty };
    Kind kind;
    QString value;
    QString text;
    bool enabled = true;
    bool on = false;  // the toggle's switch, or a profile's check mark

    friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};
QList<MenuEntry> menuEntries(const QList<SftpProfile> &list, const std::optional<QString> &selectedId,
                             bool autoConnect);

}  // namespace profiles

// Saved profiles and auto-connect. Passwords go only to the credential store; the preferences hold
// the rest.
class ProfileControl : public QObject {
    Q_OBJECT
public:
    // startConnect starts a connect from the fields, for auto-connect at start-up.
    ProfileControl(HomeServices &services, ConnectionFields &fields, PreferencesStore &preferences,
                   CredentialStore &credentials, std::function<void()> startConnect);

    const QList<SftpProfile> &_profiles() const { return m_profiles; }
    const std::optional<QString> &_selectedProfileId() const { return m_selectedId; }
    bool _autoConnect() const { return m_autoConnect; }
    // Tests set the fields through this, then the profiles say they changed.
    struct Fields {
        QList<SftpProfile> &_profiles;
        std::optional<QString> &_selectedProfileId;
        bool &_autoConnect;
    };
    void changeForTest(const std::function<void(Fields)> &change);

    QCoro::Task<void> loadProfiles();
    // Writes the list, then the passwords that changed. A password the store refuses is reported
    // here, once; a failure of the preferences is thrown.
    QCoro::Task<void> saveProfiles();
    void setAutoConnect(bool on);
    void loadAutoConnect();
    QCoro::Task<void> loadPrefsAndMaybeAutoconnect();
    QCoro::Task<void> deleteSelectedProfile();
    QCoro::Task<void> saveCurrentAsProfile();
    // After a connect: the selected profile takes the fields as they are now. Throws when saving fails.
    QCoro::Task<void> updateSelectedFromFields();
    // A choice in the menu; shownAtBuild is the profile the button showed when the menu was built.
    // Actions and profiles are told apart by the entry's kind, never by its value.
    // A failure is shown behind its prefix.
    QCoro::Task<void> chooseProfileMenu(profiles::MenuEntry entry, SftpProfile shownAtBuild);

signals:
    void changed();

private:
    QCoro::Task<void> choose(profiles::MenuEntry entry, SftpProfile shownAtBuild);
    void applyProfile(const SftpProfile &profile);
    // The save itself: gives the reason a password could not be stored, if one could not.
    QCoro::Task<std::optional<QString>> writeProfiles();
    void writeList();
    void reportStoreFailure(const std::optional<QString> &reason);
    // Reads the password of a profile that could not be read before; true when it now could.
    QCoro::Task<bool> rereadPassword(QString id);
    void takeStoredPassword(const QString &id, const std::optional<QString> &stored);

    HomeServices &m_services;
    ConnectionFields &m_fields;
    PreferencesStore &m_preferences;
    CredentialStore &m_credentials;
    const std::function<void()> m_startConnect;
    QList<SftpProfile> m_profiles;
    std::optional<QString> m_selectedId;
    bool m_autoConnect = false;
    // What the credential store holds for each id, as far as this run has read or written it (none:
    // no entry). An id missing here was never read, and its entry is left alone.
    QHash<QString, std::optional<QString>> m_inStore;
    // Ids whose entry a save is writing: another save leaves them to it, and it writes again when
    // the password changed meanwhile, so an older password never lands after a newer one.
    QSet<QString> m_writing;
};
