#pragma once

#include "connection/profiles/sftp_profile.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QuelmFileHomeState;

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

// Saved profiles and auto-connect over the state's fields. Passwords go only to the credential
// store; the preferences hold the rest.
class ProfileControl {
public:
    explicit ProfileControl(QuelmFileHomeState &state);

    QCoro::Task<void> loadProfiles();
    QCoro::Task<void> saveProfiles();  // throws what the stores throw
    void applyProfile(const SftpProfile &profile);
    QCoro::Task<void> setAutoConnect(bool on);
    QCoro::Task<void> loadAutoConnect();
    QCoro::Task<void> loadPrefsAndMaybeAutoconnect();
    QCoro::Task<void> deleteSelectedProfile();
    QCoro::Task<void> saveCurrentAsProfile();
    // After a connect: the selected profile takes the fields as they are now. Throws when saving fails.
    QCoro::Task<void> updateSelectedFromFields();
    // A choice in the menu; shownAtBuild is the profile the button showed when the menu was built.
    QCoro::Task<void> choose(QString value, SftpProfile shownAtBuild);

private:
    QuelmFileHomeState &m_state;
};
