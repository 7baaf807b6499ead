/*
 * Polls the gamepad on a timer and passes PadDrive's commands to the send hook.
 */
#include "gamepad_driver.h"

#include "sdl_gamepad.h"

GamepadDriver::GamepadDriver(Hooks hooks, QObject *parent)
    : QObject(parent), hooks_(std::move(hooks)), sdl_(std::make_unique<SdlGamepad>()) {
    clock_.start();
    timer_.setInterval(kPollMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &GamepadDriver::poll);
    // Without SDL the timer never starts, so nothing is polled and error() tells why.
    if (sdl_->error().isEmpty())
        timer_.start();
}

GamepadDriver::~GamepadDriver() = default;

QString GamepadDriver::error() const {
    return sdl_->error();
}

void GamepadDriver::finish() {
    timer_.stop();
    // driving() has to be asked before forget() clears it; a second finish() therefore sends no
    // stop.
    if (drive_.driving())
        hooks_.send(pad::Command{pad::Command::Kind::Stop, {}});
    drive_.forget();
}

void GamepadDriver::poll() {
    const std::optional<pad::State> state = sdl_->read();
    if (sdl_->name() != padName_) {
        padName_ = sdl_->name();
        emit padChanged(padName_);
    }
    // The limits are fetched at each poll, so a new speed reaches a drive under way.
    const std::optional<pad::Command> command =
        drive_.take(state, hooks_.limits(), clock_.elapsed());
    if (command && !hooks_.send(*command))
        drive_.forget();
}
