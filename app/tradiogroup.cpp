/*
 * Lays out radio buttons row by row and uses each one's position in the list as its id in the
 * button group, so the group's checked id is the item index, or -1 when none is checked.
 */
#include "app/tradiogroup.h"

#include <QGridLayout>

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(title, parent)
{
    // Screen readers otherwise name it after the enclosing box.
    setAccessibleName(title);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    m_group.setExclusive(true);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items.at(i), this);
        m_group.addButton(button, i);
        grid->addWidget(button, i / columns, i % columns);
        m_buttons << button;
    }
}

int TRadioGroup::ItemIndex() const
{
    return m_group.checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // value() gives null for an index outside the list, -1 included, and that clears the
    // selection.
    if (QRadioButton *button = m_buttons.value(index)) {
        button->setChecked(true);
        return;
    }
    if (QAbstractButton *checked = m_group.checkedButton()) {
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for that step.
        m_group.setExclusive(false);
        checked->setChecked(false);
        m_group.setExclusive(true);
    }
}
