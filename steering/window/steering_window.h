#pragma once

#include "frame_pacer.h"

#include <QTimer>
#include <QWidget>

class HeadingPlot;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace steering {
class SteeringControl;
}

// The "Steering" window: the heading and target, turns to a heading or by a quarter turn,
// "Hold heading" for the drive pad's "Go" and "Back", a square, the declination, a plot of
// the last 30 s and the state in words. It shows and forwards; the control decides.
class SteeringWindow : public QWidget {
    Q_OBJECT
public:
    explicit SteeringWindow(steering::SteeringControl &control, QWidget *parent = nullptr);

    QLabel *LabelHeading = nullptr;
    QLabel *LabelTarget = nullptr;
    QLabel *LabelWarning = nullptr;
    QLineEdit *TextTarget = nullptr;
    QPushButton *ButtonTurnTo = nullptr;
    QPushButton *ButtonMinus90 = nullptr;
    QPushButton *ButtonPlus90 = nullptr;
    QCheckBox *CheckHold = nullptr;
    QLineEdit *TextSide = nullptr;
    QComboBox *ComboCorners = nullptr;
    QPushButton *ButtonSquare = nullptr;
    QLineEdit *TextDeclination = nullptr;
    QPushButton *ButtonStop = nullptr;
    QTableWidget *TableCorners = nullptr;
    QPushButton *ButtonLearn = nullptr;
    QPushButton *ButtonForget = nullptr;
    QTableWidget *TableLearned = nullptr;
    QLabel *LabelState = nullptr;
    HeadingPlot *plot = nullptr;

    // Shows the control's state now; the control's changes and a timer call it.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void turnTo();
    void turnBy(double degrees);
    void square();
    void declinationEdited(const QString &text);
    void showOutcome(bool started, const QString &why);
    void showCorners();
    void showLearned();
    void learn();

    steering::SteeringControl &control_;
    QTimer repaint_;
    FramePacer pacer_{[this] {
        if (isVisible())
            refresh();
    }};
    QString failure_;
};
