// Saved connection profiles and auto-connect: the preferences hold the list, the credential store
// the passwords.
#include "profiles.h"

#include "connection/connection.h"
#include "home/quelm_file_home_state.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "session/errors.h"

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
        for (SftpProfile &p : *list) {
            std::optional<QString> password;
            try {
                auto reading = m_state.m_credentials->read(profiles::passwordKey(p.id));
                password = co_await std::move(reading);
            } catch (const std::exception &) {
                // Unreadable: the stored legacy value, if any, or nothing.
            }
            if (!alive)
                co_return;
            if (password)
                p.password = *password;
        }
        const std::optional<QVariant> selected = m_state.m_preferences->value(profiles::SelectedIdKey);
        if (selected && selected->typeId() != QMetaType::QString)
            co_return;
        m_state._profiles = std::move(*list);
        m_state._selectedProfileId = selected ? std::optional<QString>(selected->toString()) : std::nullopt;
        m_state.notifyChanged();
        const SftpProfile shown = profiles::profileToShow(m_state._profiles, m_state._selectedProfileId);
        if (!shown.id.isEmpty())
            applyProfile(shown);
    } catch (const std::exception &) {
        // An unreadable store at start-up leaves what was done so far, silently.
    }
}

QCoro::Task<void> ProfileControl::saveProfiles()
{
    const QuelmFileHomeState::Alive alive = m_state.alive();
    // The passwords first: a store that refuses them then leaves the stored list as it was, so a
    // password that the list still holds from an older version is not lost.
    const QList<SftpProfile> list = m_state._profiles;
    const std::optional<QString> selected = m_state._selectedProfileId;
    for (const SftpProfile &p : list) {
        auto storing = p.password.isEmpty() ? m_state.m_credentials->remove(profiles::passwordKey(p.id))
                                            : m_state.m_credentials->write(profiles::passwordKey(p.id), p.password);
        co_await std::move(storing);
        if (!alive)
            co_return;
    }
    m_state.m_preferences->setValue(profiles::ProfilesKey, QString::fromUtf8(profilesToJson(list)));
    if (selected)
        m_state.m_preferences->setValue(profiles::SelectedIdKey, *selected);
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
    if (m_state._autoConnect && !m_state._hostInput->text().trimmed().isEmpty())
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
        auto removing = m_state.m_credentials->remove(profiles::passwordKey(id));
        co_await std::move(removing);
        if (!alive)
            co_return;
        co_await saveProfiles();
        if (!alive)
            co_return;
        m_state._showSnack(QStringLiteral("Profile deleted."));
    } catch (const std::exception &) {
        // The change stays in memory; the message is not shown.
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
    m_state._profiles.prepend(profile);
    m_state._selectedProfileId = profile.id;
    m_state.notifyChanged();
    try {
        co_await saveProfiles();
        if (!alive)
            co_return;
        m_state._showSnack(QStringLiteral("Profile saved."));
    } catch (const std::exception &) {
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
    updated.password = m_state._passInput->text();
    m_state._profiles[at] = updated;
    m_state.notifyChanged();
    co_await saveProfiles();
}

QCoro::Task<void> ProfileControl::choose(QString value, SftpProfile shownAtBuild)
{
    if (value == profiles::Save) {
        co_await saveCurrentAsProfile();
    } else if (value == profiles::Delete) {
        co_await deleteSelectedProfile();
    } else if (value == profiles::ToggleAuto) {
        co_await setAutoConnect(!m_state._autoConnect);
    } else if (value != profiles::None) {
        const auto found = std::find_if(m_state._profiles.cbegin(), m_state._profiles.cend(),
                                        [&value](const SftpProfile &p) { return p.id == value; });
        const SftpProfile chosen = found != m_state._profiles.cend() ? *found : shownAtBuild;
        if (chosen.id.isEmpty())
            co_return;
        m_state._selectedProfileId = chosen.id;
        m_state.notifyChanged();
        applyProfile(chosen);
        try {
            co_await saveProfiles();
        } catch (const std::exception &) {
        }
    }
}
