#pragma once

#include <QWidget>

class CompassHost;
class CompassSurface;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
struct ReadingStore;

// The "Compass" window: the plot, the offset boxes, the readouts and "Show Raw values".
// Every control carries its name as objectName().
class FormCompass : public QWidget {
    Q_OBJECT
public:
    FormCompass(const ReadingStore &store, CompassHost &host, QWidget *parent = nullptr);

    // Rebuilds the picture and the four readouts from the store.
    void DrawCompass();

    QString offsetXText() const;
    QString offsetYText() const;
    bool showRaw() const;
    const QImage &picture() const;

    // The operator's own close requests are refused; the main window lifts that when it
    // unloads, so that its close of this window goes through.
    void allowClose() { closeAllowed_ = true; }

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

signals:
    // "Calibration..." pressed, or its key.
    void calibrationRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setToolTips();
    void onSurfacePressed(QPointF user);
    void placeCalibrationButton();

    const ReadingStore &store_;
    CompassHost &host_;
    bool closeAllowed_ = false;
    bool frameTrimmed_ = false;
};
