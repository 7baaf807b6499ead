#include "qt_serial_port.h"

#include "emergency_stop.h"

#include <QFileInfo>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

OpenFailure failureOf(QSerialPort::SerialPortError error) {
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        return OpenFailure::NoDevice;
    case QSerialPort::PermissionError:
        return OpenFailure::Permission;
    case QSerialPort::UnsupportedOperationError: // ENOTTY: no terminal behind the path
        return OpenFailure::NotSerial;
    default:
        return OpenFailure::Other;
    }
}

OpenFailure failureOfErrno(int error) {
    switch (error) {
    case ENOENT:
        return OpenFailure::NoDevice;
    case EACCES:
    case EPERM:
        return OpenFailure::Permission;
    case EISDIR:
        return OpenFailure::NotSerial;
    default:
        return OpenFailure::Other;
    }
}

} // namespace

QtSerialPort::QtSerialPort(QObject *parent) : SerialPort(parent) {
    connect(&port_, &QSerialPort::readyRead, this, &SerialPort::dataArrived);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::onError);
}

QtSerialPort::~QtSerialPort() {
    close();
}

bool QtSerialPort::open(const QString &device) {
    close();
    error_.clear();
    // QSerialPort takes a bare name as relative to /dev; so does this program, so that a
    // symlink or pseudo-terminal anywhere is opened by its absolute path.
    const QString path = QFileInfo(device).absoluteFilePath();
    // One program per robot, whatever name each gives the device.
    switch (lock_.take(path)) {
    case DeviceLock::Result::Held:
        openFailure_ = OpenFailure::InUse;
        error_ = QStringLiteral("in use by another program");
        return false;
    case DeviceLock::Result::Failed:
        openFailure_ = failureOfErrno(lock_.error());
        error_ = qt_error_string(lock_.error());
        return false;
    case DeviceLock::Result::Taken:
        break;
    }
    if (!::isatty(lock_.descriptor())) {
        openFailure_ = OpenFailure::NotSerial;
        error_ = qt_error_string(ENOTTY);
        lock_.release();
        return false;
    }
    // QSerialPort opens the locked device again, under a name no one else can know, so that
    // its own lock file cannot be planted in advance (see DeviceLock::unguessablePath).
    port_.setPortName(lock_.unguessablePath());
    port_.setBaudRate(QSerialPort::Baud115200);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        error_ = port_.errorString();
        // The device opened above, so a permission error here is QSerialPort's lock file
        // (no lock directory it may write, say), not the device's access rights nor another
        // program: the system's own words say it best.
        openFailure_ = port_.error() == QSerialPort::PermissionError ? OpenFailure::Other
                                                                     : failureOf(port_.error());
        port_.clearError();
        lock_.release();
        return false;
    }
    // Exclusive while open: no further open() of the device succeeds (except as root, which
    // the lock above covers). Qt sets it too; say so here rather than rely on that.
    ::ioctl(static_cast<int>(port_.handle()), TIOCEXCL);
    port_.clear(QSerialPort::Input);
    // Should the program end without closing the link, the robot is still stopped.
    EmergencyStop::arm(static_cast<int>(port_.handle()));
    return true;
}

void QtSerialPort::close() {
    if (port_.isOpen()) {
        EmergencyStop::disarm(static_cast<int>(port_.handle()));
        port_.close();
    }
    port_.clearError();
    lock_.release();
}

bool QtSerialPort::isOpen() const {
    return port_.isOpen();
}

bool QtSerialPort::write(const QByteArray &bytes) {
    if (!port_.isOpen())
        return false;
    if (port_.write(bytes) != bytes.size())
        return false;
    // QSerialPort only buffers here and writes once the event loop next polls the device;
    // send now, so the robot's reply time starts with the command and not a loop pass later.
    port_.flush();
    return true;
}

QByteArray QtSerialPort::readAll() {
    if (!port_.isOpen())
        return {};
    return port_.readAll();
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    if (!port_.isOpen())
        return; // open failures are reported by open() itself
    // After a hang-up Qt 6.4's error string is whatever errno last held ("Inappropriate
    // ioctl for device", "No such file or directory"): say what happened instead.
    error_ = error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
                     error == QSerialPort::WriteError
                 ? QStringLiteral("the device went away (unplugged?) or stopped working")
                 : port_.errorString();
    // Close before anything else: the signal repeats for as long as the port stays open.
    EmergencyStop::disarm(static_cast<int>(port_.handle()));
    port_.close();
    port_.clearError();
    lock_.release();
    emit lost(error_);
}
