/*
 * Draws the header band and keeps its controls in step with the program's state. The constructor
 * builds the brand part and a sideways scrolling row of connection fields, then binds the four
 * fields to the state's text inputs in both directions. Clicks do not change the widgets directly:
 * they call into the state, and render() later reads it back to set the profile label, the
 * buttons, the password masking and the status chip. The logo has its own path, from a built-in
 * image or a download, and stays hidden until there is something to show.
 */
#include "window/header_bar.h"

#include "home/quelm_file_home_state.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QScrollBar>

namespace {

// Shared by the profile button and the brand part of the header, so that both have the same height
// and the button fills its line.
constexpr int ControlHeight = 36;
// 2 * 1024 * 1024 is 2097152 bytes. A logo download that passes this is aborted while it is still
// running.
constexpr qint64 MaxLogoBytes = 2 * 1024 * 1024;

// The icon shows what a click would do, not the present state: callers pass true while the
// password is masked, and get the open eye.
QIcon eyeIcon(bool open)
{
    return icons::icon(open ? icons::Glyph::Eye : icons::Glyph::EyeOff, Qt::white, theme::withAlpha(Qt::white, 0.16));
}

// The toggle's text is what a screen reader says of it; the field draws only its icon.
void setEyeText(QAction *eye, bool masked)
{
    const QString text = masked ? QStringLiteral("Show password") : QStringLiteral("Hide password");
    eye->setText(text);
    eye->setToolTip(text);
}

// Typing writes the state's text; a change made by the state (a profile, say) reaches the field
// without moving the cursor of an edit in progress.
void bind(BannerField *field, TextInput *input)
{
    field->showText(input->text());
    // textEdited fires only for the user's typing, not for text set by code, so a change that
    // comes from the state is not sent back to it.
    QObject::connect(field, &QLineEdit::textEdited, input, &TextInput::setText);
    // Typing also comes back through here, because the state's text has changed. The field then
    // already holds the same text, and skipping showText leaves the cursor where it is.
    QObject::connect(input, &TextInput::textChanged, field, [field](const QString &text) {
        if (field->text() != text)
            field->showText(text);
    });
}

}  // namespace

ProfileButton::ProfileButton(QWidget *parent) : QAbstractButton(parent)
{
    setFont(theme::font(theme::SmallSize, 800));
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Profiles"));
    // Maximum makes the size hint the upper limit: the button may shrink towards its minimum hint
    // in a narrow header but does not stretch to fill spare room.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setLabel(QStringLiteral("Profiles"));
}

// The width follows the label, so a new one needs updateGeometry for the layout as well as update
// for the painting. An unchanged label returns early, which keeps repeated calls from render()
// cheap.
void ProfileButton::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    describeForScreenReaders(this, label);
    updateGeometry();
    update();
}

// The parts are left margin, icon, gap, text, gap, arrow and right margin, 64 px besides the text.
// A text of 100 px gives a button of 164 by 36. The same numbers appear in textRoom() and
// paintEvent(), so all three must change together.
QSize ProfileButton::sizeFor(int textWidth) const
{
    return {10 + 18 + 6 + textWidth + 6 + 16 + 8, ControlHeight};  // a little room for rounding in the elision
}

QSize ProfileButton::sizeHint() const
{
    return sizeFor(std::min(QFontMetrics(font()).horizontalAdvance(m_label), MaxLabelWidth));
}

// A label shorter than "Profiles" keeps its own width as the minimum. A longer one can be squeezed
// to the width of "Profiles", and shownText() then cuts it.
QSize ProfileButton::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return sizeFor(std::min(metrics.horizontalAdvance(m_label), metrics.horizontalAdvance(QStringLiteral("Profiles"))));
}

// The reverse of sizeFor(), plus 2 px, so that a label that fits exactly is not cut by rounding.
// At a width of 164 this is 164 - 34 - 30 + 2 = 102 for a text of 100.
int ProfileButton::textRoom() const
{
    return width() - (10 + 18 + 6) - (6 + 16 + 8) + 2;
}

QString ProfileButton::shownText() const
{
    return QFontMetrics(font()).elidedText(m_label, Qt::ElideRight, textRoom());
}

// paintedButtonEvent sees the event first, and the base class gets it only when that returns
// false.
bool ProfileButton::event(QEvent *event)
{
    return paintedButtonEvent(this, event, m_label) || QAbstractButton::event(event);
}

void ProfileButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset puts the 1 px outline on whole pixels, so that it is drawn sharp and
    // not cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal fill = isDown() ? 0.22 : underMouse() ? 0.16 : 0.10;
    p.setPen(QPen(theme::withAlpha(Qt::white, hasFocus() ? 0.6 : 0.15), 1));
    p.setBrush(theme::withAlpha(Qt::white, fill));
    p.drawRoundedRect(box, 12, 12);
    const int mid = height() / 2;
    icons::paint(p, QRectF(10, mid - 9, 18, 18), icons::Glyph::PersonPin, Qt::white);
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(QRect(34, 0, textRoom(), height()), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    icons::paint(p, QRectF(width() - 8 - 16, mid - 8, 16, 16), icons::Glyph::ExpandMore, Qt::white);
}

// Matches the exact text, including the single "…" character. Whatever matches none of the three,
// an empty text too, becomes the red "Not connected", so a reworded status would end up there.
StatusChip::Look StatusChip::lookFor(const QString &status)
{
    if (status == QStringLiteral("Connected"))
        return {status, icons::Glyph::CheckCircle, theme::Green};
    if (status == QStringLiteral("Connecting…"))
        return {status, icons::Glyph::Sync, theme::Orange};
    if (status == QStringLiteral("Disconnected"))
        return {status, icons::Glyph::MinusCircle, theme::Grey};
    return {QStringLiteral("Not connected"), icons::Glyph::AlertCircle, theme::Red};
}

StatusChip::StatusChip(QWidget *parent) : QWidget(parent), m_look(lookFor({}))
{
    setFont(theme::font(theme::SmallSize, 800));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_look.text);
    setAccessibleDescription(QStringLiteral("Connection status"));
}

// Compares the resulting looks and not the texts passed in: two different unknown statuses both
// read "Not connected" and cause no repaint.
void StatusChip::setStatus(const QString &status)
{
    Look look = lookFor(status);
    if (look.text == m_look.text)
        return;
    m_look = std::move(look);
    setAccessibleName(m_look.text);
    updateGeometry();
    update();
}

QSize StatusChip::sizeHint() const
{
    return {12 + 16 + 6 + QFontMetrics(font()).horizontalAdvance(m_look.text) + 14, 30};
}

// Must list each text lookFor() can return, and use the same 48 px of padding as sizeHint(). A
// text missing here could outgrow the fixed place the header gives the chip.
int StatusChip::widestWidth() const
{
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const char *status : {"Not connected", "Connecting…", "Connected", "Disconnected"})
        widest = std::max(widest, metrics.horizontalAdvance(lookFor(QString::fromUtf8(status)).text));
    return 12 + 16 + 6 + widest + 14;
}

void StatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A light underlay keeps the coloured text readable on the gold band.
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(Qt::white, 0.88));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(QPen(theme::withAlpha(m_look.color, 0.35), 1));
    p.setBrush(theme::withAlpha(m_look.color, 0.15));
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    icons::paint(p, QRectF(12, (height() - 16) / 2.0, 16, 16), m_look.glyph, m_look.color);
    p.setPen(m_look.color);
    p.setFont(font());
    p.drawText(QRect(12 + 16 + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, m_look.text);
}

LogoLabel::LogoLabel(const QString &resource, const QUrl &fallback, QWidget *parent) : QLabel(parent)
{
    // The gap after the logo belongs to it, so that no gap is left when there is no logo.
    setContentsMargins(0, 0, 10, 0);
    setFixedSize(Side + 10, Side);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setVisible(false);
    const QImage image(resource);
    if (!image.isNull()) {
        showImage(image);
        return;
    }
    if (fallback.scheme() == QStringLiteral("https") && fallback.isValid()) {
        fetch(fallback);
        return;
    }
    // Queued, because nobody can be connected to the signal while the constructor is still
    // running.
    QMetaObject::invokeMethod(this, &LogoLabel::settled, Qt::QueuedConnection);
}

void LogoLabel::fetch(const QUrl &url)
{
    m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(15000);
    // Redirects are followed, but not from HTTPS down to plain HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // abort() makes the reply finish with an error, so an oversized logo goes through the finished
    // handler below and ends as no image.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxLogoBytes)
            reply->abort();
    });
    // Runs for success and failure alike. A failed request, a status other than 200 or data that
    // cannot be decoded leaves the image null, which hides the label, and settled is emitted
    // either way. The reply is deleted later because this is called from its own signal.
    QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        QImage image;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::NoError && status == 200
            && reply->url().scheme() == QStringLiteral("https"))
            image.loadFromData(reply->readAll());
        showImage(image);
        emit settled();
    });
}

void LogoLabel::showImage(const QImage &image)
{
    m_image = image;
    if (image.isNull()) {
        setVisible(false);
        return;
    }
    // Scales to real pixels, then marks the pixmap with the ratio so that it is laid out in
    // logical ones. At a ratio of 2, an image of 100 by 50 becomes 56 by 28 pixels and takes up 28
    // by 14.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(QSize(Side, Side) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    setPixmap(pixmap);
    setVisible(true);
}

SidewaysScroller::SidewaysScroller(QWidget *content, QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // Fixes the height from the content's size hint, so the content must have its layout and
    // children before it is passed in.
    content->setFixedHeight(content->sizeHint().height());
    setWidget(content);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the content's background filling on. Left on, it
    // would cover the gold band.
    content->setAutoFillBackground(false);
    setFixedHeight(content->height() + BarRoom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls in the row, never to the row itself
    horizontalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar::handle:horizontal { background: %1; }"
                       " QScrollBar::handle:horizontal:hover { background: %2; }")
            .arg(theme::css(theme::withAlpha(Qt::white, 0.45)), theme::css(theme::withAlpha(Qt::white, 0.65))));
}

// Both hints take the width from the content and the height from the fixed height set above, which
// includes the room for the scroll bar.
QSize SidewaysScroller::sizeHint() const
{
    return {widget()->sizeHint().width(), minimumHeight()};
}

QSize SidewaysScroller::minimumSizeHint() const
{
    return {widget()->minimumSizeHint().width(), minimumHeight()};
}

HeaderBar::HeaderBar(QuelmFileHomeState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 1);
    row->setSpacing(0);

    // Logo, title, a short line and the profile selector's place, on the line of the fields.
    auto *brand = new QWidget(this);
    brand->setFixedHeight(ControlHeight);
    auto *brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(0, 0, 0, 0);
    brandRow->setSpacing(0);
    m_logo = new LogoLabel(QStringLiteral(":/assets/logo.png"),
                           QUrl(QString::fromUtf8(QUELM_MAKER_HOST) + QStringLiteral("/logo.png")), brand);
    brandRow->addWidget(m_logo);
    brandRow->addWidget(makeLabel(QStringLiteral("Quelm File"), theme::font(18, 900), Qt::white));
    brandRow->addSpacing(14);
    brandRow->addWidget(new Rule(Qt::Vertical, theme::withAlpha(Qt::white, 0.24), 24, brand));
    brandRow->addSpacing(14);
    m_profilePlace = new QWidget(brand);
    m_profilePlace->setObjectName(QStringLiteral("profileSelectorPlace"));
    auto *profileRow = new QHBoxLayout(m_profilePlace);
    profileRow->setContentsMargins(0, 0, 14, 0);
    profileRow->setSpacing(8);
    m_profileButton = new ProfileButton(m_profilePlace);
    profileRow->addWidget(m_profileButton);
    brandRow->addWidget(m_profilePlace);
    row->addWidget(brand, 0, Qt::AlignTop);

    auto *fields = new QWidget;
    auto *fieldRow = new QHBoxLayout(fields);
    fieldRow->setContentsMargins(0, 0, 0, 0);
    fieldRow->setSpacing(8);
    m_host = new BannerField(QStringLiteral("Host"), 170, 110);
    m_port = new BannerField(QStringLiteral("Port"), 72, 56);
    m_port->setDigitsOnly();
    m_user = new BannerField(QStringLiteral("User"), 130, 84);
    m_pass = new BannerField(QStringLiteral("Pass"), 150, 104);
    m_pass->setEchoMode(QLineEdit::Password);
    // The open eye and its text match the Password echo mode set just before. render() updates
    // them only when the echo mode changes, so these three must agree from the start.
    m_eye = m_pass->addSuffix(eyeIcon(true));
    setEyeText(m_eye, true);
    // clang-format off
    for (auto [field, description] : {
             std::pair{m_host, "Server host name or address"},
             std::pair{m_port, "SSH port of the server"},
             std::pair{m_user, "User name on the server"},
             std::pair{m_pass, "Password of the user"}}) {
        field->setAccessibleName(field->placeholderText());
        field->setAccessibleDescription(QString::fromLatin1(description));
    }
    // clang-format on
    m_connect = new ThemeButton(ThemeButton::Kind::Filled, QStringLiteral("Connect"), icons::Glyph::Login);
    m_disconnect = new ThemeButton(ThemeButton::Kind::Outlined, QStringLiteral("Disconnect"), icons::Glyph::Logout);
    m_chip = new StatusChip;
    for (QWidget *w :
         {static_cast<QWidget *>(m_host), static_cast<QWidget *>(m_port), static_cast<QWidget *>(m_user),
          static_cast<QWidget *>(m_pass), static_cast<QWidget *>(m_connect), static_cast<QWidget *>(m_disconnect)})
        fieldRow->addWidget(w, 0, Qt::AlignVCenter);
    // The layout's own 8 px still lie between the button and the chip's place, so adding 10 - 8 =
    // 2 makes a gap of 10.
    fieldRow->addSpacing(10 - fieldRow->spacing());
    // The chip's place is as wide as its longest text, so that a change of status neither needs
    // more than the header has nor moves the fields.
    auto *chipPlace = new QWidget;
    auto *chipRow = new QHBoxLayout(chipPlace);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->addWidget(m_chip, 0, Qt::AlignVCenter);
    chipRow->addStretch(1);
    chipPlace->setFixedWidth(m_chip->widestWidth());
    fieldRow->addWidget(chipPlace);
    fieldRow->addStretch(1);
    // Comes after the row is filled, because the scroller reads its height on construction.
    row->addWidget(new SidewaysScroller(fields, this), 1, Qt::AlignTop);

    bind(m_host, state.fields()._hostInput());
    bind(m_port, state.fields()._portInput());
    bind(m_user, state.fields()._userInput());
    bind(m_pass, state.fields()._passInput());

    QObject::connect(m_eye, &QAction::triggered, this, [this] {
        if (m_state.services().ended())
            return;
        m_state.fields().toggleShowPass();
    });
    QObject::connect(m_profileButton, &QAbstractButton::clicked, this, [this] {
        if (m_state.services().ended())
            return;
        // Built anew on each click, so it shows the profiles of that moment. popup() returns at
        // once, and the menu deletes itself when it closes.
        QMenu *menu = buildProfileMenu();
        menu->popup(m_profileButton->mapToGlobal(QPoint(0, m_profileButton->height() + 4)));
    });
    QObject::connect(m_connect, &QPushButton::clicked, this, [this] {
        if (!m_state.services().ended()) {
            m_state.services().start(m_state.connection().connect());
        }
    });
    QObject::connect(m_disconnect, &QPushButton::clicked, this, [this] {
        if (!m_state.services().ended()) {
            m_state.services().start(m_state.connection().disconnect());
        }
    });
}

QMenu *HeaderBar::buildProfileMenu()
{
    using Entry = profiles::MenuEntry;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(theme::font(theme::SmallSize, 600));
    menu->setObjectName(QStringLiteral("profileMenu"));
    const SftpProfile shown =
        profiles::profileToShow(m_state.profiles()._profiles(), m_state.profiles()._selectedProfileId());
    const QFontMetrics metrics(menu->font());
    for (const Entry &entry :
         profiles::menuEntries(m_state.profiles()._profiles(), m_state.profiles()._selectedProfileId(),
                               m_state.profiles()._autoConnect())) {
        if (entry.kind == Entry::Kind::Divider) {
            menu->addSeparator();
            continue;
        }
        QIcon icon;
        QString text = entry.text;
        if (entry.kind == Entry::Kind::Toggle)
            icon = entry.on ? icons::icon(icons::Glyph::ToggleOn, theme::Seed)
                            : icons::icon(icons::Glyph::ToggleOff, theme::Grey);
        if (entry.kind == Entry::Kind::Profile) {
            icon = entry.on ? icons::icon(icons::Glyph::CheckCircleFilled, theme::Seed)
                            : icons::icon(icons::Glyph::Circle, theme::Grey);
            // Cut before the "&" is doubled, so that the doubling neither counts towards the 260
            // px nor gets split. "R&D" becomes "R&&D", which the menu draws as "R&D". The tooltip
            // keeps the full name.
            text = metrics.elidedText(text, Qt::ElideRight, 260);
            // A name is shown as it is: "&" is no shortcut marker here.
            text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        }
        QAction *action = menu->addAction(icon, text);
        action->setData(entry.value);
        action->setEnabled(entry.enabled);
        if (entry.kind == Entry::Kind::Profile)
            action->setToolTip(entry.text);
        // The entry and the shown profile are captured by value: the loop's entries are gone by
        // the time of the click, and the choice refers to the profile shown when the menu was
        // built. The check is repeated here because the services may end while the menu is open.
        QObject::connect(action, &QAction::triggered, this, [this, entry, shown] {
            if (m_state.services().ended())
                return;
            m_state.services().start(m_state.profiles().chooseProfileMenu(entry, shown));
        });
    }
    menu->setToolTipsVisible(true);
    return menu;
}

void HeaderBar::render()
{
    m_profileButton->setLabel(
        profiles::buttonLabel(m_state.profiles()._profiles(), m_state.profiles()._selectedProfileId()));
    // Qt hands the focus of a button that gets disabled to the next control, the local pane's Up,
    // where a second Return would act; it goes back to the Pass field instead, where Return does
    // nothing.
    // Disconnect also ends an attempt that is still connecting.
    const bool connectOn = !m_state.remoteListing()._loading(),
               disconnectOn = m_state._session().isConnected()
        || m_state.remoteListing()._status() == ConnectionStatus::Connecting;
    // Must run before the buttons are disabled, while they still hold the focus. When Connect is
    // pressed and loading begins, connectOn turns false and the focus moves to the Pass field.
    if ((!connectOn && m_connect->hasFocus()) || (!disconnectOn && m_disconnect->hasFocus()))
        m_pass->setFocus(Qt::OtherFocusReason);
    m_connect->setEnabled(connectOn);
    m_disconnect->setEnabled(disconnectOn);
    const bool masked = !m_state.fields()._showPass();
    const auto echo = masked ? QLineEdit::Password : QLineEdit::Normal;
    if (m_pass->echoMode() != echo) {
        m_pass->setEchoMode(echo);
        m_eye->setIcon(eyeIcon(masked));
        setEyeText(m_eye, masked);
    }
    m_chip->setStatus(statusText(m_state.remoteListing()._status()));
}

void HeaderBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The band goes first, as the thin line along the bottom edge is painted over it.
    theme::paintGoldBand(p, QRectF(rect()), true);
    p.fillRect(QRectF(0, height() - 1.2, width(), 1.2), theme::Seed);
}
