/*
 * Shows the model's stages as rows and keeps no copy of them. Each stagesChanged signal leads to a
 * rebuild that deletes every row and reads the model again, so an empty list, as at the start of a
 * run, leaves the strip blank.
 */
#include "app/connections/TestConnectionResultsStrip.h"

#include "app/base/TextStyles.h"
#include "app/connections/TestConnectionModel.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

using namespace kit;

TestConnectionResultsStrip::TestConnectionResultsStrip(TestConnectionModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    m_rows = Column{}.margins(Space::pt12, Space::pt8).spacing(Space::pt4).attachTo(this);
    connect(model, &TestConnectionModel::stagesChanged, this, &TestConnectionResultsStrip::rebuild);
    // Stages the model already holds would otherwise stay unseen until the next signal.
    rebuild();
}

void TestConnectionResultsStrip::rebuild()
{
    // Taking an item only detaches it from the layout; its widget is still a child of the strip
    // and must be deleted as well. A null item ends the loop.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The pointer turns null once the model is destroyed; the old rows are already gone by then.
    if (!m_model)
        return;
    const QFont font = TextStyles::callout(this->font());
    for (const ConnectionTestStage &stage : m_model->stages()) {
        const SymbolName symbol = stage.passed ? SymbolName("checkmark.circle.fill") : SymbolName("xmark.circle.fill");
        SymbolLabel *icon = symbolLabel(symbol, 0, stage.passed ? TextStyles::green() : TextStyles::red());
        icon->setSide(QFontMetrics(font).height());
        icon->setObjectName(QString(symbol.name()));
        icon->setAccessibleName(stage.passed ? QStringLiteral("passed") : QStringLiteral("failed"));

        auto *name = new QLabel(stage.name);
        name->setObjectName(QStringLiteral("stageName"));
        // Without this, QLabel could take a name containing tags for rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(font);

        LayoutItem message = st;
        if (stage.message) {
            QLabel *text = secondaryLabel(*stage.message, font);
            text->setObjectName(QStringLiteral("stageMessage"));
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // A long message wraps, so top alignment keeps all three parts level with its first
            // line.
            message = grow(align(Qt::AlignTop, text));
        }
        QWidget *row =
            Row{align(Qt::AlignTop, icon), align(Qt::AlignTop, name), message}.spacing(Space::pt6).emerge(this);
        row->setObjectName(stage.name);
        m_rows->addWidget(row);
    }
}

} // namespace pelidor
