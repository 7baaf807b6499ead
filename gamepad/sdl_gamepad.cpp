/*
 * Polls one game controller through SDL. Each read() updates SDL, lets go of a pad that has gone,
 * looks for another if none is held, and copies the held pad's inputs into a pad::State. The steps
 * share pad_: while it is null, every read() searches again.
 */
#include "sdl_gamepad.h"

#include <SDL.h>

SdlGamepad::SdlGamepad() {
    // SDL would otherwise take SIGINT and SIGTERM, which the program answers itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        error_ = QString::fromUtf8(SDL_GetError());
        return;
    }
    started_ = true;
    // The state is read by polling; events nobody takes would only fill SDL's queue.
    SDL_GameControllerEventState(SDL_IGNORE);
    SDL_JoystickEventState(SDL_IGNORE);
}

SdlGamepad::~SdlGamepad() {
    // Closed before the subsystem quits, while the handle is still valid.
    close();
    if (started_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlGamepad::close() {
    if (pad_)
        SDL_GameControllerClose(pad_);
    pad_ = nullptr;
    name_.clear();
}

void SdlGamepad::openFirst() {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i))
            continue;
        pad_ = SDL_GameControllerOpen(i);
        if (!pad_)
            continue;
        const char *name = SDL_GameControllerName(pad_);
        // SDL may have no name for a pad. The number counts all joysticks from 1, so index 1 gives
        // "gamepad 2" even if index 0 is no game controller.
        name_ = name ? QString::fromUtf8(name) : QStringLiteral("gamepad %1").arg(i + 1);
        return;
    }
}

std::optional<pad::State> SdlGamepad::read() {
    if (!started_)
        return std::nullopt;
    // Reads every pad and notices pads plugged in and out.
    SDL_GameControllerUpdate();
    // Control falls through to openFirst(), so another connected pad can take over within the same
    // call.
    if (pad_ && !SDL_GameControllerGetAttached(pad_))
        close();
    if (!pad_)
        openFirst();
    if (!pad_)
        return std::nullopt;
    const auto button = [this](SDL_GameControllerButton which) {
        return SDL_GameControllerGetButton(pad_, which) != 0;
    };
    pad::State state;
    // Raw SDL range, -32768 to 32767, with no dead zone applied; Y grows downwards.
    state.stickX = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX);
    state.stickY = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY);
    state.up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    state.down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    state.left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    state.right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    state.enable = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    state.stop = button(SDL_CONTROLLER_BUTTON_A);
    return state;
}
