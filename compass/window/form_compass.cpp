#include "form_compass.h"

#include "angle_format.h"
#include "compass_host.h"
#include "compass_surface.h"
#include "form_compass_controls.h"
#include "number_text.h"
#include "offset_box_check.h"
#include "picture_file.h"
#include "picture_readouts.h"
#include "reading_store.h"
#include "ui_units.h"
#include "whole_text_tip.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace {

constexpr int kOuterTwips = 6000;

// Writes a readout only when its text changes: setting a box lays its text out again and
// repaints it, even with the same text.
void showReadout(QLineEdit *box, const QString &text) {
    if (box->text() != text || box->cursorPosition() != 0)
        ui::showText(box, text);
}

} // namespace

FormCompass::FormCompass(const ReadingStore &store, CompassOffsets &offsets, CompassHost &host,
                         QWidget *parent)
    : QWidget(parent), store_(store), offsets_(offsets), host_(host),
      pacer_([this] { showFrame(); }) {
    setObjectName(QStringLiteral("FormCompass"));
    setWindowTitle(QStringLiteral("Compass"));
    setFont(ui::sansFont());

    // Created first so that every control lies above it.
    surface = new CompassSurface(this);
    connect(surface, &CompassSurface::pressed, this, &FormCompass::onSurfacePressed);

    const ui::Controls controls = buildCompassControls(this);
    controls.bind("CommandRescale", CommandRescale);
    controls.bind("TextAtx", TextAtx);
    controls.bind("TextAty", TextAty);
    controls.bind("TextXval", TextXval);
    controls.bind("TextYval", TextYval);
    controls.bind("LabelAng", LabelAng);
    controls.bind("TextAngle", TextAngle);
    controls.bind("LabelRawang", LabelRawang);
    controls.bind("TextDevAngle", TextDevAngle);
    controls.bind("CheckShowRaw", CheckShowRaw);
    controls.bind("CommandCalibration", CommandCalibration);
    controls.bind("CommandSavePicture", CommandSavePicture);
    ui::setTextColour(LabelAng, QColor(store_.colAdj));
    ui::setTextColour(LabelRawang, QColor(store_.colRaw));

    CommandCalibration->setToolTip(
        QStringLiteral("Fit the sensor's hard- and soft-iron distortion from the samples of "
                       "this run and apply the offsets (Ctrl+K)"));
    connect(CommandCalibration, &QPushButton::clicked, this, &FormCompass::calibrationRequested);
    auto *calibrationKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    connect(calibrationKey, &QShortcut::activated, this, &FormCompass::calibrationRequested);
    CommandSavePicture->setToolTip(
        QStringLiteral("Save the compass picture, exactly as shown, as a PNG file (Ctrl+S); "
                       "with the readouts in a strip below it: Ctrl+Shift+S"));
    connect(CommandSavePicture, &QPushButton::clicked, this, [this] { savePictureAs(false); });
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, [this] { savePictureAs(false); });
    auto *saveReadoutsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), this);
    connect(saveReadoutsKey, &QShortcut::activated, this, [this] { savePictureAs(true); });
    placeCalibrationButton();

    connect(CommandRescale, &QPushButton::clicked, this, [this] { host_.InitDots(); });
    connect(CheckShowRaw, &QCheckBox::toggled, this, [this](bool checked) {
        LabelRawang->setVisible(checked);
        TextDevAngle->setVisible(checked);
    });

    // The boxes show the offsets; what is typed into them is the offsets.
    for (const CompassOffsets::Axis axis : {CompassOffsets::Axis::X, CompassOffsets::Axis::Y}) {
        QLineEdit *box = offsetBox(axis);
        if (box->text() != offsets_.text(axis))
            ui::showText(box, offsets_.text(axis));
        connect(box, &QLineEdit::textChanged, this,
                [this, axis](const QString &text) { offsets_.type(axis, text); });
    }
    connect(&offsets_, &CompassOffsets::written, this,
            [this](CompassOffsets::Axis axis, const QString &text) {
                ui::showText(offsetBox(axis), text);
            });

    setToolTips();
    WholeTextTip::watch({TextAtx, TextAty, TextXval, TextYval, TextAngle, TextDevAngle});
    checkX_ = new OffsetBoxCheck(TextAtx, QStringLiteral("+dx"), QStringLiteral("x"), this);
    checkY_ = new OffsetBoxCheck(TextAty, QStringLiteral("+dy"), QStringLiteral("y"), this);
    for (OffsetBoxCheck *check : {checkX_, checkY_})
        connect(check, &OffsetBoxCheck::noticeChanged, this,
                [this] { emit offsetNoticeChanged(offsetNotice()); });

    // The frame is not known until the window is shown; showEvent trims the client then.
    const int outer = ui::twips(kOuterTwips, this);
    resize(outer, outer);
}

void FormCompass::setToolTips() {
    const QString keys = tr("Drive keys here as in the main window: Up/W, Down/S, Left/A, "
                            "Right/D; Space stops");
    const struct {
        QWidget *control;
        QString text;
    } tips[] = {
        {surface, tr("Click a point to make it the centre of the plot: the click shifts "
                     "+dx and +dy and clears the history.\n%1")
                      .arg(keys)},
        {CommandRescale, tr("Clear the history dots and start the autoscale afresh")},
        {TextAtx, tr("Offset added to the sensor's x value; type it or click the plot")},
        {TextAty, tr("Offset added to the sensor's y value; type it or click the plot")},
        {CheckShowRaw, tr("Also show the raw vector and dots (yellow) and the robot's own "
                          "heading; the raw length then counts in the autoscale")},
        {TextXval, tr("x of the corrected vector")},
        {TextYval, tr("y of the corrected vector")},
        {TextAngle, tr("Bearing of the corrected vector, degrees")},
        {TextDevAngle, tr("The robot's own heading, degrees")},
    };
    for (const auto &tip : tips)
        tip.control->setToolTip(tip.text);
}

void FormCompass::DrawCompass() {
    const QRect changed = surface->plot().draw(store_, host_.ScaleVal2Disp(), showRaw());
    if (store_.haveReading) {
        showReadout(TextAngle, FormatAngle(store_.vecAngle));
        showReadout(TextDevAngle, FormatAngle(store_.devHeading));
        showReadout(TextXval, numtext::formatSingle(store_.adjX));
        showReadout(TextYval, numtext::formatSingle(store_.adjY));
    } else {
        for (QLineEdit *box : {TextAngle, TextDevAngle, TextXval, TextYval})
            showReadout(box, QString());
    }
    // Only what changed: a full repaint would also repaint every control over the picture.
    if (!changed.isEmpty())
        surface->update(surface->toSurface(changed));
}

QString FormCompass::offsetNotice() const {
    QStringList notices;
    for (const OffsetBoxCheck *check : {checkX_, checkY_}) {
        if (!check->notice().isEmpty())
            notices.append(check->notice());
    }
    return notices.join(QStringLiteral("; "));
}

bool FormCompass::showRaw() const {
    return CheckShowRaw->isChecked();
}

QSize FormCompass::outerSize() const {
    if (frameTrimmed_)
        return frameGeometry().size();
    const int outer = ui::twips(kOuterTwips, this);
    return QSize(outer, outer);
}

const QImage &FormCompass::picture() const {
    return surface->plot().image();
}

bool FormCompass::event(QEvent *event) {
    // Qt asks for a repaint of the window's changed parts by posting this; it waits for the
    // pacer, and Qt posts no other until it has been handled.
    if (event->type() == QEvent::UpdateRequest) {
        pacer_.request();
        return true;
    }
    return QWidget::event(event);
}

void FormCompass::showFrame() {
    QEvent request(QEvent::UpdateRequest);
    QWidget::event(&request);
}

void FormCompass::closeEvent(QCloseEvent *event) {
    if (closeAllowed_) {
        event->accept();
    } else {
        event->ignore();
        emit closeRefused();
    }
}

void FormCompass::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    surface->setGeometry(rect());
    surface->resizePicture(screen() ? screen()->size() : size());
    placeCalibrationButton();
    DrawCompass();
}

void FormCompass::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    pacer_.setFrameInterval(FramePacer::intervalForRefreshRate(screen()->refreshRate()));
    fitFrame();
}

void FormCompass::moveEvent(QMoveEvent *event) {
    QWidget::moveEvent(event);
    // A window manager frames the window after it is first shown and moves the client into
    // its frame: only from then on is the frame's size known.
    if (isVisible())
        fitFrame();
}

void FormCompass::fitFrame() {
    // 6000 twips is the outer size, frame included: the client is what the frame leaves.
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frameTrimmed_ && frame == frame_)
        return;
    frameTrimmed_ = true;
    frame_ = frame;
    const int outer = ui::twips(kOuterTwips, this);
    resize(outer - frame.width(), outer - frame.height());
}

void FormCompass::placeCalibrationButton() {
    using namespace compass_controls;
    const QRect box = ui::twipsRect(0, kAboveDiscTop, kCalibrationWidth, kAboveDiscHeight, this);
    CommandCalibration->setGeometry((width() - box.width()) / 2, box.y(), box.width(),
                                    box.height());
    // "Save picture..." goes right of it while the gap before "Reset" (whose place is fixed)
    // holds it, as at the window's own size; in a wider window, left of it.
    const QRect save = ui::twipsRect(0, kAboveDiscTop, kSavePictureWidth, kAboveDiscHeight, this);
    const int gap = ui::twips(kSavePictureGap, this);
    const QRect calibration = CommandCalibration->geometry();
    int left = calibration.right() + 1 + gap;
    if (left + save.width() + gap > CommandRescale->geometry().left())
        left = calibration.left() - gap - save.width();
    CommandSavePicture->setGeometry(left, save.y(), save.width(), save.height());
}

bool FormCompass::savePicture(const QString &path, QString *error, bool withReadouts) const {
    return savePicturePng(withReadouts ? pictureWithReadouts(picture(), readoutLines(), font())
                                       : picture(),
                          path, error);
}

QStringList FormCompass::readoutLines() const {
    QStringList lines;
    lines << tr("Offsets: +dx %1, +dy %2").arg(TextAtx->text(), TextAty->text());
    QString angle = tr("Angle: adj %1")
                        .arg(TextAngle->text().isEmpty() ? tr("(no reading)") : TextAngle->text());
    if (showRaw())
        angle += tr(", raw (the robot's heading) %1").arg(TextDevAngle->text());
    lines << angle;
    lines << tr("Vector pos: x %1, y %2").arg(TextXval->text(), TextYval->text());
    const QString device = device_ ? device_() : QString();
    lines << tr("Device: %1").arg(device.isEmpty() ? tr("(none)") : device);
    lines << tr("Time: %1").arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    return lines;
}

void FormCompass::savePictureAs(bool withReadouts) {
    // The picture of the moment the operator asked; scans go on while the dialog is open.
    const QImage shown =
        withReadouts ? pictureWithReadouts(picture(), readoutLines(), font()) : picture();
    QFileDialog dialog(this, tr("Save picture"));
    dialog.setAcceptMode(QFileDialog::AcceptSave); // asks before it overwrites a file
    dialog.setNameFilter(tr("PNG images (*.png)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // The home folder, not the current one (the source tree when started by tools/run.sh).
    dialog.setDirectory(QDir::home());
    dialog.selectFile(
        QStringLiteral("compass-%1.png")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString error;
    const QString path = dialog.selectedFiles().constFirst();
    if (savePicturePng(shown, path, &error))
        emit pictureSaved(path);
    else
        QMessageBox::warning(this, tr("Save picture"),
                             tr("The picture was not saved: %1.").arg(error));
}

void FormCompass::onSurfacePressed(QPointF user) {
    // The press stands for the data vector (X / s, -Y / s); taking it off the offsets
    // makes that point the new centre.
    const double s = host_.ScaleVal2Disp();
    offsets_.shift(-user.x() / s, user.y() / s);
    host_.InitDots();
}

QLineEdit *FormCompass::offsetBox(CompassOffsets::Axis axis) const {
    return axis == CompassOffsets::Axis::X ? TextAtx : TextAty;
}
