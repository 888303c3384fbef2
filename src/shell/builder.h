// The application builder: the program's three callbacks, then run on a context.
#pragma once

#include <functional>

#include "base/result.h"
#include "shell/app.h"
#include "shell/config.h"
#include "shell/invoke.h"
#include "shell/page_load_event.h"

namespace quorvel::shell {

using PageLoadHook = std::function<void(const Webview&, const PageLoadEvent&)>;
// Takes the call over; returns false when the command is not its own, and the shell
// then answers "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke)>;
using SetupHook = std::function<Outcome(App&)>;

struct Hooks {
    PageLoadHook on_page_load = [](const Webview&, const PageLoadEvent&) {};
    InvokeHandler invoke_handler = [](Invoke) { return false; };  // knows no command
    SetupHook setup = [](App&) { return Outcome{}; };
};

class Builder {
public:
    static Builder default_builder() { return Builder{}; }

    Builder& on_page_load(PageLoadHook hook) {
        hooks_.on_page_load = std::move(hook);
        return *this;
    }
    Builder& invoke_handler(InvokeHandler handler) {
        hooks_.invoke_handler = std::move(handler);
        return *this;
    }
    Builder& setup(SetupHook hook) {
        hooks_.setup = std::move(hook);
        return *this;
    }
    const Hooks& hooks() const { return hooks_; }

    // Builds the application on this context and runs its event loop on the calling
    // (main) thread. The process ends from inside the loop with the code of the exit
    // request; this returns only when the application cannot be built. Defined by the
    // engine backend the program links (src/shell/gtk/run.cpp): the shell itself runs
    // no loop.
    Outcome run(GeneratedContext context) &&;

private:
    Hooks hooks_;
};

}  // namespace quorvel::shell
