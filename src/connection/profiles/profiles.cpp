// Saved connection profiles and auto-connect: the preferences hold the list, the credential store
// the passwords.
#include "profiles.h"

#include "base/errors.h"
#include "common/services.h"
#include "connection/connection_fields.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"

#include <QDateTime>

namespace profiles {

QString passwordKey(const QString &id)
{
    return QStringLiteral("quelm_file_profile_") + id;
}

SftpProfile profileToShow(const QList<SftpProfile> &list, const std::optional<QString> &selectedId)
{
    // A selected id that is not in the list falls through to the first profile, as if nothing were
    // selected.
    if (selectedId)
        for (const SftpProfile &p : list)
            if (p.id == *selectedId)
                return p;
    if (!list.isEmpty())
        return list.first();
    return SftpProfile();
}

QString buttonLabel(const QList<SftpProfile> &list, const std::optional<QString> &selectedId)
{
    const SftpProfile shown = profileToShow(list, selectedId);
    // The name is not tested: an empty id, as in the empty profile, is what brings up the general
    // label.
    return shown.id.isEmpty() ? QStringLiteral("Profiles") : shown.name;
}

QList<MenuEntry> menuEntries(const QList<SftpProfile> &list, const std::optional<QString> &selectedId, bool autoConnect)
{
    using K = MenuEntry::Kind;
    QList<MenuEntry> entries{
        {K::Toggle, ToggleAuto,
         QStringLiteral("Auto-connect: ") + (autoConnect ? QStringLiteral("ON") : QStringLiteral("OFF")), true,
         autoConnect},
        {K::Divider, {}, {}, false, false},
        {K::Action, Save, QStringLiteral("Save current as profile"), true, false},
        {K::Action, Delete, QStringLiteral("Delete selected profile"), selectedId.has_value() && !list.isEmpty(),
         false},
        {K::Divider, {}, {}, false, false},
    };
    if (list.isEmpty())
        entries.append({K::Empty, None, QStringLiteral("No profiles saved"), false, false});
    for (const SftpProfile &p : list)
        entries.append({K::Profile, p.id, p.name, true, selectedId && p.id == *selectedId});
    return entries;
}

}  // namespace profiles

ProfileControl::ProfileControl(HomeServices &services, ConnectionFields &fields, PreferencesStore &preferences,
                               CredentialStore &credentials, std::function<void()> startConnect)
    : m_services(services),
      m_fields(fields),
      m_preferences(preferences),
      m_credentials(credentials),
      m_startConnect(std::move(startConnect))
{}

void ProfileControl::changeForTest(const std::function<void(Fields)> &change)
{
    change(Fields{m_profiles, m_selectedId, m_autoConnect});
    emit changed();
}

// Builds the list and the known store entries in locals and installs them after the last password
// read, so an early return leaves the members as they were.
QCoro::Task<void> ProfileControl::loadProfiles()
{
    // Checked after each wait before a member is touched, because this object may be gone by the
    // time the store answers.
    const Lifetime::Guard alive = m_services.guard();
    try {
        const std::optional<QVariant> stored = m_preferences.value(profiles::ProfilesKey);
        // A value of another type ends the load with nothing changed, while a missing one counts
        // as an empty list and goes on.
        if (stored && stored->typeId() != QMetaType::QString && stored->typeId() != QMetaType::QByteArray)
            co_return;
        const QByteArray json = stored ? stored->toString().toUtf8() : QByteArrayLiteral("[]");
        std::optional<QList<SftpProfile>> list = profilesFromJson(json);
        if (!list)
            co_return;
        // After one failed read the rest stay unread too: the store as a whole is locked or gone,
        // and every further read would only ask to unlock it again.
        std::optional<QString> readFailure;
        QHash<QString, std::optional<QString>> inStore;
        for (SftpProfile &p : *list) {
            // Profiles that share an id cost one read; the later ones take the remembered answer.
            if (!inStore.contains(p.id) && !readFailure) {
                try {
                    auto reading = m_credentials.read(profiles::passwordKey(p.id));
                    const std::optional<QString> password = co_await std::move(reading);
                    inStore.insert(p.id, password);
                } catch (const std::exception &e) {
                    readFailure = errorText(e);
                }
                if (!alive)
                    co_return;
            }
            // Three outcomes: an id without an answer is marked unread, an answer without an entry
            // keeps the password that came with the list, and a stored password wins. With "a" in
            // the list and "b" in the store the profile gets "b", and "a" is no longer written
            // back.
            const auto found = inStore.constFind(p.id);
            if (found == inStore.cend()) {
                p.passwordUnread = true;
            } else if (*found) {
                p.password = **found;
                p.listPassword.reset();
            }
        }
        // Read before anything is installed, so a selected id of the wrong type also leaves the
        // members unchanged.
        const std::optional<QVariant> selected = m_preferences.value(profiles::SelectedIdKey);
        if (selected && selected->typeId() != QMetaType::QString)
            co_return;
        // No wait lies between these assignments, so no other coroutine sees the new list beside
        // the old record of the store.
        m_inStore = std::move(inStore);
        m_profiles = std::move(*list);
        m_selectedId = selected ? std::optional<QString>(selected->toString()) : std::nullopt;
        emit changed();
        const SftpProfile shown = profiles::profileToShow(m_profiles, m_selectedId);
        if (!shown.id.isEmpty())
            applyProfile(shown);
        // Reported last, when the profiles are already shown: a store that cannot be read does not
        // hide the list.
        if (readFailure)
            m_services.showFailure(Operation::PasswordRead, *readFailure);
    } catch (const std::exception &) {
        // An unreadable store at start-up leaves what was done so far, silently.
    }
}

QCoro::Task<void> ProfileControl::saveProfiles()
{
    const Lifetime::Guard alive = m_services.guard();
    const std::optional<QString> failure = co_await writeProfiles();
    if (alive)
        reportStoreFailure(failure);
}

void ProfileControl::reportStoreFailure(const std::optional<QString> &reason)
{
    if (reason)
        m_services.showFailure(Operation::PasswordStore, *reason);
}

void ProfileControl::writeList()
{
    m_preferences.setValue(profiles::ProfilesKey, QString::fromUtf8(profilesToJson(m_profiles)));
    if (m_selectedId)
        m_preferences.setValue(profiles::SelectedIdKey, *m_selectedId);
}

// Brings the credential store in line with m_profiles by comparing each password with m_inStore
// and writing just the differences. A refused write leaves m_inStore as it was, so the next save
// tries that password again.
QCoro::Task<std::optional<QString>> ProfileControl::writeProfiles()
{
    const Lifetime::Guard alive = m_services.guard();
    // The list first, so a store that refuses or keeps a prompt open loses no profile. Each write
    // takes the list as it is at that moment: of overlapping saves, the newest list is written last.
    writeList();
    // The outer optional says whether to touch the entry: none for an unread password or a deleted
    // profile. The inner one says what it should hold: none for an empty password, which means
    // removing the entry. It searches m_profiles at each call, so it sees changes made during a
    // wait.
    const auto wantedFor = [this](const QString &id) -> std::optional<std::optional<QString>> {
        for (const SftpProfile &p : m_profiles)
            if (p.id == id) {
                if (p.passwordUnread)
                    return std::nullopt;
                return p.password.isEmpty() ? std::optional<QString>() : std::optional<QString>(p.password);
            }
        return std::nullopt;  // gone meanwhile
    };
    std::optional<QString> failure;
    QSet<QString> seen;
    // A copy, because m_profiles can gain or lose elements while the loop waits for the store.
    const QList<SftpProfile> list = m_profiles;
    for (const SftpProfile &p : list) {
        if (seen.contains(p.id) || m_writing.contains(p.id))
            continue;
        // For a repeated id the first profile decides, as in wantedFor, which also returns the
        // first match.
        seen.insert(p.id);
        // Again after each write: the password may have changed while the store was answering.
        for (std::optional<std::optional<QString>> wanted = wantedFor(p.id); wanted; wanted = wantedFor(p.id)) {
            // If the store holds "a" and the profile "b", the first round writes "b" and the
            // second stops here. If the password became "c" during that write, the second round
            // writes "c". An id missing from m_inStore never matches, so a password typed over an
            // unread one gets written.
            const auto known = m_inStore.constFind(p.id);
            if (known != m_inStore.cend() && *known == *wanted)
                break;
            const QString key = profiles::passwordKey(p.id);
            auto storing = *wanted ? m_credentials.write(key, **wanted) : m_credentials.remove(key);
            // Marked after the call has returned its task: a call that throws outright leaves no
            // mark behind, which would make later saves skip this id.
            m_writing.insert(p.id);
            try {
                co_await std::move(storing);
            } catch (const std::exception &e) {
                failure = errorText(e);
            }
            // Comes before the failure is looked at, since the next line already touches a member.
            if (!alive)
                co_return std::nullopt;
            // The mark goes after a failure too, or later saves would pass this id over.
            m_writing.remove(p.id);
            if (failure)
                break;
            // Records what was written, not what the profile holds by now; the next comparison
            // depends on that difference.
            m_inStore.insert(p.id, *wanted);
        }
        // One refusal is the store's answer for all: no further prompts.
        if (failure)
            break;
    }
    // An older version's password leaves the list once the store holds the profile's password.
    bool moved = false;
    for (SftpProfile &p : m_profiles) {
        const auto known = m_inStore.constFind(p.id);
        // No entry counts as an empty password here. A list password "a" with no entry therefore
        // stays until "a" has been written, and stays in the list if the store refuses, but it
        // goes when the user has emptied the password and the store holds nothing.
        if (p.listPassword && !p.passwordUnread && known != m_inStore.cend()
            && known->value_or(QString()) == p.password) {
            p.listPassword.reset();
            moved = true;
        }
    }
    if (moved)
        writeList();
    co_return failure;
}

void ProfileControl::applyProfile(const SftpProfile &profile)
{
    // ConnectionFields::release() leaves the input pointers null, so the fields are not touched
    // once the services have ended.
    if (m_services.ended())
        return;
    m_fields._hostInput()->setText(profile.host);
    m_fields._portInput()->setText(QString::number(profile.port));
    m_fields._userInput()->setText(profile.username);
    m_fields._passInput()->setText(profile.password);
    emit changed();
}

void ProfileControl::setAutoConnect(bool on)
{
    m_autoConnect = on;
    emit changed();
    try {
        m_preferences.setValue(profiles::AutoConnectKey, on);
    } catch (const std::exception &) {
        // The setting stays on for this run; the next start reads what was stored before.
    }
}

void ProfileControl::loadAutoConnect()
{
    try {
        // A missing value, or one that is neither a boolean nor its text, keeps the current
        // setting and emits nothing.
        const std::optional<QVariant> stored = m_preferences.value(profiles::AutoConnectKey);
        if (!stored)
            return;
        // An INI file gives a boolean back as its text.
        if (stored->typeId() == QMetaType::Bool)
            m_autoConnect = stored->toBool();
        else if (stored->typeId() == QMetaType::QString
                 && (*stored == QStringLiteral("true") || *stored == QStringLiteral("false")))
            m_autoConnect = stored->toString() == QStringLiteral("true");
        else
            return;
        emit changed();
    } catch (const std::exception &) {
    }
}

QCoro::Task<void> ProfileControl::loadPrefsAndMaybeAutoconnect()
{
    const Lifetime::Guard alive = m_services.guard();
    // The profiles come first, because loading them fills the host field that the auto-connect
    // test below reads.
    co_await loadProfiles();
    if (!alive)
        co_return;
    loadAutoConnect();
    // loadAutoConnect() emits changed(), and its receivers may run before it returns, so the guard
    // is asked once more.
    if (!alive)
        co_return;
    // Never with a password that could not be read: the server would only see a wrong one.
    const SftpProfile shown = profiles::profileToShow(m_profiles, m_selectedId);
    if (m_autoConnect && !m_fields._hostInput()->text().trimmed().isEmpty() && !shown.passwordUnread)
        m_startConnect();
}

QCoro::Task<void> ProfileControl::deleteSelectedProfile()
{
    const Lifetime::Guard alive = m_services.guard();
    if (!m_selectedId) {
        m_services.showSnack(QStringLiteral("Select a profile."));
        co_return;
    }
    // A copy, since the selection may move while the question is open; the profile the user was
    // asked about is the one that goes.
    const QString id = *m_selectedId;
    const auto found =
        std::find_if(m_profiles.cbegin(), m_profiles.cend(), [&id](const SftpProfile &p) { return p.id == id; });
    if (found == m_profiles.cend())
        co_return;
    // The name goes into the question before the wait. The iterator must not be used after it,
    // because the list may have changed by then.
    auto asking = m_services.ui().confirm(QStringLiteral("Delete profile \"%1\"?").arg(found->name));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive)
        co_return;
    m_profiles.removeIf([&id](const SftpProfile &p) { return p.id == id; });
    // The first remaining profile takes over the selection and the fields; with none left the
    // fields keep their text.
    if (m_profiles.isEmpty()) {
        m_selectedId.reset();
    } else {
        m_selectedId = m_profiles.first().id;
        applyProfile(m_profiles.first());
    }
    emit changed();
    try {
        // The list first: a store that refuses must not bring the profile back at the next start.
        std::optional<QString> failure = co_await writeProfiles();
        if (!alive)
            co_return;
        // Deleting asks for the entry's removal even when it was never read.
        if (!failure) {
            // writeProfiles looks only at profiles still in the list, so the deleted one's entry
            // has to be removed here. After a failure this is left out, which spares the user
            // another prompt.
            try {
                auto removing = m_credentials.remove(profiles::passwordKey(id));
                co_await std::move(removing);
                if (!alive)
                    co_return;
                m_inStore.insert(id, std::nullopt);
            } catch (const std::exception &e) {
                if (!alive)
                    co_return;
                failure = errorText(e);
            }
        }
        // The profile has left the list whether or not the store agreed, so the deletion is
        // announced first and a store failure after it.
        m_services.showSnack(QStringLiteral("Profile deleted."));
        reportStoreFailure(failure);
    } catch (const std::exception &) {
        // The preferences refused: the change stays in memory; the message is not shown.
    }
}

QCoro::Task<void> ProfileControl::saveCurrentAsProfile()
{
    const Lifetime::Guard alive = m_services.guard();
    const QString host = m_fields._hostInput()->text().trimmed();
    const QString user = m_fields._userInput()->text().trimmed();
    const int port = portFromText(m_fields._portInput()->text());
    if (host.isEmpty() || user.isEmpty()) {
        m_services.showSnack(QStringLiteral("Fill in Host and Username before saving the profile."));
        co_return;
    }
    // The suggested name is built from the fields: user root, host nas and port 22 give
    // "root@nas:22".
    auto asking =
        m_services.ui().prompt(QStringLiteral("Emri i profilit"), user + u'@' + host + u':' + QString::number(port));
    const std::optional<QString> answer = co_await std::move(asking);
    // A cancelled prompt and a blank name both save nothing.
    if (!alive || !answer || answer->trimmed().isEmpty())
        co_return;
    SftpProfile profile;
    // The time in milliseconds serves as the id, which later selects the profile and forms its
    // password key.
    profile.id = QString::number(QDateTime::currentMSecsSinceEpoch());
    profile.name = answer->trimmed();
    profile.host = host;
    profile.port = port;
    profile.username = user;
    profile.password = m_fields._passInput()->text();
    // Lets an empty password match at once in writeProfiles, which would otherwise ask the store
    // to remove an entry for it.
    m_inStore.insert(profile.id, std::nullopt);  // a new id has no entry yet
    // At the front, so the newest profile is also the one profileToShow falls back to.
    m_profiles.prepend(profile);
    m_selectedId = profile.id;
    emit changed();
    try {
        const std::optional<QString> failure = co_await writeProfiles();
        if (!alive)
            co_return;
        m_services.showSnack(QStringLiteral("Profile saved."));
        reportStoreFailure(failure);
    } catch (const std::exception &) {
        // The preferences refused: the profile stays in memory; the message is not shown.
    }
}

QCoro::Task<void> ProfileControl::updateSelectedFromFields()
{
    if (!m_selectedId)
        co_return;
    const QString id = *m_selectedId;
    const qsizetype at = [this, &id] {
        for (qsizetype i = 0; i < m_profiles.size(); ++i)
            if (m_profiles[i].id == id)
                return i;
        return qsizetype(-1);
    }();
    if (at < 0)
        co_return;
    // The copy carries over the id, the name and listPassword, which no field holds. Nothing waits
    // before it is put back, so the index stays valid.
    SftpProfile updated = m_profiles[at];
    updated.host = m_fields._hostInput()->text().trimmed();
    updated.port = portFromText(m_fields._portInput()->text());
    updated.username = m_fields._userInput()->text().trimmed();
    const QString typed = m_fields._passInput()->text();
    // A password that could not be read stays unknown until the user types another one.
    if (!updated.passwordUnread || typed != updated.password) {
        // Clearing passwordUnread allows writeProfiles to touch the entry. Typing "x" over an
        // unread, empty password gets "x" stored, while an untouched field leaves the entry alone.
        updated.password = typed;
        updated.passwordUnread = false;
    }
    m_profiles[at] = updated;
    emit changed();
    co_await saveProfiles();
}

QCoro::Task<void> ProfileControl::chooseProfileMenu(profiles::MenuEntry entry, SftpProfile shownAtBuild)
{
    return m_services.reported(Operation::Profile, choose(std::move(entry), std::move(shownAtBuild)));
}

// Both parameters are taken by value, because the coroutine may still be waiting when the menu
// that supplied them is gone.
QCoro::Task<void> ProfileControl::choose(profiles::MenuEntry entry, SftpProfile shownAtBuild)
{
    using Kind = profiles::MenuEntry::Kind;
    const Lifetime::Guard alive = m_services.guard();
    if (entry.kind == Kind::Toggle) {
        setAutoConnect(!m_autoConnect);
    } else if (entry.kind == Kind::Action && entry.value == profiles::Save) {
        co_await saveCurrentAsProfile();
    } else if (entry.kind == Kind::Action && entry.value == profiles::Delete) {
        co_await deleteSelectedProfile();
    } else if (entry.kind == Kind::Profile) {
        const QString &value = entry.value;
        const auto found = std::find_if(m_profiles.cbegin(), m_profiles.cend(),
                                        [&value](const SftpProfile &p) { return p.id == value; });
        // If the profile left the list after the menu was built, the one the button showed then
        // stands in. It is a copy, so it survives the waits below.
        SftpProfile chosen = found != m_profiles.cend() ? *found : shownAtBuild;
        if (chosen.id.isEmpty())
            co_return;
        // The store may have been unlocked since the start.
        if (chosen.passwordUnread && found != m_profiles.cend()) {
            // A failed read does not stop the choice: the profile is still selected and applied,
            // with its password marked unread.
            const bool read = co_await rereadPassword(chosen.id);
            if (!alive)
                co_return;
            // The read changed the list, not the copy, so the profile is fetched again. The id is
            // compared because profileToShow gives the first profile when the chosen one was
            // deleted meanwhile.
            const SftpProfile now = profiles::profileToShow(m_profiles, chosen.id);
            if (read && now.id == chosen.id)
                chosen = now;
        }
        m_selectedId = chosen.id;
        emit changed();
        applyProfile(chosen);
        // Selection and fields are already set, so a preferences failure ends here and does not
        // reach reported(). A password the store refuses is still shown by saveProfiles.
        try {
            co_await saveProfiles();
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<bool> ProfileControl::rereadPassword(QString id)
{
    const Lifetime::Guard alive = m_services.guard();
    std::optional<QString> stored;
    try {
        auto reading = m_credentials.read(profiles::passwordKey(id));
        stored = co_await std::move(reading);
    } catch (const std::exception &) {
        // The profile stays unread, so choosing it again makes another attempt.
        co_return false;
    }
    if (!alive)
        co_return false;
    takeStoredPassword(id, stored);
    co_return true;
}

void ProfileControl::takeStoredPassword(const QString &id, const std::optional<QString> &stored)
{
    // Recorded even when no profile takes the value, so the next save compares against it: with
    // "old" in the store and "new" typed meanwhile, "new" gets written.
    m_inStore.insert(id, stored);
    for (SftpProfile &p : m_profiles) {
        // A password typed during the read has cleared passwordUnread and wins over the stored
        // one.
        if (p.id != id || !p.passwordUnread)
            continue;
        p.passwordUnread = false;
        // Without an entry the profile keeps the password it has, from the list or empty, and that
        // now counts as known.
        if (stored) {
            p.password = *stored;
            p.listPassword.reset();
        }
    }
    emit changed();
}
