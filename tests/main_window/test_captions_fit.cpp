/*
 * Measures the text of labels, check boxes, push buttons, group boxes and line edits against the
 * space the style leaves for it, and tests how the program picks a sans-serif family. One Form1 is
 * built before any test; captionFits_data walks it and its compass window and makes a row for each
 * named widget with text. captionFits then finds that widget again by name and measures it anew
 * with roomOf, so both steps rely on the same living form. The substitute tests don't use the form
 * and compare installed fonts.
 */
#include "form1.h"
#include "form_compass.h"
#include "port_map.h"
#include "ui_units.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>

// Every caption of both windows fits its box in the font the program chose, at the size the
// box was made for: a clipped "connected" reads as "connectec".
class TestCaptionsFit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void captionFits_data();
    void captionFits();
    void substituteChosenByWidth_data();
    void substituteChosenByWidth();

private:
    // Built once in initTestCase, which Qt Test runs before the data functions, so
    // captionFits_data can already walk it.
    std::unique_ptr<Form1> form_;
};

namespace {

// Sizes are in pixels; the text is kept so that a failure can quote it.
struct Room {
    QString text;
    QSize needed;
    QSize available;
};

// The room a control's caption needs and the room its box leaves it, as its style draws it.
std::optional<Room> roomOf(QWidget *widget) {
    const QFontMetrics fm(widget->font());
    QStyle *style = widget->style();
    if (auto *check = qobject_cast<QCheckBox *>(widget)) {
        // The style works out the contents from the option's rectangle and state, so initFrom must
        // fill these in before subElementRect is asked.
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        const QRect contents = style->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        // With TextShowMnemonic the ampersand that marks a shortcut key adds no width, just as it
        // isn't drawn.
        return Room{check->text(), fm.size(Qt::TextShowMnemonic, check->text()), contents.size()};
    }
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return Room{button->text(), fm.size(Qt::TextShowMnemonic, button->text()), contents.size()};
    }
    if (auto *label = qobject_cast<QLabel *>(widget))
        return Room{label->text(), fm.size(0, label->text()), label->contentsRect().size()};
    if (auto *frame = qobject_cast<QGroupBox *>(widget)) {
        // The title sits in the frame's top edge, indented and padded on both sides.
        const int padding = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, frame);
        // With a frame width of 1, padding is 2 and the title needs its text width plus 18 pixels.
        return Room{frame->title(), fm.size(0, frame->title()) + QSize(padding + 16, 0),
                    frame->size()};
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        // A line edit without a frame loses nothing to a border, so its line width is 0.
        option.lineWidth =
            edit->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, edit);
        // QLineEdit keeps a margin of two pixels on each side of its text.
        return Room{edit->text(), fm.size(0, edit->text()) + QSize(4, 0), contents.size()};
    }
    // Other kinds of widget have no caption measured here, and captionFits_data passes over them.
    return std::nullopt;
}

} // namespace

void TestCaptionsFit::initTestCase() {
    form_ = std::make_unique<Form1>(PortMap());
}

void TestCaptionsFit::captionFits_data() {
    QTest::addColumn<bool>("compass"); // the compass window's control, not the main window's
    QTest::addColumn<QString>("name");
    // The casts give both list elements one type, without which the loop couldn't deduce the list.
    for (QWidget *window :
         {static_cast<QWidget *>(form_.get()), static_cast<QWidget *>(form_->compass())}) {
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            const std::optional<Room> room = roomOf(widget);
            // Empty text can't be clipped, and a widget without an object name couldn't be found
            // again by captionFits.
            if (!room || room->text.isEmpty() || widget->objectName().isEmpty())
                continue;
            QTest::newRow(
                qPrintable(window->objectName() + QLatin1Char('.') + widget->objectName()))
                << (window == form_->compass()) << widget->objectName();
        }
    }
}

void TestCaptionsFit::captionFits() {
    QFETCH(bool, compass);
    QFETCH(QString, name);
    QWidget *window = compass ? static_cast<QWidget *>(form_->compass()) : form_.get();
    QWidget *widget = nullptr;
    for (QWidget *child : window->findChildren<QWidget *>(name)) {
        // findChildren also descends into child windows, where the same name may occur; only a
        // widget whose own top-level window is this one counts.
        if (child->window() == window)
            widget = child;
    }
    QVERIFY(widget);
    const std::optional<Room> room = roomOf(widget);
    QVERIFY(room);
    // QFontInfo names the family really in use, which may differ from the one the widget asked
    // for.
    const QString detail = QStringLiteral("\"%1\" in %2: needs %3 x %4, has %5 x %6")
                               .arg(room->text, QFontInfo(widget->font()).family())
                               .arg(room->needed.width())
                               .arg(room->needed.height())
                               .arg(room->available.width())
                               .arg(room->available.height());
    qInfo("%s", qPrintable(detail));
    // An exact fit passes: 40 needed in 40 is fine, 41 in 40 fails.
    QVERIFY2(room->needed.width() <= room->available.width(), qPrintable(detail));
    QVERIFY2(room->needed.height() <= room->available.height(), qPrintable(detail));
}

void TestCaptionsFit::substituteChosenByWidth_data() {
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("fallback");
    QTest::addColumn<QString>("chosen");

    // Both are installed by the set-up scripts; Liberation Sans is the narrower.
    QTest::newRow("narrower candidate") << QStringList{"Liberation Sans"} << "DejaVu Sans"
                                        << "Liberation Sans";
    // The fallback competes on width too: a candidate that is wider than it loses.
    QTest::newRow("wider candidate") << QStringList{"DejaVu Sans"} << "Liberation Sans"
                                     << "Liberation Sans";
    QTest::newRow("not installed") << QStringList{"No Such Family 7"} << "DejaVu Sans"
                                   << "DejaVu Sans";
    QTest::newRow("none") << QStringList{} << "DejaVu Sans"
                          << "DejaVu Sans";
}

// The expected families hold only while Liberation Sans is the narrower on this machine, so that
// is checked before the choice itself.
void TestCaptionsFit::substituteChosenByWidth() {
    QFETCH(QStringList, candidates);
    QFETCH(QString, fallback);
    QFETCH(QString, chosen);
    QVERIFY(ui::averageCharWidth(QStringLiteral("Liberation Sans")) <
            ui::averageCharWidth(QStringLiteral("DejaVu Sans")));
    QCOMPARE(ui::chooseSansFamily(candidates, fallback), chosen);
}

QTEST_MAIN(TestCaptionsFit)
#include "test_captions_fit.moc"
