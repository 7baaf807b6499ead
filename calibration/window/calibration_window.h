#pragma once

#include "calibration_report.h"

#include <QTimer>
#include <QWidget>
#include <vector>

class CalibrationInUse;
class ErrorPlot;
class QCheckBox;
class QLabel;
class QPushButton;
class SampleView;

// The "Calibration" window: the raw samples with the fitted circle and ellipse, the figures
// and the verdict, the bearing error against heading, and the buttons that apply, undo,
// save and load a calibration. The figures follow the samples while the window is shown, a
// few times a second; the fitting is the calibration library's, the state the control's.
class CalibrationWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 250;

    explicit CalibrationWindow(CalibrationInUse &calibration, QWidget *parent = nullptr);

    // Refits if the samples changed and shows the figures; the timer calls it.
    void refresh();
    const calib::Report &report() const { return report_; }

    // Sizes the window to show its content whole, within nine tenths of the screen; the first
    // show does it unless it was done before.
    void sizeToContent();
    // The smallest it is of use at, the rest of its content reached by scrolling: whoever
    // places the windows puts it over the compass window rather than squeeze it more.
    QSize minimumSizeHint() const override;

    // Adds a control of another part of the program on a row of its own below the buttons.
    void addControl(QWidget *control);

    // What "Save..." and "Load..." do once a file is chosen. False with the reason shown.
    bool saveTo(const QString &path);
    bool loadFrom(const QString &path);

    QPushButton *ButtonApply = nullptr;
    QPushButton *ButtonUndo = nullptr;
    QCheckBox *CheckSoftIron = nullptr;
    QPushButton *ButtonSave = nullptr;
    QPushButton *ButtonLoad = nullptr;
    QPushButton *ButtonClose = nullptr;
    QLabel *LabelVerdict = nullptr;
    QLabel *LabelStatus = nullptr;
    SampleView *samples = nullptr;
    ErrorPlot *errors = nullptr;

signals:
    // It grew with what it shows: it is to be placed again where it covers nothing.
    void grown();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *addFigure(class QFormLayout *form, const char *name, const QString &caption,
                      const QString &toolTip);
    void showFigures();
    void apply();
    void undo();
    void softIronToggled(bool on);
    void save();
    void load();
    void setStatus(const QString &text, bool failure);
    void fitScrollBars();

    CalibrationInUse &calibration_;
    QTimer timer_;
    std::vector<calib::Point> points_;
    bool fitted_ = false;
    bool growing_ = false;
    // What it shows changed since it was last fitted: it may grow for it.
    bool contentChanged_ = false;
    bool sized_ = false;
    QWidget *content_ = nullptr;
    class QScrollArea *scroll_ = nullptr;
    class QVBoxLayout *extra_ = nullptr;
    calib::Report report_;
    QLabel *figureSamples_ = nullptr, *figureCircle_ = nullptr, *figureEllipse_ = nullptr,
           *figureCoverage_ = nullptr, *figureResidual_ = nullptr, *figureAxes_ = nullptr,
           *figureErrorHard_ = nullptr, *figureErrorSoft_ = nullptr, *figureErrorNow_ = nullptr,
           *figureOffsets_ = nullptr;
};
