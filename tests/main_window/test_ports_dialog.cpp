#include "console_rig.h"
#include "ports_dialog.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

// "Ports…" in the main window: where no described control is, it lists a fake device
// folder's adapters, follows a plug-in while open, and "Use" puts the chosen adapter's
// number into "Port", mapping a free one to it first.
class TestPortsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void buttonCoversNoDescribedControl();
    void chosenAdapterGoesIntoPort();
};

void TestPortsDialog::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestPortsDialog::buttonCoversNoDescribedControl() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QPushButton *ports = form.CommandPorts;
    QVERIFY(ports);
    QCOMPARE(ports->parentWidget(), form.Frame2);
    QVERIFY(ports->isVisibleTo(&form));
    QCOMPARE(ports->accessibleName(), QStringLiteral("Ports…"));
    QVERIFY(ports->toolTip().contains(QLatin1String("Ctrl+Shift+P")));
    const QRect at(ports->mapTo(&form, QPoint(0, 0)), ports->size());
    for (QWidget *other : form.findChildren<QWidget *>()) {
        if (other == ports || other == form.Frame2 || !other->isVisibleTo(&form) ||
            other->parentWidget() == nullptr || other->window() != &form ||
            other->objectName().isEmpty() || other->isAncestorOf(ports))
            continue;
        if (other->parentWidget() != &form && other->parentWidget() != form.Frame2)
            continue; // the status line's and the panels' own parts
        const QRect rect(other->mapTo(&form, QPoint(0, 0)), other->size());
        QVERIFY2(!rect.intersects(at), qPrintable(other->objectName()));
    }
}

void TestPortsDialog::chosenAdapterGoesIntoPort() {
    QTemporaryDir dev;
    const QString byId = dev.filePath(QStringLiteral("serial/by-id"));
    QVERIFY(QDir().mkpath(byId));
    const auto plug = [&](const QString &name, const QString &device) {
        QFile file(dev.filePath(device));
        return file.open(QIODevice::WriteOnly) &&
               QFile::link(dev.filePath(device), byId + QLatin1Char('/') + name);
    };
    const QString ftdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    QVERIFY(plug(ftdi, QStringLiteral("ttyUSB0")));

    ConsoleRig rig; // port 1 is the rig's robot
    Form1 &form = *rig.form;
    form.setPortsFolder(byId);
    QTest::mouseClick(form.CommandPorts, Qt::LeftButton);
    PortsDialog *dialog = form.portsDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->TablePorts->rowCount(), 1);
    QCOMPARE(dialog->TablePorts->item(0, 0)->text(), byId + QLatin1Char('/') + ftdi);
    QCOMPARE(dialog->TablePorts->item(0, 1)->text(), QStringLiteral("FTDI FT232R USB UART"));
    QCOMPARE(dialog->TablePorts->item(0, 2)->text(), QStringLiteral("A50285BI"));
    QCOMPARE(dialog->TablePorts->item(0, 3)->text(), QStringLiteral("none yet"));

    // Plugged in while the list is open: it appears.
    const QString ch340 = QStringLiteral("usb-1a86_USB_Serial_5A7B012345-if00-port0");
    QVERIFY(plug(ch340, QStringLiteral("ttyUSB1")));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->TablePorts->rowCount(), 2, 3000);

    dialog->TablePorts->selectRow(1); // sorted by name: the FTDI one is second
    QCOMPARE(dialog->TablePorts->item(1, 0)->text(), byId + QLatin1Char('/') + ftdi);
    QTest::mouseClick(dialog->ButtonUse, Qt::LeftButton);
    bool ok = false;
    const int port = form.Module1Port->text().toInt(&ok);
    QVERIFY(ok);
    QVERIFY(port != 1); // not the rig's robot
    QCOMPARE(form.run().ports().deviceFor(port), byId + QLatin1Char('/') + ftdi);
    QVERIFY(form.Module1Port->toolTip().contains(ftdi));
    QTRY_VERIFY(!form.portsDialog());
}

QTEST_MAIN(TestPortsDialog)
#include "test_ports_dialog.moc"
