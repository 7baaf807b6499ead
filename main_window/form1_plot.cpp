// The Plot window's and the player's wiring into the main window: the "Plot…" button at the
// right-hand end of the status line, Ctrl+P, and "Start" disabled while a recording plays.
#include "form1.h"

#include "plot_link.h"
#include "status_line.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

void Form1::setUpPlot() {
    plot_ = std::make_unique<PlotLink>(*this);
    statusLine_->addPermanentControl(plot_->makeButton(statusLine_));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this), &QShortcut::activated,
            plot_.get(), &PlotLink::showWindow);
    connect(plot_.get(), &PlotLink::playingChanged, this, [this](bool playing) {
        // Nothing opens the port while a recording plays.
        StartButton->setEnabled(!playing && runState() == RunControl::State::Idle);
        if (!playing)
            onPortTextChanged(Module1Port->text());
    });
}
