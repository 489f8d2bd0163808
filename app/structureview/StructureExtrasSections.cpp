#include "app/structureview/StructureExtrasSections.h"

#include "app/app/AppFonts.h"
#include "app/app/Clipboard.h"
#include "app/structureview/LineClampLabel.h"
#include "app/structureview/StructureSectionDivider.h"
#include "core/ddl/TableDDL.h"
#include "core/workspace/StructureEditorStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelidor {

namespace {

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::defaultFonts().uiSemibold);
    return label;
}

} // namespace

StructureExtrasSections::StructureExtrasSections(StructureEditorStore *store, std::shared_ptr<Clipboard> clipboard,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_clipboard(std::move(clipboard))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(store, &StructureEditorStore::infoChanged, this, &StructureExtrasSections::rebuild);
    rebuild();
}

void StructureExtrasSections::rebuild()
{
    delete m_content;
    m_content = nullptr;
    m_triggersTitle = nullptr;
    m_triggerRows.clear();
    m_script = nullptr;
    m_copyButton = nullptr;
    const std::optional<TableInfo> &info = m_store->info();
    if (!info)
        return;

    const AppFonts &fonts = AppFonts::defaultFonts();
    m_content = new QWidget(this);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(8, 10, 8, 8);
    layout->setSpacing(4);
    if (!info->triggers.isEmpty()) {
        m_triggersTitle = title(QStringLiteral("Triggers (read-only)"), m_content);
        layout->addWidget(m_triggersTitle);
        for (const TriggerInfo &trigger : info->triggers) {
            auto *row = new LineClampLabel(trigger.definition, 3, m_content);
            row->setFont(fonts.mono);
            m_triggerRows.append(row);
            layout->addWidget(row);
        }
        layout->addWidget(new StructureSectionDivider(m_content));
    }

    auto *header = new QHBoxLayout;
    header->addWidget(title(QStringLiteral("DDL"), m_content));
    header->addStretch(1);
    m_copyButton = new QPushButton(QStringLiteral("Copy"), m_content);
    m_copyButton->setFlat(true);
    m_copyButton->setFont(fonts.secondary);
    connect(m_copyButton, &QPushButton::clicked, this, &StructureExtrasSections::copyScript);
    header->addWidget(m_copyButton);
    layout->addLayout(header);

    m_script = new QLabel(TableDDL::createScript(*info, m_store->dialect()), m_content);
    m_script->setTextFormat(Qt::PlainText);
    m_script->setFont(fonts.mono);
    m_script->setWordWrap(true);
    m_script->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_script->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_script);
    static_cast<QVBoxLayout *>(this->layout())->addWidget(m_content);
}

void StructureExtrasSections::copyScript()
{
    if (const std::optional<TableInfo> &info = m_store->info())
        m_clipboard->setText(TableDDL::createScript(*info, m_store->dialect()));
}

} // namespace pelidor
