#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;

// The robot's side of a real pseudo-terminal: the program opens slavePath() as its serial
// device; the peer sees each bracketed command the program writes and answers it through
// a scripted responder.
class PtyPeer : public QObject {
    Q_OBJECT
public:
    // Returns the reply bytes to send for one command body (the text inside the outermost
    // brackets, so "[iC0=2]" for the bytes [[iC0=2]]); an empty result sends nothing.
    using Responder = std::function<QByteArray(const QByteArray &body)>;

    // How the peer takes the program's bytes off the line.
    enum class Reading {
        AtOnce,     // as fast as they come, as the tests' robot has always done
        AtLineRate, // no faster than a real 115200 baud 8N1 line carries them: 11,520 bytes/s
        Not,        // not at all: the line fills up, and the program's writes would block
    };
    // What a real line at 115200 baud 8N1 carries: ten bits a byte.
    static constexpr int kLineBytesPerSecond = 11520;

    explicit PtyPeer(QObject *parent = nullptr);
    ~PtyPeer() override;

    QString slavePath() const { return slavePath_; }
    bool isValid() const { return masterFd_ >= 0; }

    void setResponder(Responder responder) { responder_ = std::move(responder); }
    // Answers every command with "<" reply ">".
    void answerAllWith(const QByteArray &reply);
    // Holds replies back this many milliseconds (0: at once).
    void setReplyDelay(int ms) { replyDelayMs_ = ms; }

    // Changes how the peer reads from now on (AtOnce to begin with).
    void setReading(Reading reading);
    // The rate AtLineRate reads at, bytes a second (kLineBytesPerSecond unless told): a
    // robot that reads a little slower than the line is one that falls behind it.
    void setReadRate(int bytesPerSecond) { readRate_ = bytesPerSecond; }

    // Writes raw bytes to the program.
    void send(const QByteArray &bytes);
    // Closes the master side, as a USB adapter pulled out.
    void hangUp();

    const QByteArray &received() const { return received_; }
    const QList<QByteArray> &commands() const { return commands_; }
    // How often the peer saw the program close its side of the line.
    int hangUpsSeen() const { return hangUpsSeen_; }
    void clear();

    // Runs the event loop until this many commands in all have arrived, or the time is up.
    bool waitForCommands(int count, int timeoutMs = 5000);
    // Runs the event loop until the peer has seen the program close the line this many
    // times in all, or the time is up.
    bool waitForHangUps(int count, int timeoutMs = 5000);

signals:
    void commandReceived(const QByteArray &body);
    void lineClosed();

private:
    // Reads what is there, at most maxBytes.
    void readAvailable(qint64 maxBytes);
    void onReadable();
    void onPaceTick();
    void parse(const QByteArray &bytes);
    void reply(const QByteArray &bytes);

    int masterFd_ = -1;
    QString slavePath_;
    QSocketNotifier *notifier_ = nullptr;
    QTimer *retry_ = nullptr;
    QTimer *pace_ = nullptr;
    Reading reading_ = Reading::AtOnce;
    QElapsedTimer paceClock_;
    qint64 pacedBytes_ = 0; // read since paceClock_ started
    int readRate_ = kLineBytesPerSecond;
    Responder responder_;
    int replyDelayMs_ = 0;
    QByteArray received_;
    QByteArray pending_;
    int depth_ = 0;
    QList<QByteArray> commands_;
    int hangUpsSeen_ = 0;
    bool slaveClosed_ = false;
};
