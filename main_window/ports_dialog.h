#pragma once

#include <QDialog>
#include <QList>
#include <functional>

class PortMap;
class PortWatch;
class QLabel;
class QPushButton;
class QTableWidget;

// "Ports": the serial adapters plugged in, by their stable names, with maker, serial number
// and the port number each has, following plugging and unplugging while open. "Use" (or a
// double click, or Enter) gives the chosen one's number to `chosen`, mapping a free number
// to it first when it has none.
class PortsDialog : public QDialog {
    Q_OBJECT
public:
    // folder: where the stable names are (/dev/serial/by-id); facts: what the system says of
    // each device.
    PortsDialog(PortMap &ports, const QString &folder,
                std::function<QList<struct AdapterFacts>()> facts, std::function<void(int)> chosen,
                QWidget *parent = nullptr);
    PortWatch &watch() { return *watch_; }

    QTableWidget *TablePorts = nullptr;
    QLabel *LabelPorts = nullptr;
    QPushButton *ButtonUse = nullptr;

    // What "Use" does with the selected row; false (and why, in the label) without one.
    bool useSelected();

private:
    void showChoices();

    PortMap &ports_;
    PortWatch *watch_ = nullptr;
    std::function<void(int)> chosen_;
};
