#pragma once

#include "frame_pacer.h"
#include "plot_buffer.h"
#include "plot_view.h"

#include <QWidget>
#include <functional>

class PlotCanvas;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The "Plot" window: the readings against time (raw and corrected x and y, the field's size,
// the bearing, and while steering the heading that steers and its target), a legend whose
// entries switch the series on and off, the window length, "Pause" (P), the axes' ranges,
// "Export…" of the stretch shown as a recording and a picture, and "Open recording…". It
// draws at most once a screen frame, no more often than its time scale moves by a pixel
// column, and only while shown and not paused.
class PlotWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlotWindow(const PlotBuffer &buffer, QWidget *parent = nullptr);

    // New readings are in the buffer: drawn at the next frame the window may show.
    void readingsAdded();
    // The buffer started again (a recording opened or sought): drawn at once.
    void restarted();
    // Held back while the run's next command must go out first (see FramePacer::setGate).
    void setGate(std::function<bool()> mayShow) { pacer_.setGate(std::move(mayShow)); }
    FramePacer &pacer() { return pacer_; }

    // "Export…" without its dialog: path.csv (or the name as given, if it ends in .csv) and
    // the same name ending in .png. False with *error saying why.
    bool exportTo(const QString &path, QString *error);

    PlotView &view() { return view_; }
    PlotCanvas *canvas() const { return canvas_; }

    QPushButton *ButtonPause = nullptr;
    QPushButton *ButtonExport = nullptr;
    QPushButton *ButtonOpen = nullptr;
    QLineEdit *TextWindow = nullptr;
    QCheckBox *CheckCountsAuto = nullptr;
    QLineEdit *TextCountsFrom = nullptr;
    QLineEdit *TextCountsTo = nullptr;
    QCheckBox *CheckDegreesAuto = nullptr;
    QLineEdit *TextDegreesFrom = nullptr;
    QLineEdit *TextDegreesTo = nullptr;
    QCheckBox *legend[kPlotSeriesCount] = {};
    QLabel *LabelCursor = nullptr;
    QLabel *LabelMessage = nullptr;

signals:
    // "Open recording…" was pressed.
    void openRecordingRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void togglePause();
    void windowEdited();
    void axisEdited(PlotView::AxisId id);
    void showAxis(PlotView::AxisId id);
    void showCursor();
    void exportClicked();
    QSize smallestSize() const;
    void placeCanvas();
    // The shortest time between two drawings: a screen frame, or the time the plot's time
    // scale takes to move by one pixel column if that is longer.
    void setPace();
    void showNow();

    const PlotBuffer &buffer_;
    PlotView view_;
    PlotCanvas *canvas_ = nullptr;
    FramePacer pacer_;
    int frameMs_ = 16;
};
