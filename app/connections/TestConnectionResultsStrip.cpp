#include "app/connections/TestConnectionResultsStrip.h"

#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "app/connections/TestConnectionModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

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
        const SymbolName symbol = stage.passed ? SymbolName("checkmark.circle.fill") : SymbolName("xmark.circle.fill");
        icon->setObjectName(QString(symbol.name()));
        icon->setPixmap(systemSymbol(symbol, stage.passed ? TextStyles::green() : TextStyles::red())
                            .pixmap(QSize(iconSize, iconSize), devicePixelRatioF()));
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
