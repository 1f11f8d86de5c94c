// Saved connection profiles and auto-connect: the preferences hold the list, the credential store
// the passwords.
#include "profiles.h"

#include "base/errors.h"
#include "connection/connection.h"
#include "home/quelm_file_home_state.h"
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

ProfileControl::ProfileControl(QuelmFileHomeState &state) : m_state(state) {}

QCoro::Task<void> ProfileControl::loadProfiles()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    try {
        const std::optional<QVariant> stored = m_state.m_preferences->value(profiles::ProfilesKey);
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
            if (!inStore.contains(p.id) && !readFailure) {
                try {
                    auto reading = m_state.m_credentials->read(profiles::passwordKey(p.id));
                    const std::optional<QString> password = co_await std::move(reading);
                    inStore.insert(p.id, password);
                } catch (const std::exception &e) {
                    readFailure = errorText(e);
                }
                if (!alive)
                    co_return;
            }
            const auto found = inStore.constFind(p.id);
            if (found == inStore.cend()) {
                p.passwordUnread = true;
            } else if (*found) {
                p.password = **found;
                p.listPassword.reset();
            }
        }
        const std::optional<QVariant> selected = m_state.m_preferences->value(profiles::SelectedIdKey);
        if (selected && selected->typeId() != QMetaType::QString)
            co_return;
        m_inStore = std::move(inStore);
        m_state._profiles = std::move(*list);
        m_state._selectedProfileId = selected ? std::optional<QString>(selected->toString()) : std::nullopt;
        m_state.notifyChanged();
        const SftpProfile shown = profiles::profileToShow(m_state._profiles, m_state._selectedProfileId);
        if (!shown.id.isEmpty())
            applyProfile(shown);
        if (readFailure)
            m_state._showSnack(profiles::ReadFailedPrefix + *readFailure);
    } catch (const std::exception &) {
        // An unreadable store at start-up leaves what was done so far, silently.
    }
}

QCoro::Task<void> ProfileControl::saveProfiles()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    const std::optional<QString> failure = co_await writeProfiles();
    if (alive)
        reportStoreFailure(failure);
}

void ProfileControl::reportStoreFailure(const std::optional<QString> &reason)
{
    if (reason)
        m_state._showSnack(profiles::StoreFailedPrefix + *reason);
}

void ProfileControl::writeList()
{
    m_state.m_preferences->setValue(profiles::ProfilesKey, QString::fromUtf8(profilesToJson(m_state._profiles)));
    if (m_state._selectedProfileId)
        m_state.m_preferences->setValue(profiles::SelectedIdKey, *m_state._selectedProfileId);
}

QCoro::Task<std::optional<QString>> ProfileControl::writeProfiles()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    // The list first, so a store that refuses or keeps a prompt open loses no profile. Each write
    // takes the list as it is at that moment: of overlapping saves, the newest list is written last.
    writeList();
    const auto wantedFor = [this](const QString &id) -> std::optional<std::optional<QString>> {
        for (const SftpProfile &p : m_state._profiles)
            if (p.id == id) {
                if (p.passwordUnread)
                    return std::nullopt;
                return p.password.isEmpty() ? std::optional<QString>() : std::optional<QString>(p.password);
            }
        return std::nullopt;  // gone meanwhile
    };
    std::optional<QString> failure;
    QSet<QString> seen;
    const QList<SftpProfile> list = m_state._profiles;
    for (const SftpProfile &p : list) {
        if (seen.contains(p.id) || m_writing.contains(p.id))
            continue;
        seen.insert(p.id);
        // Again after each write: the password may have changed while the store was answering.
        for (std::optional<std::optional<QString>> wanted = wantedFor(p.id); wanted; wanted = wantedFor(p.id)) {
            const auto known = m_inStore.constFind(p.id);
            if (known != m_inStore.cend() && *known == *wanted)
                break;
            const QString key = profiles::passwordKey(p.id);
            auto storing = *wanted ? m_state.m_credentials->write(key, **wanted) : m_state.m_credentials->remove(key);
            m_writing.insert(p.id);
            try {
                co_await std::move(storing);
            } catch (const std::exception &e) {
                failure = errorText(e);
            }
            if (!alive)
                co_return std::nullopt;
            m_writing.remove(p.id);
            if (failure)
                break;
            m_inStore.insert(p.id, *wanted);
        }
        // One refusal is the store's answer for all: no further prompts.
        if (failure)
            break;
    }
    // An older version's password leaves the list once the store holds the profile's password.
    bool moved = false;
    for (SftpProfile &p : m_state._profiles) {
        const auto known = m_inStore.constFind(p.id);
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
    if (m_state.isTornDown())
        return;
    m_state._hostInput->setText(profile.host);
    m_state._portInput->setText(QString::number(profile.port));
    m_state._userInput->setText(profile.username);
    m_state._passInput->setText(profile.password);
    m_state.notifyChanged();
}

QCoro::Task<void> ProfileControl::setAutoConnect(bool on)
{
    m_state._autoConnect = on;
    m_state.notifyChanged();
    try {
        m_state.m_preferences->setValue(profiles::AutoConnectKey, on);
    } catch (const std::exception &) {
        // The setting stays on for this run; the next start reads what was stored before.
    }
    co_return;
}

QCoro::Task<void> ProfileControl::loadAutoConnect()
{
    try {
        const std::optional<QVariant> stored = m_state.m_preferences->value(profiles::AutoConnectKey);
        if (!stored)
            co_return;
        // An INI file gives a boolean back as its text.
        if (stored->typeId() == QMetaType::Bool)
            m_state._autoConnect = stored->toBool();
        else if (stored->typeId() == QMetaType::QString
                 && (*stored == QStringLiteral("true") || *stored == QStringLiteral("false")))
            m_state._autoConnect = stored->toString() == QStringLiteral("true");
        else
            co_return;
        m_state.notifyChanged();
    } catch (const std::exception &) {
    }
}

QCoro::Task<void> ProfileControl::loadPrefsAndMaybeAutoconnect()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    co_await loadProfiles();
    if (!alive)
        co_return;
    co_await loadAutoConnect();
    if (!alive)
        co_return;
    // Never with a password that could not be read: the server would only see a wrong one.
    const SftpProfile shown = profiles::profileToShow(m_state._profiles, m_state._selectedProfileId);
    if (m_state._autoConnect && !m_state._hostInput->text().trimmed().isEmpty() && !shown.passwordUnread)
        m_state.runDetached(m_state.connect(), QStringLiteral("Connection/list failed: "));
}

QCoro::Task<void> ProfileControl::deleteSelectedProfile()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    if (!m_state._selectedProfileId) {
        m_state._showSnack(QStringLiteral("Select a profile."));
        co_return;
    }
    const QString id = *m_state._selectedProfileId;
    const auto found = std::find_if(m_state._profiles.cbegin(), m_state._profiles.cend(),
                                    [&id](const SftpProfile &p) { return p.id == id; });
    if (found == m_state._profiles.cend())
        co_return;
    auto asking = m_state._confirm(QStringLiteral("Delete profile \"%1\"?").arg(found->name));
    const bool yes = co_await std::move(asking);
    if (!yes || !alive)
        co_return;
    m_state._profiles.removeIf([&id](const SftpProfile &p) { return p.id == id; });
    if (m_state._profiles.isEmpty()) {
        m_state._selectedProfileId.reset();
    } else {
        m_state._selectedProfileId = m_state._profiles.first().id;
        applyProfile(m_state._profiles.first());
    }
    m_state.notifyChanged();
    try {
        // The list first: a store that refuses must not bring the profile back at the next start.
        std::optional<QString> failure = co_await writeProfiles();
        if (!alive)
            co_return;
        // Deleting asks for the entry's removal even when it was never read.
        if (!failure) {
            try {
                auto removing = m_state.m_credentials->remove(profiles::passwordKey(id));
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
        m_state._showSnack(QStringLiteral("Profile deleted."));
        reportStoreFailure(failure);
    } catch (const std::exception &) {
        // The preferences refused: the change stays in memory; the message is not shown.
    }
}

QCoro::Task<void> ProfileControl::saveCurrentAsProfile()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    const QString host = m_state._hostInput->text().trimmed();
    const QString user = m_state._userInput->text().trimmed();
    const int port = portFromText(m_state._portInput->text());
    if (host.isEmpty() || user.isEmpty()) {
        m_state._showSnack(QStringLiteral("Fill in Host and Username before saving the profile."));
        co_return;
    }
    auto asking = m_state._prompt(QStringLiteral("Emri i profilit"), user + u'@' + host + u':' + QString::number(port));
    const std::optional<QString> answer = co_await std::move(asking);
    if (!alive || !answer || answer->trimmed().isEmpty())
        co_return;
    SftpProfile profile;
    profile.id = QString::number(QDateTime::currentMSecsSinceEpoch());
    profile.name = answer->trimmed();
    profile.host = host;
    profile.port = port;
    profile.username = user;
    profile.password = m_state._passInput->text();
    m_inStore.insert(profile.id, std::nullopt);  // a new id has no entry yet
    m_state._profiles.prepend(profile);
    m_state._selectedProfileId = profile.id;
    m_state.notifyChanged();
    try {
        const std::optional<QString> failure = co_await writeProfiles();
        if (!alive)
            co_return;
        m_state._showSnack(QStringLiteral("Profile saved."));
        reportStoreFailure(failure);
    } catch (const std::exception &) {
        // The preferences refused: the profile stays in memory; the message is not shown.
    }
}

QCoro::Task<void> ProfileControl::updateSelectedFromFields()
{
    if (!m_state._selectedProfileId)
        co_return;
    const QString id = *m_state._selectedProfileId;
    const qsizetype at = [this, &id] {
        for (qsizetype i = 0; i < m_state._profiles.size(); ++i)
            if (m_state._profiles[i].id == id)
                return i;
        return qsizetype(-1);
    }();
    if (at < 0)
        co_return;
    SftpProfile updated = m_state._profiles[at];
    updated.host = m_state._hostInput->text().trimmed();
    updated.port = portFromText(m_state._portInput->text());
    updated.username = m_state._userInput->text().trimmed();
    const QString typed = m_state._passInput->text();
    // A password that could not be read stays unknown until the user types another one.
    if (!updated.passwordUnread || typed != updated.password) {
        updated.password = typed;
        updated.passwordUnread = false;
    }
    m_state._profiles[at] = updated;
    m_state.notifyChanged();
    co_await saveProfiles();
}

QCoro::Task<void> ProfileControl::choose(profiles::MenuEntry entry, SftpProfile shownAtBuild)
{
    using Kind = profiles::MenuEntry::Kind;
    const QuelmFileHomeState::Alive alive = m_state.alive();
    if (entry.kind == Kind::Toggle) {
        co_await setAutoConnect(!m_state._autoConnect);
    } else if (entry.kind == Kind::Action && entry.value == profiles::Save) {
        co_await saveCurrentAsProfile();
    } else if (entry.kind == Kind::Action && entry.value == profiles::Delete) {
        co_await deleteSelectedProfile();
    } else if (entry.kind == Kind::Profile) {
        const QString &value = entry.value;
        const auto found = std::find_if(m_state._profiles.cbegin(), m_state._profiles.cend(),
                                        [&value](const SftpProfile &p) { return p.id == value; });
        SftpProfile chosen = found != m_state._profiles.cend() ? *found : shownAtBuild;
        if (chosen.id.isEmpty())
            co_return;
        // The store may have been unlocked since the start.
        if (chosen.passwordUnread && found != m_state._profiles.cend()) {
            const bool read = co_await rereadPassword(chosen.id);
            if (!alive)
                co_return;
            const SftpProfile now = profiles::profileToShow(m_state._profiles, chosen.id);
            if (read && now.id == chosen.id)
                chosen = now;
        }
        m_state._selectedProfileId = chosen.id;
        m_state.notifyChanged();
        applyProfile(chosen);
        try {
            co_await saveProfiles();
        } catch (const std::exception &) {
        }
    }
}

QCoro::Task<bool> ProfileControl::rereadPassword(QString id)
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    std::optional<QString> stored;
    try {
        auto reading = m_state.m_credentials->read(profiles::passwordKey(id));
        stored = co_await std::move(reading);
    } catch (const std::exception &) {
        co_return false;
    }
    if (!alive)
        co_return false;
    takeStoredPassword(id, stored);
    co_return true;
}

void ProfileControl::takeStoredPassword(const QString &id, const std::optional<QString> &stored)
{
    m_inStore.insert(id, stored);
    for (SftpProfile &p : m_state._profiles) {
        if (p.id != id || !p.passwordUnread)
            continue;
        p.passwordUnread = false;
        if (stored) {
            p.password = *stored;
            p.listPassword.reset();
        }
    }
    m_state.notifyChanged();
}
