#pragma once

#include "pad_drive.h"

#include <QString>
#include <optional>

struct _SDL_GameController;

// The first game controller plugged in, through SDL2. Making one starts SDL's game
// controller subsystem (without its signal handlers: the program has its own); destroying
// it stops it again, so a program that makes none never starts SDL at all.
class SdlGamepad {
public:
    SdlGamepad();
    ~SdlGamepad();
    SdlGamepad(const SdlGamepad &) = delete;
    SdlGamepad &operator=(const SdlGamepad &) = delete;

    // Empty once SDL has started; otherwise why it did not.
    QString error() const { return error_; }

    // The pad's state now, opening the first game controller plugged in when none is open;
    // none without one (or when it was just unplugged).
    std::optional<pad::State> read();
    // The open pad's name, e.g. "Xbox 360 Controller"; empty without one.
    QString name() const { return name_; }

private:
    void close();
    void openFirst();

    bool started_ = false;
    QString error_;
    _SDL_GameController *pad_ = nullptr;
    QString name_;
};
