#pragma once

#include "compass_offsets.h"
#include "frame_pacer.h"

#include <QWidget>
#include <functional>

class CompassHost;
class OffsetBoxCheck;
class CompassSurface;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct ReadingStore;

// The "Compass" window: the plot, the offset boxes, the readouts and "Show Raw values".
// The offset boxes show the offsets and take what the operator types into them; a click on
// the plot shifts them. Every control carries its name as objectName().
class FormCompass : public QWidget {
    Q_OBJECT
public:
    FormCompass(const ReadingStore &store, CompassOffsets &offsets, CompassHost &host,
                QWidget *parent = nullptr);

    // Rebuilds the picture and the four readouts from the store. The window shows them at
    // its next frame (see framePacer()).
    void DrawCompass();

    bool showRaw() const;
    // Why a correction is held at its last value ("+dx is not a number: …"); empty while both
    // offset boxes hold numbers.
    QString offsetNotice() const;
    const QImage &picture() const;
    // The window's outer size, frame included, also before it was first shown.
    QSize outerSize() const;

    // The operator's own close requests are refused; the main window lifts that when it
    // unloads, so that its close of this window goes through.
    void allowClose() { closeAllowed_ = true; }

    // Paces the window's repaints to the screen's frames; the main window gates it so that no
    // repaint falls between a reply and the scan's next command.
    FramePacer &framePacer() { return pacer_; }

    // Controls under their own names.
    QPushButton *CommandRescale = nullptr;
    QLineEdit *TextAtx = nullptr, *TextAty = nullptr;
    QLineEdit *TextXval = nullptr, *TextYval = nullptr;
    QLineEdit *TextAngle = nullptr, *TextDevAngle = nullptr;
    QLabel *LabelAng = nullptr, *LabelRawang = nullptr;
    QCheckBox *CheckShowRaw = nullptr;
    CompassSurface *surface = nullptr;
    // Opens the calibration window; centred above the disc, where no other control is.
    QPushButton *CommandCalibration = nullptr;
    // "Save picture...": right of "Calibration...", above the disc.
    QPushButton *CommandSavePicture = nullptr;

    // Writes exactly the picture the window shows as a PNG file; withReadouts: with the
    // readouts in a strip below it ("Save picture with readouts...", Ctrl+Shift+S).
    bool savePicture(const QString &path, QString *error, bool withReadouts = false) const;
    // The lines below a picture saved with its readouts: offsets, angle, vector, device, time.
    QStringList readoutLines() const;
    // Where the device of the run comes from, for those lines.
    void setDeviceSource(std::function<QString()> device) { device_ = std::move(device); }
    // Asks where to save the picture (and whether to overwrite), then saves it.
    void savePictureAs(bool withReadouts);

signals:
    // "Calibration..." pressed, or its key.
    void calibrationRequested();
    void offsetNoticeChanged(const QString &notice);
    // "Save picture..." wrote the picture into path.
    void pictureSaved(const QString &path);
    // The operator's close was refused: the window stays while the run is on.
    void closeRefused();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void setToolTips();
    void onSurfacePressed(QPointF user);
    QLineEdit *offsetBox(CompassOffsets::Axis axis) const;
    void placeCalibrationButton();
    void showFrame();
    // Sets the client size so that the outer size is 6000 twips with the frame known now.
    void fitFrame();

    const ReadingStore &store_;
    CompassOffsets &offsets_;
    CompassHost &host_;
    bool closeAllowed_ = false;
    std::function<QString()> device_;
    bool frameTrimmed_ = false;
    QSize frame_; // the frame fitFrame() last allowed for
    FramePacer pacer_;
    OffsetBoxCheck *checkX_ = nullptr;
    OffsetBoxCheck *checkY_ = nullptr;
};
