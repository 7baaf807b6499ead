/*
 * Builds real widgets from a small constant table with ui::buildControls and checks what comes
 * out. One test compares each control's class, parent, text, geometry, font and state with values
 * written out separately from the table. The other two look at relations between controls:
 * stacking, which follows the order of the rows, and the tab chain, which follows the tab order
 * column. Each run builds all the controls anew in its own window, which owns them, so no state
 * passes from one test to the next.
 */
#include "control_table.h"
#include "ui_units.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

using Kind = ui::ControlKind;

// A frame with two controls in it, and three controls on the window whose tab order is not
// their order in the table.
// clang-format off
constexpr ui::ControlRow kRows[] = {
    {"Box",    Kind::Frame,      nullptr, "Settings",   150,  150, 3000, 1500,  0, false, true,  true,  1, false},
    {"Name",   Kind::Label,      "Box",   "Name",       150,  300,  600,  255, 12, true,  true,  true,  2, false},
    {"Value",  Kind::TextBox,    "Box",   "Text1",      900,  300, 1200,  285,  0, false, false, true,  3, false},
    {"Speed",  Kind::HScrollBar, nullptr, nullptr,      150, 1800, 2655,  375,  0, false, true,  true,  6, false},
    {"Ok",     Kind::Button,     nullptr, "Calibration…", 3300, 150, 1095, 255, 0, false, true,  true,  5, true},
    {"Raw",    Kind::CheckBox,   nullptr, "Show Raw",  3300,  600, 1935,  255,  0, true,  true,  false, 4, false},
};
// clang-format on

QRect at96(int left, int top, int width, int height) {
    // Fifteen table units make one pixel at 96 DPI: the Speed row's 150, 1800, 2655, 375 becomes
    // 10, 120, 177, 25. Every value used here divides evenly, so the integer division drops
    // nothing.
    return QRect(left / 15, top / 15, width / 15, height / 15);
}

} // namespace

class TestControlTable : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsBecomeControls_data();
    void rowsBecomeControls();
    void laterRowsLieAbove();
    void tabChainFollowsTabOrder();
};

void TestControlTable::initTestCase() {
    // The expected rectangles hold for 96 DPI alone. Qt Test runs this slot first and skips the
    // tests if it fails, which gives one clear failure in place of many wrong geometries.
    QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInch(), 96.0);
}

void TestControlTable::rowsBecomeControls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<qreal>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");
    // Values are streamed by position, so their order here must match the addColumn calls above.
    // The control's name serves both as row title and as the key for the lookup.
    const auto row = [](const char *name, const char *className, const char *parent,
                        const QString &text, QRect geometry, qreal pointSize, bool bold,
                        bool enabled, bool hidden) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className)
                            << QString::fromLatin1(parent) << text << geometry << pointSize << bold
                            << enabled << hidden;
    };
    // A size of 0 in kRows asks for the default; only Name, with 12, sets its own.
    const qreal plain = ui::kDefaultPointSize;
    row("Box", "QGroupBox", "Window", "Settings", at96(150, 150, 3000, 1500), plain, false, true,
        false);
    // Inside the frame: the box is from the frame's corner.
    row("Name", "QLabel", "Box", "Name", at96(150, 300, 600, 255), 12, true, true, false);
    row("Value", "QLineEdit", "Box", "Text1", at96(900, 300, 1200, 285), plain, false, false,
        false);
    // The scroll bar's text is a null pointer in the table, and the test expects an empty string
    // for it.
    row("Speed", "QScrollBar", "Window", QString(), at96(150, 1800, 2655, 375), plain, false, true,
        false);
    row("Ok", "QPushButton", "Window", QStringLiteral("Calibration…"), at96(3300, 150, 1095, 255),
        plain, false, true, false);
    row("Raw", "QCheckBox", "Window", "Show Raw", at96(3300, 600, 1935, 255), plain, true, true,
        true);
}

void TestControlTable::rowsBecomeControls() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(qreal, pointSize);
    QFETCH(bool, bold);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);

    QWidget window;
    // The parent column is compared by object name, so the window needs the name that the
    // top-level rows expect.
    window.setObjectName(QStringLiteral("Window"));
    const ui::Controls controls = ui::buildControls(&window, kRows);
    // Controls inside the frame count too, so the total equals the number of rows.
    QCOMPARE(controls.size(), 6);
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid during the call.
    QWidget *control = controls.get<QWidget>(name.toLatin1().constData());
    QCOMPARE(control, window.findChild<QWidget *>(name));
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->parentWidget()->objectName(), parent);
    QString shown;
    // Each kind keeps its text under another getter. QAbstractButton covers both the push button
    // and the check box; what is left must be the scroll bar, which has no text, so its
    // orientation is checked and shown stays empty.
    if (const auto *frame = qobject_cast<QGroupBox *>(control))
        shown = frame->title();
    else if (const auto *label = qobject_cast<QLabel *>(control))
        shown = label->text();
    else if (const auto *edit = qobject_cast<QLineEdit *>(control))
        shown = edit->text();
    else if (const auto *button = qobject_cast<QAbstractButton *>(control))
        shown = button->text();
    else
        QCOMPARE(qobject_cast<QScrollBar *>(control)->orientation(), Qt::Horizontal);
    QCOMPARE(shown, text);
    QCOMPARE(control->geometry(), geometry);
    // This is the family that was asked for, not the one the system resolved, so the test passes
    // where the font is not installed.
    QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(control->font().pointSizeF(), pointSize);
    QCOMPARE(control->font().bold(), bold);
    QCOMPARE(control->isEnabled(), enabled);
    // isHidden reports a widget's own hidden state. The window is not shown here, so isVisible
    // would be false for every control.
    QCOMPARE(control->isHidden(), hidden);
}

void TestControlTable::laterRowsLieAbove() {
    QWidget window;
    const ui::Controls controls = ui::buildControls(&window, kRows);
    // Qt stacks sibling widgets in the order of this list, the last on top. Name and Value are
    // children of Box and so do not appear in it.
    const QObjectList &children = window.children();
    QVERIFY(children.indexOf(controls.get<QGroupBox>("Box")) <
            children.indexOf(controls.get<QScrollBar>("Speed")));
    QVERIFY(children.indexOf(controls.get<QScrollBar>("Speed")) <
            children.indexOf(controls.get<QPushButton>("Ok")));
    // Of the kind asked for.
    QVERIFY(controls.get<QAbstractButton>("Raw"));
}

void TestControlTable::tabChainFollowsTabOrder() {
    QWidget window;
    const ui::Controls controls = ui::buildControls(&window, kRows);
    // What Tab visits, from the window round to it again.
    QList<QWidget *> visited;
    // The focus chain is a ring, so the walk ends on coming back to the window. It tests the focus
    // policy alone: the disabled Value and the hidden Raw are counted, while Box, Name and Speed
    // drop out because they do not take Tab focus.
    for (QWidget *w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            visited.append(w);
    }
    // "Raw" (tab order 4) before "Ok" (5), which the table lists first.
    const QList<QWidget *> expected = {controls.get<QWidget>("Value"), controls.get<QWidget>("Raw"),
                                       controls.get<QWidget>("Ok")};
    QCOMPARE(visited, expected);
}

// Widgets need a QApplication, which this macro creates when the test is built with Qt Widgets;
// the guiless variant would not do.
QTEST_MAIN(TestControlTable)
#include "test_control_table.moc"
