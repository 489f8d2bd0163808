#include "app/connections/TestConnectionResultsStrip.h"

#include "app/connections/TestConnectionModel.h"
#include "app/connections/TextStyles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace pelidor {

namespace {

// A filled circle with a check mark (passed) or a cross (failed), drawn at the text's height.
QPixmap stageIcon(bool passed, int size, qreal scale)
{
    QPixmap pixmap(QSize(size, size) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(passed ? TextStyles::green() : TextStyles::red());
    painter.drawEllipse(QRectF(0, 0, size, size));
    QPen mark(Qt::white, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    const qreal s = size;
    if (passed) {
        QPainterPath check;
        check.moveTo(s * 0.28, s * 0.52);
        check.lineTo(s * 0.44, s * 0.68);
        check.lineTo(s * 0.72, s * 0.34);
        painter.drawPath(check);
    } else {
        painter.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
        painter.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
    }
    return pixmap;
}

} // namespace

TestConnectionResultsStrip::TestConnectionResultsStrip(TestConnectionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_rows(new QVBoxLayout(this))
{
    m_rows->setContentsMargins(12, 8, 12, 8);
    m_rows->setSpacing(4);
    connect(model, &TestConnectionModel::stagesChanged, this, &TestConnectionResultsStrip::rebuild);
    rebuild();
}

void TestConnectionResultsStrip::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!m_model)
        return;
    const QFont font = TextStyles::callout(this->font());
    const int iconSize = QFontMetrics(font).height();
    for (const ConnectionTestStage &stage : m_model->stages()) {
        auto *row = new QWidget(this);
        row->setObjectName(stage.name);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);

        auto *icon = new QLabel(row);
        const QString symbol = stage.passed ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("xmark.circle.fill");
        icon->setObjectName(symbol);
        icon->setPixmap(stageIcon(stage.passed, iconSize, devicePixelRatioF()));
        icon->setAccessibleName(stage.passed ? QStringLiteral("passed") : QStringLiteral("failed"));
        layout->addWidget(icon, 0, Qt::AlignTop);

        auto *name = new QLabel(stage.name, row);
        name->setObjectName(QStringLiteral("stageName"));
        name->setTextFormat(Qt::PlainText);
        name->setFont(font);
        layout->addWidget(name, 0, Qt::AlignTop);

        if (stage.message) {
            auto *message = new QLabel(*stage.message, row);
            message->setObjectName(QStringLiteral("stageMessage"));
            message->setTextFormat(Qt::PlainText);
            message->setFont(font);
            message->setWordWrap(true);
            message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            TextStyles::setTextColor(message, TextStyles::secondaryText(message->palette()));
            layout->addWidget(message, 1, Qt::AlignTop);
        } else {
            layout->addStretch(1);
        }
        m_rows->addWidget(row);
    }
}

} // namespace pelidor
