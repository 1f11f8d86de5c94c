#include "window/chrome.h"

#include "window/icons.h"
#include "window/theme.h"
#include "window/widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

class QueueBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        theme::paintGoldBand(p, QRectF(rect()), false);
        p.fillRect(QRectF(0, height() - 1, width(), 1), theme::Seed);
    }
};

}  // namespace

SnackBar::SnackBar(QWidget *window) : QWidget(window)
{
    m_label = makeLabel(QString(), theme::font(theme::BodySize, 500), Qt::white);
    m_label->setParent(this);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 13, 18, 13);
    layout->addWidget(m_label);
    hide();
}

void SnackBar::showMessage(const std::optional<QString> &message)
{
    if (!message) {
        hide();
        return;
    }
    m_label->setText(*message);
    place();
    show();
    raise();
}

void SnackBar::place()
{
    QWidget *window = parentWidget();
    const int width = std::max(0, window->width() - 24);
    const QMargins m = layout()->contentsMargins();
    const int textHeight = m_label->heightForWidth(width - m.left() - m.right());
    const int height = std::max(48, textHeight + m.top() + m.bottom());
    setGeometry(12, window->height() - height - 12, width, height);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::withAlpha(QColor(0x2B, 0x26, 0x1C), 0.96));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}

QueuePanel::QueuePanel(const QString &version, QWidget *parent) : QWidget(parent)
{
    setFixedHeight(Height);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *band = new QueueBand;
    band->setFixedHeight(36);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(14, 0, 14, 1);
    bandRow->setSpacing(8);
    bandRow->addWidget(new GlyphLabel(icons::Glyph::SwapVertical, Qt::white, 18));
    bandRow->addWidget(makeLabel(QStringLiteral("Transfer queue"), theme::font(theme::BodySize, 900), Qt::white));
    bandRow->addStretch(1);
    column->addWidget(band);

    m_listPlace = new QWidget;
    fillBackground(m_listPlace, Qt::white);
    column->addWidget(m_listPlace, 1);

    auto *footer = new WhiteStrip(Qt::TopEdge, 34);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 1, 14, 0);
    m_version = makeLabel(QStringLiteral("v") + version, theme::font(theme::SmallSize, 900), theme::Brown);
    footerRow->addWidget(m_version);
    footerRow->addStretch(1);
    column->addWidget(footer);
}
