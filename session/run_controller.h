#pragma once

#include "command_exchange.h"
#include "compass_offsets.h"
#include "compass_scan.h"
#include "exchange_log.h"
#include "link_session.h"
#include "observer_fanout.h"
#include "port_map.h"
#include "reading_store.h"
#include "record_file.h"
#include "run_control.h"
#include "scan_recorder.h"
#include "status_model.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>

class SerialPort;

// A run without its window: the link opened over a serial port and closed again, the scans at
// the "Rate" period, the run's flags and what a close request gets, the recording and the
// log, and the status line's model. The main window turns clicks into these calls and shows
// what the signals tell.
class RunController : public QObject {
    Q_OBJECT
public:
    // What a close request gets: the window may go now; it stays, and the run stops; or it
    // stays until closeNow() (a start or an exchange is under way, or the program is already
    // on its way out).
    enum class CloseAnswer { Accept, Refuse, Defer };

    // inputs: what the scan reads from the compass window when it needs it.
    RunController(SerialPort &port, const PortMap &ports, ScanInputs &inputs,
                  QObject *parent = nullptr);
    ~RunController() override;

    // "Start": opens the port portText names, greets the robot and begins scanning. Ignored
    // while a start is under way or a run is on.
    void start(const QString &portText);
    // "Stop": the robot is stopped and the link closed, at the next scan tick or now.
    void stop();
    // The window is asked to close. During a run it is refused, unless a shutdown was asked
    // for; on Accept the link is closed already.
    CloseAnswer requestClose();
    // Ends the program as safely as closing the idle window: the run is stopped and the link
    // closed; the close is not refused. closeNow() asks the window to close.
    void requestShutdown();

    // The "Rate" box's text: the scan period, or no scans at all.
    void setRateText(const QString &text);
    const QString &rateText() const { return rateText_; }
    QTimer &scanTimer() { return scanTimer_; }
    // A run is on and scanning over an open link.
    bool scanning() const;
    // The compass window may repaint now without holding a scan's next command back.
    bool frameMayShow() const;

    void ScanCompass();
    void InitDots();

    // A reading from elsewhere than the scan (a recording played back), outside a run: into
    // the store and out by readingTaken() as a scan's; nothing is sent. showTaken() then
    // redraws once for the readings taken since.
    void takeReading(const ScanValues &values);
    void showTaken() { emit drawRequested(); }

    RunControl::State state() const { return run_.state(); }
    const RunControl &flags() const { return run_; }
    CommandExchange &exchange() { return exchange_; }
    LinkSession &linkSession() { return session_; }
    ReadingStore &store() { return store_; }
    // The "+dx" and "+dy" offsets the scan applies.
    CompassOffsets &offsets() { return offsets_; }
    StatusModel &status() { return status_; }
    const StatusModel &status() const { return status_; }
    const PortMap &ports() const { return ports_; }
    // For a number mapped while the program runs ("Ports…"): the next open takes it.
    PortMap &portMap() { return ports_; }

    // Records every scan from now on into the recorder's open file, replacing any recorder
    // before; nullptr ends the recording.
    void setRecorder(std::unique_ptr<ScanRecorder> recorder);
    ScanRecorder *recorder() const { return recorder_.get(); }
    bool startRecording(const QString &path, RecordFile::Mode mode, QString *error);
    void stopRecording() { setRecorder(nullptr); }
    // Logs every exchange and link event from now on into the log's open file.
    void setExchangeLog(std::unique_ptr<ExchangeLog> log);
    // Also told of every scan, or every exchange, from now on (besides the recording and the
    // log), until removed.
    void addScanObserver(ScanObserver *observer);
    void addExchangeObserver(ExchangeObserver *observer);
    void removeScanObserver(ScanObserver *observer);
    void removeExchangeObserver(ExchangeObserver *observer);

signals:
    // A start was taken; its greeting may take half a second.
    void starting();
    // The link is open: the run's window is shown now, just before the run is on.
    void runBeginning();
    void stateChanged(RunControl::State state);
    // The compass picture is to be drawn again.
    void drawRequested();
    // A scan brought a reading (the store holds it).
    void readingTaken();
    // The history of readings was cleared.
    void dotsCleared();
    // The line was lost during the run.
    void lineLost();
    // A frame held back for the scan's next command may be shown: no scan follows now.
    void frameGateOpened();
    // The window is to close now: a deferred close or a shutdown.
    void closeNow();
    void recordingStarted(const QString &path);
    // why: empty when the operator ended it.
    void recordingStopped(const QString &why);

private:
    void onScanTick();
    void runScanTick();
    void onWaitsEnded();
    void onLinkLost();
    void onStatusSample();
    void onRecordingFailed(const QString &message);
    // Closes a stopping run's link now when no scan tick will soon: the scan timer is
    // stopped, the lost device is being waited for, or an exchange is under way.
    void closeLinkWithoutTick();
    // Closes the link now, even with waits on the stack, unless it is closing or closed.
    void closeLinkNow();
    void closeLink();
    void unload();
    void setScanObserver(ScanObserver *primary);
    void setExchangeObserver(ExchangeObserver *primary);

    PortMap ports_;
    ScanInputs &inputs_;
    // Before the exchange, which tells it of the exchanges it ends as it goes.
    std::unique_ptr<ExchangeLog> log_;
    ScanFanOut scanObservers_;
    ExchangeFanOut exchangeObservers_;
    CommandExchange exchange_;
    LinkSession session_;
    ReadingStore store_;
    CompassOffsets offsets_;
    std::unique_ptr<ScanRecorder> recorder_;
    CompassScan scan_;
    RunControl run_;
    StatusModel status_;
    QTimer scanTimer_;
    QString rateText_; // the scan timer's period at start
    QTimer statusSample_;
    QElapsedTimer statusClock_;
    std::chrono::steady_clock::time_point runStart_ = std::chrono::steady_clock::now();
    bool shutdownRequested_ = false;
    bool closeDeferred_ = false;
    bool closeAfterStart_ = false;
    bool unloading_ = false;
    bool scanning_ = false;       // ScanCompass is on the stack
    bool nextScanPosted_ = false; // the next scan starts as soon as the event loop runs
};
