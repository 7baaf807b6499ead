/*
 * Shows the adapters that watch_ lists as table rows and turns the chosen row into a port number.
 * Row i of the table stands for choices().at(i): showChoices() refills the rows at each
 * PortWatch::changed, and useSelected() looks the adapter up by the same index, so the rows must
 * keep the order of the list. The button, Enter and a double click share one click handler, which
 * closes the dialog only after a number was handed to chosen_.
 */
#include "ports_dialog.h"

#include "port_choices.h"
#include "port_map.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// ports is kept by reference and must outlive the dialog; watch_ is a child of the dialog and goes
// with it.
PortsDialog::PortsDialog(PortMap &ports, const QString &folder,
                         std::function<QList<AdapterFacts>()> facts,
                         std::function<void(int)> chosen, QWidget *parent)
    : QDialog(parent), ports_(ports), watch_(new PortWatch(ports, folder, std::move(facts), this)),
      chosen_(std::move(chosen)) {
    setObjectName(QStringLiteral("PortsDialog"));
    setWindowTitle(tr("Ports"));
    LabelPorts = new QLabel(this);
    LabelPorts->setObjectName(QStringLiteral("LabelPorts"));
    LabelPorts->setWordWrap(true);
    TablePorts = new QTableWidget(0, 4, this);
    TablePorts->setObjectName(QStringLiteral("TablePorts"));
    TablePorts->setAccessibleName(tr("Serial adapters"));
    TablePorts->setHorizontalHeaderLabels(
        {tr("Name"), tr("Maker"), tr("Serial number"), tr("Port")});
    TablePorts->setSelectionBehavior(QAbstractItemView::SelectRows);
    TablePorts->setSelectionMode(QAbstractItemView::SingleSelection);
    // Read-only cells also keep column 0 equal to the stable name, by which showChoices() finds
    // the selected row again.
    TablePorts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TablePorts->verticalHeader()->hide();
    TablePorts->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    TablePorts->setToolTip(tr("The USB serial adapters plugged in now, by the names that stay "
                              "the same however they are plugged in"));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    ButtonUse = buttons->addButton(tr("Use"), QDialogButtonBox::AcceptRole);
    ButtonUse->setObjectName(QStringLiteral("ButtonUsePort"));
    ButtonUse->setAccessibleName(ButtonUse->text());
    ButtonUse->setToolTip(tr("Put the chosen adapter's port number into \"Port\" (a free "
                             "number is mapped to it if it has none) (Enter)"));
    ButtonUse->setDefault(true);
    // The box's accepted signal, which this button also raises, is left unconnected: a refusal by
    // useSelected() then keeps the dialog open with the reason in the label.
    connect(ButtonUse, &QPushButton::clicked, this, [this] {
        if (useSelected())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Going through the button means that a double click does nothing while the button is
    // disabled.
    connect(TablePorts, &QTableWidget::cellDoubleClicked, ButtonUse, &QPushButton::click);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(TablePorts);
    layout->addWidget(LabelPorts);
    layout->addWidget(buttons);
    connect(watch_, &PortWatch::changed, this, &PortsDialog::showChoices);
    // Filled once by hand, since watch_ was made before the connection above and that reports
    // later changes only.
    showChoices();
    resize(fontMetrics().averageCharWidth() * 100, fontMetrics().lineSpacing() * 14);
}

void PortsDialog::showChoices() {
    // Remembered by name, because row numbers shift: with A, B and C listed and B selected,
    // unplugging A moves B from row 1 to row 0, and the loop selects it there.
    const QString selected =
        TablePorts->currentRow() >= 0 && TablePorts->item(TablePorts->currentRow(), 0)
            ? TablePorts->item(TablePorts->currentRow(), 0)->text()
            : QString();
    const QList<PortChoice> &choices = watch_->choices();
    TablePorts->setRowCount(static_cast<int>(choices.size()));
    for (int row = 0; row < choices.size(); ++row) {
        const PortChoice &c = choices.at(row);
        const QString port = c.port ? QString::number(*c.port) : tr("none yet");
        const QString cells[] = {c.stableName, c.maker, c.serialNumber, port};
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setToolTip(column == 0 ? tr("%1, now %2").arg(c.stableName, c.device)
                                         : cells[column]);
            // The table owns the item and deletes the one that was in the cell, so refilling leaks
            // nothing.
            TablePorts->setItem(row, column, item);
        }
        if (c.stableName == selected)
            TablePorts->selectRow(row);
    }
    // Reached with no current row, as at the first filling; the first adapter is then ready for
    // Enter.
    if (TablePorts->currentRow() < 0 && !choices.isEmpty())
        TablePorts->selectRow(0);
    ButtonUse->setEnabled(!choices.isEmpty());
    LabelPorts->setText(
        choices.isEmpty()
            ? tr("No USB serial adapter is plugged in (nothing under %1). The list follows "
                 "plugging in and out; a pseudo-terminal or /dev/ttyS port is typed as its "
                 "number.")
                  .arg(watch_->byIdDir())
            : tr("The list follows plugging in and out. An adapter without a port number gets "
                 "a free one when it is used."));
}

bool PortsDialog::useSelected() {
    const int row = TablePorts->currentRow();
    const QList<PortChoice> &choices = watch_->choices();
    // The row is -1 when none is current, and this public method can be called without the button,
    // so the index is checked before at().
    if (row < 0 || row >= choices.size()) {
        LabelPorts->setText(tr("Choose an adapter first."));
        return false;
    }
    // An adapter without a number is given a free one in ports_ here, so the mapping exists before
    // chosen_ hears of it; no value means that none was free.
    const std::optional<int> port = PortChoices::numberFor(choices.at(row), ports_);
    if (!port) {
        LabelPorts->setText(tr("Every port number from %1 to %2 is mapped already: map one with "
                               "--port N=%3")
                                .arg(PortMap::kFirstPort)
                                .arg(PortMap::kLastPort)
                                .arg(choices.at(row).stableName));
        return false;
    }
    // Called without a test, so the dialog must be given a function that can be called.
    chosen_(*port);
    return true;
}
